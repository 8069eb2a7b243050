// SPDX-License-Identifier: GPL-3.0-or-later
// The seam at the system's boundary: each libc call below looks up what it
// works on, counts it when that is watched, and fails it when it is the
// call chosen; otherwise it is the real call (dlsym(RTLD_NEXT)). Only calls
// through libc's exported names come here: glibc's own calls inside fopen()
// or fclose() do not (they use internal names), so fopen() itself is one of
// the functions, and a FILE's reads come as read() from libstdc++.
//
// Its own look-ups (the path of a descriptor, the flags, the inode) go to the
// kernel directly, never through these functions.
#define _GNU_SOURCE
#include "fehlerstelle.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
// Values for headers that lack the two populate advices. madvise() below compares its argument
// with them, so they have to be the kernel's own numbers.
#define MADV_POPULATE_READ 22
#define MADV_POPULATE_WRITE 23
#endif

// Bytes of a class text with its terminator. einrichten() reads a class with %319s, one less than
// this, so the two change together. Longer classes are cut, and paths that differ only past the
// cut share one counter.
#define KLASSE 320

// --- The real functions -------------------------------------------------------

// (Through memcpy: ISO C converts no object pointer to a function pointer.)
#define ECHT(name)                                                                                                     \
    static __typeof__(name)* echt_##name;                                                                              \
    if (!__atomic_load_n(&echt_##name, __ATOMIC_ACQUIRE)) {                                                            \
        void* gefunden = dlsym(RTLD_NEXT, #name);                                                                      \
        __typeof__(name)* f;                                                                                           \
        memcpy(&f, &gefunden, sizeof f);                                                                               \
        __atomic_store_n(&echt_##name, f, __ATOMIC_RELEASE);                                                           \
    }

// --- State ------------------------------------------------------------------------

struct beobachtet {
    // The label before the colon of a class; at most seven bytes are kept.
    char bezeichnung[8];
    // Held without trailing slashes, so that klasseVon() can expect the end or a '/' right after
    // it.
    char pfad[PATH_MAX];
    size_t laenge;
    // Nonzero: the class shows the whole path instead of what follows `pfad`.
    int ganz;
};

// One counted call. Its global number is not stored: it is the index in `eintraege` plus one.
struct eintrag {
    // Only the pointer is kept; the calls here pass string literals, which last.
    const char* funktion;
    char klasse[KLASSE];
    // Which call of this function on this class it was, from 1.
    unsigned long k;
    // Only the pointer is kept, so a section's name must live as long as the log is read.
    const char* abschnitt;
    int merkmale;
    // The errno the call was made to fail with, 0 when it went through.
    int fehler;
    int kurz;
};

// A half-open range of addresses, `ende` being the first byte past it. `ende` == 0 marks a place
// that may be used again.
struct bereich {
    uintptr_t anfang, ende;
    char klasse[KLASSE];
};

// Atomic, so that a call made while nothing is armed gets by without the lock.
static atomic_int scharf;
static char aufhebenIn[PATH_MAX]; // where backups are copied before they go
// Also numbers the copies: the value after counting is part of the file's name.
static atomic_int aufgehoben;
// Guards the watched paths, the log, the section, the target, the kept errors and the mappings. It
// is not recursive: klasseVon() and zaehlen() expect it held, while the fehlerstelle_ functions
// that need it take it themselves and must not be called under it.
static pthread_mutex_t sperre = PTHREAD_MUTEX_INITIALIZER;
// Searched in the order of registration, and the first match wins: a folder inside another watched
// one has to be registered before it.
static struct beobachtet beobachtete[12];
static int anzahlBeobachtet;
// Grows by doubling and is kept over a reset, which only sets the count to 0.
static struct eintrag* eintraege;
static size_t anzahlEintraege, platzEintraege;
static const char* abschnitt = "";
static int vorgeladen;
// From FEHLERSTELLE_ZAEHLEN. When set, the log is written there at each disarming and again at
// exit.
static char protokollpfad[PATH_MAX];

// The fault: by its global number, or by function, class and k.
static struct {
    // 0 switches the target off but leaves `getroffen` readable.
    int an;
    unsigned long n;     // with funktion[0] == 0
    char funktion[32];   // "" for the global number
    char klasse[KLASSE]; // "" for any class
    // Compared only when a function is given; counted like eintrag.k.
    unsigned long k;
    int fehler;
    // FEHLERSTELLE_EINMAL fails the one call, FEHLERSTELLE_AB also the later calls of the same
    // function, FEHLERSTELLE_KURZ halves the bytes of the one call instead.
    int art;
    int ausgeloest;   // the call was met: AB goes on failing
    size_t getroffen; // calls made to fail
} ziel;

// Mappings of watched files, for madvise().
static struct bereich bereiche[64];
// Places of `bereiche` ever used since the reset. munmap() frees places inside but does not lower
// it. Atomic, so that munmap() and madvise() can skip the lock while it is 0.
static atomic_int anzahlBereiche;

// Errors of writing back a file's pages that a sync_file_range() was made
// to report: the next fsync() of that file reports them too, as the kernel
// keeps them for it.
static struct {
    // Device and inode together name the file, so a sync through another descriptor of it finds
    // the error too.
    dev_t geraet;
    ino_t knoten;
    // 0 marks a free place.
    int fehler;
} klebend[16];

// --- Paths ------------------------------------------------------------------------

static int fdPfad(int fd, char* puffer, size_t platz)
{
    // Room enough: 14 bytes of prefix, at most 11 for an int and the terminator make 26.
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // The direct system call, because readlink() is itself replaced below and would count this
    // look-up. readlink writes no terminator, hence one byte less than `platz` and the zero set
    // afterwards.
    const long n = syscall(SYS_readlink, link, puffer, platz - 1);
    if (n <= 0)
        return 0;
    puffer[n] = 0;
    return 1;
}

static int beginntMit(const char* s, const char* anfang) { return strncmp(s, anfang, strlen(anfang)) == 0; }

// "/proc/<pid>/..." as "/proc/self/...", "/proc/self/fd/N" as what N is.
static void procAufloesen(char* pfad, size_t platz)
{
    // An open of "/proc/self/fd/7" is an open of the file behind descriptor 7, so that file's path
    // has to decide the class.
    if (beginntMit(pfad, "/proc/self/fd/") || beginntMit(pfad, "/proc/thread-self/fd/")) {
        const char* nummer = strrchr(pfad, '/') + 1;
        char* ende = NULL;
        const long fd = strtol(nummer, &ende, 10);
        char ziel[PATH_MAX];
        // Takes a number and nothing else: `ende` == `nummer` means no digit at all, and a byte
        // left at `ende` means something like "7x" or a deeper path. The local `ziel` hides the
        // file-wide target here.
        if (ende != nummer && *ende == 0 && fdPfad((int)fd, ziel, sizeof ziel)) {
            snprintf(pfad, platz, "%s", ziel);
            return;
        }
    }
    // The kernel shows an open "/proc/self/mountinfo" under the process's number. Put back to
    // "self", it matches the watched path and stays the same from run to run.
    if (beginntMit(pfad, "/proc/") && pfad[6] >= '0' && pfad[6] <= '9') {
        const char* rest = pfad + 6;
        while (*rest >= '0' && *rest <= '9')
            ++rest;
        // The new prefix has 10 bytes. Replacing only a prefix at least that long means the text
        // does not grow: "/proc/12345/cgroup" loses one byte, and `platz` need not be checked.
        const size_t selbst = strlen("/proc/self");
        // The digits have to be a whole path component, so "/proc/1234x" stays as it is.
        if ((*rest == '/' || *rest == 0) && (size_t)(rest - pfad) >= selbst) {
            // Source and destination overlap, hence memmove; the + 1 takes the terminator along.
            memmove(pfad + selbst, rest, strlen(rest) + 1);
            memcpy(pfad, "/proc/self", selbst);
        }
    }
}

// The absolute path `pfad` names from `ordnerFd`; 0 when it cannot be told.
static int pfadVon(int ordnerFd, const char* pfad, int leererPfad, char* puffer, size_t platz)
{
    // An empty path names something only when the caller allows it (AT_EMPTY_PATH): then it is the
    // descriptor itself.
    if (!pfad || (!pfad[0] && !leererPfad))
        return 0;
    // An absolute path makes `ordnerFd` irrelevant, as it does for the *at() calls.
    if (pfad[0] == '/') {
        snprintf(puffer, platz, "%s", pfad);
    } else {
        char basis[PATH_MAX];
        if (ordnerFd == AT_FDCWD) {
            // Direct as well; the system call returns the length written, negative through
            // syscall() on failure.
            if (syscall(SYS_getcwd, basis, sizeof basis) < 0)
                return 0;
        } else if (!fdPfad(ordnerFd, basis, sizeof basis)) {
            return 0;
        }
        const int n = pfad[0] ? snprintf(puffer, platz, "%s/%s", basis, pfad) : snprintf(puffer, platz, "%s", basis);
        // A path cut short could match another class than its own, so it is given up and the call
        // goes uncounted.
        if (n < 0 || (size_t)n >= platz)
            return 0;
    }
    // "dir/." is dir.
    size_t n = strlen(puffer);
    // Repeated, so "/a/b/./." ends as "/a/b". The bound n > 2 keeps the text from becoming empty.
    while (n > 2 && puffer[n - 1] == '.' && puffer[n - 2] == '/')
        puffer[n -= 2] = 0;
    // Last, once the path is absolute, since a relative one may lead into /proc too. Apart from
    // this the path is taken as written: symbolic links and ".." in it are not resolved, while a
    // descriptor's path comes resolved from the kernel. Watched folders should therefore be given
    // by their real path.
    procAufloesen(puffer, platz);
    return 1;
}

// Fixed ASCII ranges, independent of the locale. A terminator among the six bytes fails the test
// at once, so nothing past the end of the string is read.
static int alnum6(const char* s)
{
    for (int i = 0; i < 6; ++i) {
        const char c = s[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return 0;
    }
    return 1;
}

// The random six letters of a new file's name as XXXXXX: after ".txt.",
// "textfaden-backup-" or "textfaden-", at the end or before ".part".
static void zufallWeg(char* name)
{
    // Without this each run would give new classes, and a target of function, class and k could
    // not be found again. "textfaden-aB3dE9.part" becomes "textfaden-XXXXXX.part". In
    // "textfaden-backup-aB3dE9" the last prefix would also fit before the six letters "backup",
    // but the '-' after them rules that out.
    static const char* const vor[] = {".txt.", "textfaden-backup-", "textfaden-"};
    for (size_t v = 0; v < sizeof vor / sizeof vor[0]; ++v) {
        char* p = strstr(name, vor[v]);
        if (!p)
            continue;
        p += strlen(vor[v]);
        if (strlen(p) >= 6 && alnum6(p) && (p[6] == 0 || strcmp(p + 6, ".part") == 0)) {
            // Six bytes for six: the length and whatever follows stay as they were.
            memcpy(p, "XXXXXX", 6);
            return;
        }
    }
}

// The class of `pfad`, 0 when it is not watched. Called with the lock held.
static int klasseVon(const char* pfad, char* klasse)
{
    for (int i = 0; i < anzahlBeobachtet; ++i) {
        const struct beobachtet* b = &beobachtete[i];
        // The match has to end at a component: with "/tmp/t" watched, "/tmp/t" and "/tmp/t/a"
        // belong to it, "/tmp/tb" does not.
        if (strncmp(pfad, b->pfad, b->laenge) != 0 || (pfad[b->laenge] != 0 && pfad[b->laenge] != '/'))
            continue;
        char rest[PATH_MAX];
        snprintf(rest, sizeof rest, "%s", b->ganz ? pfad : pfad + b->laenge);
        // What the kernel appends to a descriptor's link in /proc once the file has no name any
        // more. It is cut off here and shown as a mark of our own after the class.
        const char* geloescht = " (deleted)";
        const size_t n = strlen(rest), g = strlen(geloescht);
        int entfernt = 0;
        if (n > g && strcmp(rest + n - g, geloescht) == 0) {
            rest[n - g] = 0;
            entfernt = 1;
        }
        const char* name = strrchr(rest, '/');
        // A file made with O_TMPFILE appears as '#' and its inode number, which differs from run
        // to run. With label T on "/tmp/t", "/tmp/t/unter/#4711 (deleted)" becomes
        // "T:/unter/(namenlos)".
        if (entfernt && name && name[1] == '#') {
            snprintf(klasse, KLASSE, "%s:%.*s/(namenlos)", b->bezeichnung, (int)(name - rest), rest);
            return 1;
        }
        zufallWeg(rest);
        // The watched path itself leaves an empty rest and is shown as "T:/".
        snprintf(klasse, KLASSE, "%s:%s%s", b->bezeichnung, rest[0] ? rest : "/", entfernt ? " (entfernt)" : "");
        return 1;
    }
    return 0;
}

// --- Counting and the fault ------------------------------------------------------

struct urteil {
    // 1 when the call was on a watched path and has been logged. abbilden() records a mapping only
    // then.
    int gezaehlt;
    int fehler; // fail with this errno
    int kurz;   // move half the bytes
};

// The flag goes into the log with the call. The test for f >= 0 comes first because a failed
// look-up gives -1, in which every bit is set.
static int nichtBlockierend(int fd)
{
    const long f = syscall(SYS_fcntl, fd, F_GETFL);
    return f >= 0 && (f & O_NONBLOCK) ? FEHLERSTELLE_NB : 0;
}

// Logs one call on a watched path and decides whether it is the chosen one. Call it with the lock
// held: number, k and entry have to belong together when several threads make calls.
static struct urteil zaehlen(const char* funktion, const char* klasse, int merkmale)
{
    struct urteil u = {1, 0, 0};
    // Running out of memory aborts, because an entry left out would shift the numbers of the calls
    // after it.
    if (anzahlEintraege == platzEintraege) {
        const size_t neu = platzEintraege ? 2 * platzEintraege : 1024;
        struct eintrag* e = realloc(eintraege, neu * sizeof *e);
        if (!e)
            abort();
        eintraege = e;
        platzEintraege = neu;
    }
    // The search runs backwards, so the first hit is the latest call of this pair and holds its
    // highest k. Reads of A, B and A again get k 1, 1 and 2, with global numbers 1, 2 and 3.
    unsigned long k = 1;
    for (size_t i = anzahlEintraege; i-- > 0;)
        if (strcmp(eintraege[i].funktion, funktion) == 0 && strcmp(eintraege[i].klasse, klasse) == 0) {
            k = eintraege[i].k + 1;
            break;
        }
    const unsigned long n = anzahlEintraege + 1;
    // Three cases: once the target has been met, only FEHLERSTELLE_AB goes on, for every later
    // call of the function whatever its class; with no function the global number decides;
    // otherwise function, k and, if given, the class have to agree.
    if (ziel.an) {
        int trifft = 0;
        if (ziel.ausgeloest)
            trifft = ziel.art == FEHLERSTELLE_AB && strcmp(ziel.funktion, funktion) == 0;
        else if (!ziel.funktion[0])
            trifft = n == ziel.n;
        else
            trifft = strcmp(ziel.funktion, funktion) == 0 && k == ziel.k
                     && (!ziel.klasse[0] || strcmp(ziel.klasse, klasse) == 0);
        if (trifft) {
            // Must come before `ausgeloest` is set, which it tests. A target given by number has
            // no function yet, and the calls after it are compared by function.
            if (!ziel.ausgeloest && !ziel.funktion[0])
                snprintf(ziel.funktion, sizeof ziel.funktion, "%s", funktion); // for AB
            ziel.ausgeloest = 1;
            ++ziel.getroffen;
            // A short transfer leaves `fehler` 0, so the real call is made. Calls that move no
            // bytes ignore `kurz`: they run as usual, though the log marks them.
            if (ziel.art == FEHLERSTELLE_KURZ)
                u.kurz = 1;
            else
                u.fehler = ziel.fehler;
        }
    }
    // Appended after the decision, so the entry already tells what was done to the call.
    struct eintrag* e = &eintraege[anzahlEintraege++];
    e->funktion = funktion;
    snprintf(e->klasse, sizeof e->klasse, "%s", klasse);
    e->k = k;
    e->abschnitt = abschnitt;
    e->merkmale = merkmale;
    e->fehler = u.fehler;
    e->kurz = u.kurz;
    return u;
}

// The verdict for a call on a path; `leer` allows an empty one. All zero means that the caller
// simply makes the real call: nothing armed, the path not to be told, or not watched.
static struct urteil amPfad(const char* funktion, int ordnerFd, const char* pfad, int leer, int merkmale)
{
    struct urteil u = {0, 0, 0};
    if (!atomic_load_explicit(&scharf, memory_order_acquire))
        return u;
    // The look-ups below may set errno, and the program must not see a value that none of its own
    // calls produced.
    const int fehler = errno;
    char voll[PATH_MAX], klasse[KLASSE];
    if (pfadVon(ordnerFd, pfad, leer, voll, sizeof voll)) {
        // The path is found before the lock is taken, so the system calls for it do not hold up
        // other threads.
        pthread_mutex_lock(&sperre);
        if (klasseVon(voll, klasse))
            u = zaehlen(funktion, klasse, merkmale);
        pthread_mutex_unlock(&sperre);
    }
    errno = fehler;
    return u;
}

// As amPfad(), for a descriptor. A negative one is left to the real call to refuse. Pipes and
// sockets have links like "pipe:[123]", which match no absolute watched path.
static struct urteil amFd(const char* funktion, int fd, int merkmale)
{
    struct urteil u = {0, 0, 0};
    if (!atomic_load_explicit(&scharf, memory_order_acquire) || fd < 0)
        return u;
    const int fehler = errno;
    char voll[PATH_MAX], klasse[KLASSE];
    if (fdPfad(fd, voll, sizeof voll)) {
        // A descriptor on /proc/self/... reads back with the process's number and has to be turned
        // into the watched form first.
        procAufloesen(voll, sizeof voll);
        pthread_mutex_lock(&sperre);
        if (klasseVon(voll, klasse))
            u = zaehlen(funktion, klasse, merkmale);
        pthread_mutex_unlock(&sperre);
    }
    errno = fehler;
    return u;
}

// A call on two paths (link, rename): counted at the new one, else the old.
static struct urteil anPfaden(const char* funktion, int altFd, const char* alt, int altLeer, int neuFd, const char* neu)
{
    struct urteil u = {0, 0, 0};
    if (!atomic_load_explicit(&scharf, memory_order_acquire))
        return u;
    const int fehler = errno;
    char voll[PATH_MAX], klasse[KLASSE];
    pthread_mutex_lock(&sperre);
    // Both look-ups share the buffers; the || stops at the first path that has a class, so
    // `klasse` is the one found. A move out of a watched folder is thus still counted, at its old
    // name.
    if ((pfadVon(neuFd, neu, 0, voll, sizeof voll) && klasseVon(voll, klasse))
        || (pfadVon(altFd, alt, altLeer, voll, sizeof voll) && klasseVon(voll, klasse)))
        u = zaehlen(funktion, klasse, 0);
    pthread_mutex_unlock(&sperre);
    errno = fehler;
    return u;
}

// Keeps `fehler` for the next fsync() or fdatasync() of the file behind `fd`. When no place is
// free the error is not kept.
static void klebendMerken(int fd, int fehler)
{
    // The system call itself, since fstat() is one of the replaced functions and would be counted.
    struct stat s;
    if (syscall(SYS_fstat, fd, &s) != 0)
        return;
    pthread_mutex_lock(&sperre);
    for (size_t i = 0; i < sizeof klebend / sizeof klebend[0]; ++i)
        if (!klebend[i].fehler) {
            klebend[i].geraet = s.st_dev;
            klebend[i].knoten = s.st_ino;
            klebend[i].fehler = fehler;
            break;
        }
    pthread_mutex_unlock(&sperre);
}

// The error a sync of `fd` has to report for an earlier write-back, once.
static int klebendNehmen(int fd)
{
    if (!atomic_load_explicit(&scharf, memory_order_acquire))
        return 0;
    struct stat s;
    if (syscall(SYS_fstat, fd, &s) != 0)
        return 0;
    int fehler = 0;
    pthread_mutex_lock(&sperre);
    for (size_t i = 0; i < sizeof klebend / sizeof klebend[0]; ++i)
        if (klebend[i].fehler && klebend[i].geraet == s.st_dev && klebend[i].knoten == s.st_ino) {
            fehler = klebend[i].fehler;
            // Cleared under the same lock that found it, so of two syncs at once just one reports
            // it.
            klebend[i].fehler = 0;
            break;
        }
    pthread_mutex_unlock(&sperre);
    return fehler;
}

// Returns from the function that uses it, so a real call placed after it is not made. It names `u`
// more than once and is a bare if: pass a plain variable and put no else behind it.
#define FEHLSCHLAG(u, wert)                                                                                            \
    if ((u).fehler) {                                                                                                  \
        errno = (u).fehler;                                                                                            \
        return (wert);                                                                                                 \
    }

// --- Control ---------------------------------------------------------------------

int fehlerstelle_vorgeladen(void) { return vorgeladen; }

// NULL or "" turns the copying off. The numbers start again at 1, so copies from before in the
// same folder are overwritten.
void fehlerstelle_sicherungen_aufheben(const char* ordner)
{
    snprintf(aufhebenIn, sizeof aufhebenIn, "%s", ordner ? ordner : "");
    atomic_store(&aufgehoben, 0);
}

int fehlerstelle_aufgehoben(void) { return atomic_load(&aufgehoben); }

// Back to nothing watched, logged or chosen, including what the environment had set up; paths have
// to be registered again. The folder for backups and the path of the log stay.
void fehlerstelle_zuruecksetzen(void)
{
    // Disarmed first, so new calls stop at the check. One already waiting for the lock then finds
    // no watched path and is not counted either.
    atomic_store(&scharf, 0);
    pthread_mutex_lock(&sperre);
    anzahlBeobachtet = 0;
    anzahlEintraege = 0;
    memset(&ziel, 0, sizeof ziel);
    memset(klebend, 0, sizeof klebend);
    atomic_store(&anzahlBereiche, 0);
    abschnitt = "";
    pthread_mutex_unlock(&sperre);
}

// Watches `pfad` and what lies below it under a label. Once the table is full, further paths are
// ignored without notice.
void fehlerstelle_beobachten(const char* bezeichnung, const char* pfad, int ganz)
{
    pthread_mutex_lock(&sperre);
    if (anzahlBeobachtet < (int)(sizeof beobachtete / sizeof beobachtete[0])) {
        struct beobachtet* b = &beobachtete[anzahlBeobachtet++];
        snprintf(b->bezeichnung, sizeof b->bezeichnung, "%s", bezeichnung);
        snprintf(b->pfad, sizeof b->pfad, "%s", pfad);
        b->laenge = strlen(b->pfad);
        // "/tmp/t/" is kept as "/tmp/t" with length 6; with the slash, the test for a component's
        // end in klasseVon() would look one byte too far.
        while (b->laenge > 1 && b->pfad[b->laenge - 1] == '/')
            b->pfad[--b->laenge] = 0;
        b->ganz = ganz;
    }
    pthread_mutex_unlock(&sperre);
}

// Watched with whole paths: otherwise each of the three files would get the same class "P:/".
// These take four places of the table.
void fehlerstelle_budget_beobachten(void)
{
    fehlerstelle_beobachten("P", "/proc/meminfo", 1);
    fehlerstelle_beobachten("P", "/proc/self/mountinfo", 1);
    fehlerstelle_beobachten("P", "/proc/self/cgroup", 1);
    fehlerstelle_beobachten("P", "/sys/fs/cgroup", 1);
}

// Chooses the call to fail and forgets the target before it, with its count of hits. Without a
// function `k` is the global number and `klasse` plays no part. Numbers run from the last reset,
// so a call already past cannot be hit any more.
void fehlerstelle_fehler(const char* funktion, const char* klasse, unsigned long k, int fehler, int art)
{
    pthread_mutex_lock(&sperre);
    memset(&ziel, 0, sizeof ziel);
    ziel.an = 1;
    if (funktion)
        snprintf(ziel.funktion, sizeof ziel.funktion, "%s", funktion);
    else
        ziel.n = k;
    if (klasse)
        snprintf(ziel.klasse, sizeof ziel.klasse, "%s", klasse);
    ziel.k = k;
    ziel.fehler = fehler;
    ziel.art = art;
    pthread_mutex_unlock(&sperre);
}

// Drops the errors still waiting for a sync too, so that no later sync fails on their account.
// Counting goes on.
void fehlerstelle_kein_fehler(void)
{
    pthread_mutex_lock(&sperre);
    ziel.an = 0;
    memset(klebend, 0, sizeof klebend);
    pthread_mutex_unlock(&sperre);
}

void fehlerstelle_scharf(int an)
{
    // Release here and acquire at the checks: a thread that sees it armed also sees what was set
    // up before.
    atomic_store_explicit(&scharf, an, memory_order_release);
    if (!an && protokollpfad[0])
        fehlerstelle_protokoll(protokollpfad);
}

// `name` is kept as a pointer and must not be NULL: fehlerstelle_protokoll() reads its first byte.
// Calls logged from now on carry it, earlier ones keep theirs.
void fehlerstelle_abschnitt(const char* name)
{
    pthread_mutex_lock(&sperre);
    abschnitt = name;
    pthread_mutex_unlock(&sperre);
}

size_t fehlerstelle_anzahl(void)
{
    pthread_mutex_lock(&sperre);
    const size_t n = anzahlEintraege;
    pthread_mutex_unlock(&sperre);
    return n;
}

// Entry `i` from 0, its number `n` from 1. Past the end it returns 0 and leaves `e` untouched.
int fehlerstelle_eintrag(size_t i, struct fehlerstelle_aufruf* e)
{
    pthread_mutex_lock(&sperre);
    const int da = i < anzahlEintraege;
    if (da) {
        const struct eintrag* q = &eintraege[i];
        e->n = i + 1;
        e->funktion = q->funktion;
        // Points into the log itself: a later counted call may move the table, and a reset lets
        // the place be overwritten. Copy the text if it is needed longer.
        e->klasse = q->klasse;
        e->k = q->k;
        e->abschnitt = q->abschnitt;
        e->merkmale = q->merkmale;
        e->fehler = q->fehler;
        e->kurz = q->kurz;
    }
    pthread_mutex_unlock(&sperre);
    return da;
}

// Still readable after fehlerstelle_kein_fehler(); a new target or a reset sets it to 0. A test
// can tell by it whether its chosen call ever came.
size_t fehlerstelle_getroffen(void)
{
    pthread_mutex_lock(&sperre);
    const size_t n = ziel.getroffen;
    pthread_mutex_unlock(&sperre);
    return n;
}

// Writes the log anew: the number of calls, then a line for each. "3 read T:/a.txt 2 laden *" is
// the third call, the second read() of that file, in section "laden", made to fail; "-" stands for
// no section. Returns 0, or -1 when the file cannot be opened or a line is not written whole.
int fehlerstelle_protokoll(const char* pfad)
{
    // Written with the kernel's calls: nothing of it is counted.
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, pfad, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    // Held for the whole loop, since a call counted meanwhile could move the table.
    pthread_mutex_lock(&sperre);
    char zeile[KLASSE + 128];
    int n = snprintf(zeile, sizeof zeile, "%zu\n", anzahlEintraege);
    int ok = syscall(SYS_write, fd, zeile, (size_t)n) == n;
    for (size_t i = 0; ok && i < anzahlEintraege; ++i) {
        const struct eintrag* e = &eintraege[i];
        n = snprintf(zeile, sizeof zeile, "%zu %s %s %lu %s%s\n", i + 1, e->funktion, e->klasse, e->k,
                     e->abschnitt[0] ? e->abschnitt : "-",
                     e->fehler ? " *"
                     : e->kurz ? " kurz"
                               : "");
        ok = syscall(SYS_write, fd, zeile, (size_t)n) == n;
    }
    pthread_mutex_unlock(&sperre);
    syscall(SYS_close, fd);
    return ok ? 0 : -1;
}

// An errno by its name, or else the text as a number. A name not in the list gives 0, which the
// replaced calls take as no failure.
static int fehlernummer(const char* s)
{
    static const struct {
        const char* name;
        int wert;
    } namen[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EINTR", EINTR}, {"EAGAIN", EAGAIN},
                 {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EPERM", EPERM},   {"EROFS", EROFS}, {"EFBIG", EFBIG},
                 {"EMFILE", EMFILE}, {"ENODEV", ENODEV}, {"EXDEV", EXDEV},   {"EBUSY", EBUSY}};
    for (size_t i = 0; i < sizeof namen / sizeof namen[0]; ++i)
        if (strcmp(s, namen[i].name) == 0)
            return namen[i].wert;
    return atoi(s);
}

// Runs when the library is loaded, so a program can be watched from its first calls with the
// environment alone.
__attribute__((constructor)) static void einrichten(void)
{
    const char* vor = getenv("LD_PRELOAD");
    vorgeladen = vor && strstr(vor, "libfehlerstelle.so") != NULL;
    const char* ordner = getenv("FEHLERSTELLE_ORDNER");
    if (ordner) {
        char liste[4 * PATH_MAX];
        // strtok_r() and the cut at '=' write into the text, so they work on a copy and leave the
        // environment alone.
        snprintf(liste, sizeof liste, "%s", ordner);
        char* rest = NULL;
        for (char* teil = strtok_r(liste, ":", &rest); teil; teil = strtok_r(NULL, ":", &rest)) {
            // Each part reads label=path, as in "T=/tmp/t:H=/tmp/h". The first '=' divides, so a
            // path may hold another one but no ':'. Parts without '=' are skipped.
            char* gleich = strchr(teil, '=');
            if (!gleich)
                continue;
            *gleich = 0;
            fehlerstelle_beobachten(teil, gleich + 1, 0);
        }
    }
    const char* budget = getenv("FEHLERSTELLE_BUDGET");
    if (budget && strcmp(budget, "1") == 0)
        fehlerstelle_budget_beobachten();
    const char* fehler = getenv("FEHLERSTELLE_ERRNO");
    const char* n = getenv("FEHLERSTELLE_N");
    const char* zielText = getenv("FEHLERSTELLE_ZIEL");
    const char* ab = getenv("FEHLERSTELLE_AB");
    const char* kurz = getenv("FEHLERSTELLE_KURZ");
    // With both set, FEHLERSTELLE_KURZ wins over FEHLERSTELLE_AB.
    const int art = kurz && strcmp(kurz, "1") == 0 ? FEHLERSTELLE_KURZ
                    : ab && strcmp(ab, "1") == 0   ? FEHLERSTELLE_AB
                                                   : FEHLERSTELLE_EINMAL;
    const int e = fehler ? fehlernummer(fehler) : EIO;
    if (n)
        fehlerstelle_fehler(NULL, NULL, strtoul(n, NULL, 10), e, art);
    // After FEHLERSTELLE_N, and each target replaces the one before it: with both set, this one
    // holds.
    if (zielText) {
        char funktion[32], klasse[KLASSE];
        unsigned long k = 0;
        // Three words such as "read T:/a.txt 2"; with fewer no target is set. The widths are one
        // less than the buffers, for the terminator.
        if (sscanf(zielText, "%31s %319s %lu", funktion, klasse, &k) == 3)
            fehlerstelle_fehler(funktion, klasse, k, e, art);
    }
    const char* zaehlen = getenv("FEHLERSTELLE_ZAEHLEN");
    if (zaehlen)
        snprintf(protokollpfad, sizeof protokollpfad, "%s", zaehlen);
    // Last, once paths and target are in place.
    const char* sofort = getenv("FEHLERSTELLE_SCHARF");
    if (sofort && strcmp(sofort, "1") == 0)
        atomic_store(&scharf, 1);
}

// The last word on the log at a normal end of the process. With no call counted, nothing is
// written here.
__attribute__((destructor)) static void abbauen(void)
{
    if (protokollpfad[0] && anzahlEintraege)
        fehlerstelle_protokoll(protokollpfad);
}

// --- Opening -------------------------------------------------------------------------

static int anlegend(int flags)
{
    // O_TMPFILE contains the bit of O_DIRECTORY, so all its bits are compared; a mere & would take
    // opening a folder for making a file.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? FEHLERSTELLE_ANLEGEN : 0;
}

static int merkmaleBeimOeffnen(int flags) { return anlegend(flags) | (flags & O_NONBLOCK ? FEHLERSTELLE_NB : 0); }

// The caller passes a mode only when a file may be made; reading it otherwise would be undefined.
// Then 0 goes to the real call, which does not use it.
#define MODUS(flags)                                                                                                   \
    mode_t modus = 0;                                                                                                  \
    if (anlegend(flags)) {                                                                                             \
        va_list a;                                                                                                     \
        va_start(a, flags);                                                                                            \
        modus = va_arg(a, mode_t);                                                                                     \
        va_end(a);                                                                                                     \
    }

// The pattern of the functions from here on: find the real one, ask for the verdict, fail or pass
// the call through. They log the name the program calls, so open() and open64() are counted apart.
int open(const char* pfad, int flags, ...)
{
    ECHT(open);
    MODUS(flags);
    const struct urteil u = amPfad("open", AT_FDCWD, pfad, 0, merkmaleBeimOeffnen(flags));
    FEHLSCHLAG(u, -1);
    return echt_open(pfad, flags, modus);
}

int open64(const char* pfad, int flags, ...)
{
    ECHT(open64);
    MODUS(flags);
    const struct urteil u = amPfad("open64", AT_FDCWD, pfad, 0, merkmaleBeimOeffnen(flags));
    FEHLSCHLAG(u, -1);
    return echt_open64(pfad, flags, modus);
}

// What a fortified build calls for an open() without a mode. It is logged as "open", so counts do
// not depend on that build option.
int __open_2(const char* pfad, int flags);
int __open_2(const char* pfad, int flags)
{
    ECHT(__open_2);
    const struct urteil u = amPfad("open", AT_FDCWD, pfad, 0, merkmaleBeimOeffnen(flags));
    FEHLSCHLAG(u, -1);
    return echt___open_2(pfad, flags);
}

int __open64_2(const char* pfad, int flags);
int __open64_2(const char* pfad, int flags)
{
    ECHT(__open64_2);
    const struct urteil u = amPfad("open64", AT_FDCWD, pfad, 0, merkmaleBeimOeffnen(flags));
    FEHLSCHLAG(u, -1);
    return echt___open64_2(pfad, flags);
}

// A relative path is told from `ordner`, so the class is the same as for an open() of the full
// path.
int openat(int ordner, const char* pfad, int flags, ...)
{
    ECHT(openat);
    MODUS(flags);
    const struct urteil u = amPfad("openat", ordner, pfad, 0, merkmaleBeimOeffnen(flags));
    FEHLSCHLAG(u, -1);
    return echt_openat(ordner, pfad, flags, modus);
}

int openat64(int ordner, const char* pfad, int flags, ...)
{
    ECHT(openat64);
    MODUS(flags);
    const struct urteil u = amPfad("openat64", ordner, pfad, 0, merkmaleBeimOeffnen(flags));
    FEHLSCHLAG(u, -1);
    return echt_openat64(ordner, pfad, flags, modus);
}

// The fortified openat(), logged under the plain name too.
int __openat_2(int ordner, const char* pfad, int flags);
int __openat_2(int ordner, const char* pfad, int flags)
{
    ECHT(__openat_2);
    const struct urteil u = amPfad("openat", ordner, pfad, 0, merkmaleBeimOeffnen(flags));
    FEHLSCHLAG(u, -1);
    return echt___openat_2(ordner, pfad, flags);
}

int __openat64_2(int ordner, const char* pfad, int flags);
int __openat64_2(int ordner, const char* pfad, int flags)
{
    ECHT(__openat64_2);
    const struct urteil u = amPfad("openat64", ordner, pfad, 0, merkmaleBeimOeffnen(flags));
    FEHLSCHLAG(u, -1);
    return echt___openat64_2(ordner, pfad, flags);
}

// glibc makes the file with its own open(): the template's folder is what
// counts.
int mkostemp(char* muster, int flags)
{
    ECHT(mkostemp);
    // Asked with the template before the real call fills it in. Its XXXXXX is just what
    // zufallWeg() makes of the finished name, so later calls on the file fall into the same class.
    const struct urteil u = amPfad("mkostemp", AT_FDCWD, muster, 0, FEHLERSTELLE_ANLEGEN);
    FEHLSCHLAG(u, -1);
    return echt_mkostemp(muster, flags);
}

// Only the commands that make a descriptor: a second one of a file.
int fcntl(int fd, int befehl, ...)
{
    ECHT(fcntl);
    va_list a;
    va_start(a, befehl);
    const long argument = va_arg(a, long);
    va_end(a);
    // Other commands, such as reading flags, pass uncounted.
    if (befehl == F_DUPFD || befehl == F_DUPFD_CLOEXEC) {
        const struct urteil u = amFd("fcntl(F_DUPFD)", fd, 0);
        FEHLSCHLAG(u, -1);
    }
    return echt_fcntl(fd, befehl, argument);
}

// Modes with 'w' or 'a' make a missing file; "r+" does not and gets no mark.
static int schreibend(const char* modus) { return strpbrk(modus, "wa") ? FEHLERSTELLE_ANLEGEN : 0; }

FILE* fopen(const char* pfad, const char* modus)
{
    ECHT(fopen);
    const struct urteil u = amPfad("fopen", AT_FDCWD, pfad, 0, schreibend(modus));
    FEHLSCHLAG(u, NULL);
    return echt_fopen(pfad, modus);
}

FILE* fopen64(const char* pfad, const char* modus)
{
    ECHT(fopen64);
    const struct urteil u = amPfad("fopen64", AT_FDCWD, pfad, 0, schreibend(modus));
    FEHLSCHLAG(u, NULL);
    return echt_fopen64(pfad, modus);
}

int close(int fd)
{
    ECHT(close);
    // The descriptor is gone whatever close() reports (Linux): the real call
    // is made first, the failure reported after it.
    const struct urteil u = amFd("close", fd, 0);
    // The verdict had to come before this: afterwards the descriptor has no path to look up.
    const int ergebnis = echt_close(fd);
    FEHLSCHLAG(u, -1);
    return ergebnis;
}

// --- Reading and writing ----------------------------------------------------------------

static size_t gekuerzt(size_t n) { return n > 1 ? n / 2 : n; }

ssize_t read(int fd, void* p, size_t n)
{
    ECHT(read);
    const struct urteil u = amFd("read", fd, nichtBlockierend(fd));
    FEHLSCHLAG(u, -1);
    // Half of what was asked, 2048 for 4096. A single byte stays one, since a read of 0 bytes
    // would look like the end of the file.
    return echt_read(fd, p, u.kurz ? gekuerzt(n) : n);
}

// The fortified read(), logged as "read". The check against `platz` is left to the real one, with
// the shortened count.
ssize_t __read_chk(int fd, void* p, size_t n, size_t platz);
ssize_t __read_chk(int fd, void* p, size_t n, size_t platz)
{
    ECHT(__read_chk);
    const struct urteil u = amFd("read", fd, nichtBlockierend(fd));
    FEHLSCHLAG(u, -1);
    return echt___read_chk(fd, p, u.kurz ? gekuerzt(n) : n, platz);
}

// Only the count is halved, the offset stays: the caller has to go on at `stelle` plus what it
// got.
ssize_t pread(int fd, void* p, size_t n, off_t stelle)
{
    ECHT(pread);
    const struct urteil u = amFd("pread", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_pread(fd, p, u.kurz ? gekuerzt(n) : n, stelle);
}

ssize_t pread64(int fd, void* p, size_t n, off64_t stelle)
{
    ECHT(pread64);
    const struct urteil u = amFd("pread64", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_pread64(fd, p, u.kurz ? gekuerzt(n) : n, stelle);
}

ssize_t __pread64_chk(int fd, void* p, size_t n, off64_t stelle, size_t platz);
ssize_t __pread64_chk(int fd, void* p, size_t n, off64_t stelle, size_t platz)
{
    ECHT(__pread64_chk);
    const struct urteil u = amFd("pread64", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt___pread64_chk(fd, p, u.kurz ? gekuerzt(n) : n, stelle, platz);
}

// The first `n` of `anzahl` buffers that hold half their bytes, into `kurz`.
static int halbeVektoren(const struct iovec* v, int anzahl, struct iovec* kurz, int platz)
{
    // The half is taken of the sum, not of each buffer: 10 and 100 bytes make 110, so 55 may move,
    // 10 into the first and 45 into the second.
    size_t gesamt = 0;
    for (int i = 0; i < anzahl; ++i)
        gesamt += v[i].iov_len;
    size_t rest = gekuerzt(gesamt);
    int n = 0;
    // Stops when the half is used up or `platz` is full; in the latter case even less than half is
    // moved, which is still a valid short transfer.
    for (int i = 0; i < anzahl && i < platz && rest > 0; ++i) {
        kurz[n] = v[i];
        // Cuts the copy, not the caller's own vector, which it may use again for the rest.
        if (kurz[n].iov_len > rest)
            kurz[n].iov_len = rest;
        rest -= kurz[n].iov_len;
        ++n;
    }
    return n;
}

ssize_t readv(int fd, const struct iovec* v, int anzahl)
{
    ECHT(readv);
    const struct urteil u = amFd("readv", fd, nichtBlockierend(fd));
    FEHLSCHLAG(u, -1);
    // Filled by halbeVektoren() while the arguments are worked out, so before the real call reads
    // it.
    struct iovec kurz[64];
    if (u.kurz)
        return echt_readv(fd, kurz, halbeVektoren(v, anzahl, kurz, 64));
    return echt_readv(fd, v, anzahl);
}

ssize_t preadv(int fd, const struct iovec* v, int anzahl, off_t stelle)
{
    ECHT(preadv);
    const struct urteil u = amFd("preadv", fd, 0);
    FEHLSCHLAG(u, -1);
    struct iovec kurz[64];
    if (u.kurz)
        return echt_preadv(fd, kurz, halbeVektoren(v, anzahl, kurz, 64), stelle);
    return echt_preadv(fd, v, anzahl, stelle);
}

ssize_t preadv64(int fd, const struct iovec* v, int anzahl, off64_t stelle)
{
    ECHT(preadv64);
    const struct urteil u = amFd("preadv64", fd, 0);
    FEHLSCHLAG(u, -1);
    struct iovec kurz[64];
    if (u.kurz)
        return echt_preadv64(fd, kurz, halbeVektoren(v, anzahl, kurz, 64), stelle);
    return echt_preadv64(fd, v, anzahl, stelle);
}

// A shortened write does write its half and returns that number: a caller that does not go on with
// the rest leaves it out of the file.
ssize_t write(int fd, const void* p, size_t n)
{
    ECHT(write);
    const struct urteil u = amFd("write", fd, nichtBlockierend(fd));
    FEHLSCHLAG(u, -1);
    return echt_write(fd, p, u.kurz ? gekuerzt(n) : n);
}

ssize_t pwrite(int fd, const void* p, size_t n, off_t stelle)
{
    ECHT(pwrite);
    const struct urteil u = amFd("pwrite", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_pwrite(fd, p, u.kurz ? gekuerzt(n) : n, stelle);
}

ssize_t pwrite64(int fd, const void* p, size_t n, off64_t stelle)
{
    ECHT(pwrite64);
    const struct urteil u = amFd("pwrite64", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_pwrite64(fd, p, u.kurz ? gekuerzt(n) : n, stelle);
}

ssize_t writev(int fd, const struct iovec* v, int anzahl)
{
    ECHT(writev);
    const struct urteil u = amFd("writev", fd, nichtBlockierend(fd));
    FEHLSCHLAG(u, -1);
    struct iovec kurz[64];
    if (u.kurz)
        return echt_writev(fd, kurz, halbeVektoren(v, anzahl, kurz, 64));
    return echt_writev(fd, v, anzahl);
}

ssize_t pwritev(int fd, const struct iovec* v, int anzahl, off_t stelle)
{
    ECHT(pwritev);
    const struct urteil u = amFd("pwritev", fd, 0);
    FEHLSCHLAG(u, -1);
    struct iovec kurz[64];
    if (u.kurz)
        return echt_pwritev(fd, kurz, halbeVektoren(v, anzahl, kurz, 64), stelle);
    return echt_pwritev(fd, v, anzahl, stelle);
}

ssize_t copy_file_range(int ein, off64_t* einStelle, int aus, off64_t* ausStelle, size_t n, unsigned int flags)
{
    ECHT(copy_file_range);
    // Counted at the target: a copy from a watched file into one that is not watched does not
    // appear.
    const struct urteil u = amFd("copy_file_range", aus, 0);
    FEHLSCHLAG(u, -1);
    return echt_copy_file_range(ein, einStelle, aus, ausStelle, u.kurz ? gekuerzt(n) : n, flags);
}

// --- Size, room and sync ----------------------------------------------------------------

int ftruncate(int fd, off_t laenge)
{
    ECHT(ftruncate);
    const struct urteil u = amFd("ftruncate", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_ftruncate(fd, laenge);
}

int ftruncate64(int fd, off64_t laenge)
{
    ECHT(ftruncate64);
    const struct urteil u = amFd("ftruncate64", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_ftruncate64(fd, laenge);
}

// A target that asks for a short transfer changes nothing here; `laenge` is passed on whole.
int fallocate(int fd, int modus, off_t stelle, off_t laenge)
{
    ECHT(fallocate);
    const struct urteil u = amFd("fallocate", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fallocate(fd, modus, stelle, laenge);
}

int fallocate64(int fd, int modus, off64_t stelle, off64_t laenge)
{
    ECHT(fallocate64);
    const struct urteil u = amFd("fallocate64", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fallocate64(fd, modus, stelle, laenge);
}

// These two return the error rather than setting errno.
int posix_fallocate(int fd, off_t stelle, off_t laenge)
{
    ECHT(posix_fallocate);
    const struct urteil u = amFd("posix_fallocate", fd, 0);
    if (u.fehler)
        return u.fehler;
    return echt_posix_fallocate(fd, stelle, laenge);
}

int posix_fallocate64(int fd, off64_t stelle, off64_t laenge)
{
    ECHT(posix_fallocate64);
    const struct urteil u = amFd("posix_fallocate64", fd, 0);
    if (u.fehler)
        return u.fehler;
    return echt_posix_fallocate64(fd, stelle, laenge);
}

// A failure chosen for this very call returns first and leaves a kept error for the next sync.
int fsync(int fd)
{
    ECHT(fsync);
    const struct urteil u = amFd("fsync", fd, 0);
    FEHLSCHLAG(u, -1);
    // The real sync is still made before an earlier error is reported, so the file's data take
    // their usual way.
    const int ergebnis = echt_fsync(fd);
    const int frueher = klebendNehmen(fd);
    if (frueher) {
        errno = frueher;
        return -1;
    }
    return ergebnis;
}

// Draws on the same kept errors as fsync(): whichever comes first reports them.
int fdatasync(int fd)
{
    ECHT(fdatasync);
    const struct urteil u = amFd("fdatasync", fd, 0);
    FEHLSCHLAG(u, -1);
    const int ergebnis = echt_fdatasync(fd);
    const int frueher = klebendNehmen(fd);
    if (frueher) {
        errno = frueher;
        return -1;
    }
    return ergebnis;
}

// Takes no kept error; those wait for a sync of the file itself.
int syncfs(int fd)
{
    ECHT(syncfs);
    const struct urteil u = amFd("syncfs", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_syncfs(fd);
}

int sync_file_range(int fd, off64_t stelle, off64_t laenge, unsigned int flags)
{
    ECHT(sync_file_range);
    const struct urteil u = amFd("sync_file_range", fd, 0);
    // Written out instead of FEHLSCHLAG, because something has to be remembered before returning.
    // Other errors, EINTR for one, say nothing about lost pages and are not kept.
    if (u.fehler) {
        // A write-back that failed: the file's next sync says so too.
        if (u.fehler == EIO || u.fehler == ENOSPC || u.fehler == EDQUOT)
            klebendMerken(fd, u.fehler);
        // Set after klebendMerken(), whose look-up could change errno.
        errno = u.fehler;
        return -1;
    }
    return echt_sync_file_range(fd, stelle, laenge, flags);
}

// --- Mapping -------------------------------------------------------------------------------

static void bereichMerken(void* p, size_t laenge, int fd)
{
    char voll[PATH_MAX], klasse[KLASSE];
    if (!fdPfad(fd, voll, sizeof voll))
        return;
    // Kept with its class because madvise() gets just an address, and the descriptor may be closed
    // by then.
    procAufloesen(voll, sizeof voll);
    pthread_mutex_lock(&sperre);
    if (klasseVon(voll, klasse)) {
        const uintptr_t a = (uintptr_t)p;
        int frei = -1;
        const int n = atomic_load(&anzahlBereiche);
        // A place with the same start is overwritten, as the new mapping has taken the old one's
        // address; a freed one serves as well.
        for (int i = 0; i < n; ++i)
            if (bereiche[i].anfang == a || bereiche[i].ende == 0) {
                frei = i;
                break;
            }
        // Beyond the size of the table a mapping is left out, and populating it later is not
        // counted.
        if (frei < 0 && n < (int)(sizeof bereiche / sizeof bereiche[0])) {
            frei = n;
            atomic_store(&anzahlBereiche, n + 1);
        }
        if (frei >= 0) {
            bereiche[frei].anfang = a;
            bereiche[frei].ende = a + laenge;
            snprintf(bereiche[frei].klasse, KLASSE, "%s", klasse);
        }
    }
    pthread_mutex_unlock(&sperre);
}

static void* abbilden(const char* funktion, void* adresse, size_t laenge, int schutz, int flags, int fd, off64_t stelle)
{
    ECHT(mmap64);
    // Anonymous memory is none of ours, and the SIGBUS handler of the core
    // maps such pages: no lock on that way.
    if ((flags & MAP_ANONYMOUS) || fd < 0)
        return echt_mmap64(adresse, laenge, schutz, flags, fd, stelle);
    const struct urteil u = amFd(funktion, fd, 0);
    FEHLSCHLAG(u, MAP_FAILED);
    void* p = echt_mmap64(adresse, laenge, schutz, flags, fd, stelle);
    // Needs a verdict that counted it: a mapping made while disarmed stays unknown, even if the
    // library is armed afterwards.
    if (p != MAP_FAILED && u.gezaehlt)
        bereichMerken(p, laenge, fd);
    return p;
}

// Both names go through mmap64() with the wider offset but are logged apart.
void* mmap(void* adresse, size_t laenge, int schutz, int flags, int fd, off_t stelle)
{
    return abbilden("mmap", adresse, laenge, schutz, flags, fd, stelle);
}

void* mmap64(void* adresse, size_t laenge, int schutz, int flags, int fd, off64_t stelle)
{
    return abbilden("mmap64", adresse, laenge, schutz, flags, fd, stelle);
}

// Not counted itself; it only keeps the list of mappings true.
int munmap(void* adresse, size_t laenge)
{
    ECHT(munmap);
    if (atomic_load(&anzahlBereiche) > 0) {
        const uintptr_t a = (uintptr_t)adresse;
        // Done before the real munmap(): once the range is free, another thread may be given the
        // same address, and its new entry would be removed here.
        pthread_mutex_lock(&sperre);
        const int n = atomic_load(&anzahlBereiche);
        for (int i = 0; i < n; ++i)
            if (bereiche[i].ende && bereiche[i].anfang >= a && bereiche[i].anfang < a + laenge)
                bereiche[i].ende = 0;
        pthread_mutex_unlock(&sperre);
    }
    return echt_munmap(adresse, laenge);
}

int madvise(void* adresse, size_t laenge, int rat)
{
    ECHT(madvise);
    struct urteil u = {0, 0, 0};
    // Just the two advices that bring pages in, and so can meet the file's errors, are of
    // interest; the rest go straight through.
    if ((rat == MADV_POPULATE_READ || rat == MADV_POPULATE_WRITE) && atomic_load(&scharf)
        && atomic_load(&anzahlBereiche) > 0) {
        const uintptr_t a = (uintptr_t)adresse;
        pthread_mutex_lock(&sperre);
        const int n = atomic_load(&anzahlBereiche);
        // The start address alone decides which mapping is meant; the class recorded for it stands
        // in for a path.
        for (int i = 0; i < n; ++i)
            if (bereiche[i].ende && a >= bereiche[i].anfang && a < bereiche[i].ende) {
                char klasse[KLASSE];
                snprintf(klasse, sizeof klasse, "%s", bereiche[i].klasse);
                u = zaehlen(rat == MADV_POPULATE_READ ? "madvise(POPULATE_READ)" : "madvise(POPULATE_WRITE)", klasse,
                            0);
                break;
            }
        pthread_mutex_unlock(&sperre);
    }
    FEHLSCHLAG(u, -1);
    return echt_madvise(adresse, laenge, rat);
}

// --- Names and folders -------------------------------------------------------------------

int rename(const char* alt, const char* neu)
{
    ECHT(rename);
    // A save that renames its new file over the old one is therefore counted at the final name,
    // not the temporary one.
    const struct urteil u = anPfaden("rename", AT_FDCWD, alt, 0, AT_FDCWD, neu);
    FEHLSCHLAG(u, -1);
    return echt_rename(alt, neu);
}

int renameat(int altOrdner, const char* alt, int neuOrdner, const char* neu)
{
    ECHT(renameat);
    const struct urteil u = anPfaden("renameat", altOrdner, alt, 0, neuOrdner, neu);
    FEHLSCHLAG(u, -1);
    return echt_renameat(altOrdner, alt, neuOrdner, neu);
}

int renameat2(int altOrdner, const char* alt, int neuOrdner, const char* neu, unsigned int flags)
{
    ECHT(renameat2);
    const struct urteil u = anPfaden("renameat2", altOrdner, alt, 0, neuOrdner, neu);
    FEHLSCHLAG(u, -1);
    return echt_renameat2(altOrdner, alt, neuOrdner, neu, flags);
}

int link(const char* alt, const char* neu)
{
    ECHT(link);
    const struct urteil u = anPfaden("link", AT_FDCWD, alt, 0, AT_FDCWD, neu);
    FEHLSCHLAG(u, -1);
    return echt_link(alt, neu);
}

int linkat(int altOrdner, const char* alt, int neuOrdner, const char* neu, int flags)
{
    ECHT(linkat);
    // With AT_EMPTY_PATH the old name may be empty and `altOrdner` is the file itself, the way a
    // file without a name gets one. The flag's bit serves as a yes or no.
    const struct urteil u = anPfaden("linkat", altOrdner, alt, flags & AT_EMPTY_PATH, neuOrdner, neu);
    FEHLSCHLAG(u, -1);
    return echt_linkat(altOrdner, alt, neuOrdner, neu, flags);
}

// A named backup of a save in place, copied aside before its name goes:
// only then can a test see what it held once the save is done.
static void sicherungAufheben(int ordner, const char* pfad)
{
    // Copies only while armed, with a folder set, and for names that hold the backup's mark.
    if (!aufhebenIn[0] || !atomic_load(&scharf) || !pfad || !strstr(pfad, ".textfaden-backup-"))
        return;
    // Names ending in ".part" are not copied.
    const size_t n = strlen(pfad);
    if (n > 5 && strcmp(pfad + n - 5, ".part") == 0)
        return;
    // Made with direct system calls, so the copy does not appear in the log. A link is not
    // followed, and a file that cannot be opened uses up no number.
    const int quelle = (int)syscall(SYS_openat, ordner, pfad, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (quelle < 0)
        return;
    char ziel[PATH_MAX + 32];
    // The number is drawn in one atomic step, so two threads do not write to the same copy; the
    // first is "sicherung-1". It is used up even if the copy then cannot be made.
    snprintf(ziel, sizeof ziel, "%s/sicherung-%d", aufhebenIn, atomic_fetch_add(&aufgehoben, 1) + 1);
    const int kopie = (int)syscall(SYS_openat, AT_FDCWD, ziel, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char puffer[65536];
    long gelesen;
    // `kopie` is tested first: without a target nothing is read, and only the source is closed. A
    // write that falls short ends the copy there.
    while (kopie >= 0 && (gelesen = syscall(SYS_read, quelle, puffer, sizeof puffer)) > 0)
        if (syscall(SYS_write, kopie, puffer, (size_t)gelesen) != gelesen)
            break;
    if (kopie >= 0)
        syscall(SYS_close, kopie);
    syscall(SYS_close, quelle);
}

int unlink(const char* pfad)
{
    ECHT(unlink);
    const struct urteil u = amPfad("unlink", AT_FDCWD, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    // After the verdict, because a failed unlink() leaves the backup where it is, and before the
    // real call, because afterwards the name is gone.
    sicherungAufheben(AT_FDCWD, pfad);
    return echt_unlink(pfad);
}

int unlinkat(int ordner, const char* pfad, int flags)
{
    ECHT(unlinkat);
    const struct urteil u = amPfad("unlinkat", ordner, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    // The path is relative to `ordner`, which the copy uses as well.
    sicherungAufheben(ordner, pfad);
    return echt_unlinkat(ordner, pfad, flags);
}

int rmdir(const char* pfad)
{
    ECHT(rmdir);
    const struct urteil u = amPfad("rmdir", AT_FDCWD, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    return echt_rmdir(pfad);
}

// Marked as making something, like an open with O_CREAT.
int mkdir(const char* pfad, mode_t modus)
{
    ECHT(mkdir);
    const struct urteil u = amPfad("mkdir", AT_FDCWD, pfad, 0, FEHLERSTELLE_ANLEGEN);
    FEHLSCHLAG(u, -1);
    return echt_mkdir(pfad, modus);
}

int mkdirat(int ordner, const char* pfad, mode_t modus)
{
    ECHT(mkdirat);
    const struct urteil u = amPfad("mkdirat", ordner, pfad, 0, FEHLERSTELLE_ANLEGEN);
    FEHLSCHLAG(u, -1);
    return echt_mkdirat(ordner, pfad, modus);
}

ssize_t readlink(const char* pfad, char* puffer, size_t platz)
{
    ECHT(readlink);
    const struct urteil u = amPfad("readlink", AT_FDCWD, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    return echt_readlink(pfad, puffer, platz);
}

// --- What a file is ---------------------------------------------------------------------------

int stat(const char* pfad, struct stat* s)
{
    // Counted at the path as given: for a symbolic link that is the link's class, not its
    // target's, although the real call follows it.
    ECHT(stat);
    const struct urteil u = amPfad("stat", AT_FDCWD, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    return echt_stat(pfad, s);
}

int stat64(const char* pfad, struct stat64* s)
{
    ECHT(stat64);
    const struct urteil u = amPfad("stat64", AT_FDCWD, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    return echt_stat64(pfad, s);
}

int lstat(const char* pfad, struct stat* s)
{
    ECHT(lstat);
    const struct urteil u = amPfad("lstat", AT_FDCWD, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    return echt_lstat(pfad, s);
}

int lstat64(const char* pfad, struct stat64* s)
{
    ECHT(lstat64);
    const struct urteil u = amPfad("lstat64", AT_FDCWD, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    return echt_lstat64(pfad, s);
}

int fstat(int fd, struct stat* s)
{
    ECHT(fstat);
    const struct urteil u = amFd("fstat", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fstat(fd, s);
}

int fstat64(int fd, struct stat64* s)
{
    ECHT(fstat64);
    const struct urteil u = amFd("fstat64", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fstat64(fd, s);
}

int fstatat(int ordner, const char* pfad, struct stat* s, int flags)
{
    ECHT(fstatat);
    // With AT_EMPTY_PATH and "" the question is about `ordner` itself, so its own path gives the
    // class.
    const struct urteil u = amPfad("fstatat", ordner, pfad, flags & AT_EMPTY_PATH, 0);
    FEHLSCHLAG(u, -1);
    return echt_fstatat(ordner, pfad, s, flags);
}

int fstatat64(int ordner, const char* pfad, struct stat64* s, int flags)
{
    ECHT(fstatat64);
    const struct urteil u = amPfad("fstatat64", ordner, pfad, flags & AT_EMPTY_PATH, 0);
    FEHLSCHLAG(u, -1);
    return echt_fstatat64(ordner, pfad, s, flags);
}

// The class comes from path and flags alone; which fields `maske` asks for is not logged.
int statx(int ordner, const char* pfad, int flags, unsigned int maske, struct statx* s)
{
    ECHT(statx);
    const struct urteil u = amPfad("statx", ordner, pfad, flags & AT_EMPTY_PATH, 0);
    FEHLSCHLAG(u, -1);
    return echt_statx(ordner, pfad, flags, maske, s);
}

int statfs(const char* pfad, struct statfs* s)
{
    ECHT(statfs);
    const struct urteil u = amPfad("statfs", AT_FDCWD, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    return echt_statfs(pfad, s);
}

int statfs64(const char* pfad, struct statfs64* s)
{
    ECHT(statfs64);
    const struct urteil u = amPfad("statfs64", AT_FDCWD, pfad, 0, 0);
    FEHLSCHLAG(u, -1);
    return echt_statfs64(pfad, s);
}

int fstatfs(int fd, struct statfs* s)
{
    ECHT(fstatfs);
    const struct urteil u = amFd("fstatfs", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fstatfs(fd, s);
}

int fstatfs64(int fd, struct statfs64* s)
{
    ECHT(fstatfs64);
    const struct urteil u = amFd("fstatfs64", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fstatfs64(fd, s);
}

// --- Owner, mode and attributes -------------------------------------------------------------

int fchmod(int fd, mode_t modus)
{
    // Here and in the setters below a chosen failure returns before the real call, so the file
    // keeps its mode, owner and attributes.
    ECHT(fchmod);
    const struct urteil u = amFd("fchmod", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fchmod(fd, modus);
}

int fchown(int fd, uid_t besitzer, gid_t gruppe)
{
    ECHT(fchown);
    const struct urteil u = amFd("fchown", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fchown(fd, besitzer, gruppe);
}

// Asking for the size with `platz` 0 counts like any other call, so the usual pair of size and
// content gives k 1 and 2.
ssize_t flistxattr(int fd, char* liste, size_t platz)
{
    ECHT(flistxattr);
    const struct urteil u = amFd("flistxattr", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_flistxattr(fd, liste, platz);
}

// `name` is not part of the class: reads of different attributes of one file share a counter.
ssize_t fgetxattr(int fd, const char* name, void* wert, size_t platz)
{
    ECHT(fgetxattr);
    const struct urteil u = amFd("fgetxattr", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fgetxattr(fd, name, wert, platz);
}

int fsetxattr(int fd, const char* name, const void* wert, size_t groesse, int flags)
{
    ECHT(fsetxattr);
    const struct urteil u = amFd("fsetxattr", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fsetxattr(fd, name, wert, groesse, flags);
}

int fremovexattr(int fd, const char* name)
{
    ECHT(fremovexattr);
    const struct urteil u = amFd("fremovexattr", fd, 0);
    FEHLSCHLAG(u, -1);
    return echt_fremovexattr(fd, name);
}

int ioctl(int fd, unsigned long anfrage, ...)
{
    ECHT(ioctl);
    va_list a;
    va_start(a, anfrage);
    // Passed on as a pointer, which is also wide enough for the requests that take an int.
    void* argument = va_arg(a, void*);
    va_end(a);
    // Both ways of sharing blocks go under one name. `fd` is the target of the clone, so it is
    // counted there, as copy_file_range() is. Other requests pass uncounted.
    if (anfrage == FICLONE || anfrage == FICLONERANGE) {
        const struct urteil u = amFd("ioctl(FICLONE)", fd, 0);
        FEHLSCHLAG(u, -1);
    }
    return echt_ioctl(fd, anfrage, argument);
}
