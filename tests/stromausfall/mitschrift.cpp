// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a save's child process (LD_PRELOAD): writes down, in the
// order they happen, the calls into the C library that change the disk below
// the folders in STROMAUSFALL_ORDNER (real paths, ':' between them). The
// lines go to $STROMAUSFALL_PROTOKOLL.log, the bytes of every write to
// $STROMAUSFALL_PROTOKOLL.bytes; both are opened before main(), so a child
// that gives up root later still writes them.
//
// Each call runs under one lock, so the lines are an order in which the
// calls really happened, one after another, the threads' included. A line:
//
//   <nr> <call> <result> <errno> key=value ...
//
// with every file named by what it is (datei=dev:ino, typ f, d or a) and its
// path at that moment, and every entry of a folder by the folder
// (ordner=dev:ino), the name and what the name held before the call
// (datei=dev:ino, absent for none). Values are percent-encoded. A failed call
// is written down too, with its errno; it changed nothing.
//
// The save calls these functions through the C library's entry points; calls
// inside the library itself (posix_fallocate's fallocate) are not seen, so
// both are wrapped. What is not wrapped here (mmap, copy_file_range, a raw
// syscall()) would show as a difference between the replayed log and the
// folders after the save, which the checker compares.

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h> // renameat2
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Nothing here is destroyed at the end: a thread the save left to close a
// file aside may still call in while the process exits.
pthread_mutex_t sperre = PTHREAD_MUTEX_INITIALIZER;
// Counted per thread, so a nested call skips the lock its own thread already holds. That lock is
// not recursive, and taking it twice would hang. The first call of another thread still sees 0 and
// waits its turn.
thread_local int tiefe = 0; // a call made from inside a wrapped one is not written down again
// Below 0 the log is off: Aufnahme tests this before anything else, and the wrappers then just
// pass their calls on.
int protokoll = -1;
int bytesDatei = -1;
// Where the next write's bytes will start in the bytes file. Changed only with the lock held, as
// is nummer.
std::uint64_t bytesGeschrieben = 0;
std::uint64_t nummer = 0;
// Null until anfangen() has run with both variables set. unterWurzel() follows it without a test,
// so it may be reached only from a call whose Aufnahme is on.
const std::vector<std::string>* wurzeln = nullptr;

// Goes to the kernel by syscall(), since write() would end up in the wrapper below. Short writes
// are carried on: if 4 of 10 bytes are taken, c moves on by 4 and the next round asks for the
// other 6. It may change errno, so callers save the real call's errno first.
void ganzSchreiben(int fd, const void* p, std::size_t n)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        const long r = ::syscall(SYS_write, fd, c, n);
        if (r < 0 && errno == EINTR)
            continue;
        // A result of 0 stops the process too; otherwise the loop would go round forever with n
        // unchanged.
        if (r <= 0)
            std::abort(); // a log with a gap would check the wrong save
        c += r;
        n -= static_cast<std::size_t>(r);
    }
}

// Reads the two variables, splits the folders and opens both log files. If either variable is
// absent, protokoll stays at -1 and the process runs without a log.
__attribute__((constructor)) void anfangen()
{
    // Before main(): no other thread yet.
    const char* ziel = std::getenv("STROMAUSFALL_PROTOKOLL"); // NOLINT(concurrency-mt-unsafe)
    const char* ordner = std::getenv("STROMAUSFALL_ORDNER");  // NOLINT(concurrency-mt-unsafe)
    if (!ziel || !ordner)
        return;
    auto* alle = new std::vector<std::string>; // kept to the end
    // Splits at ':'. With "/a::/b" the rounds give "/a", then an empty piece that is skipped, then
    // "/b"; without a further ':' the rest becomes empty and the loop ends.
    for (std::string rest = ordner; !rest.empty();) {
        const std::size_t schnitt = rest.find(':');
        // An empty root must not get in: it is a prefix of every path, so unterWurzel() would take
        // each absolute path for one below the folders.
        if (schnitt != 0)
            alle->push_back(rest.substr(0, schnitt));
        rest = schnitt == std::string::npos ? std::string() : rest.substr(schnitt + 1);
    }
    // Set before protokoll, because a protokoll of 0 or more is what lets the wrappers look at the
    // roots.
    wurzeln = alle;
    const std::string basis = ziel;
    // Opened by syscall() to stay clear of the openat wrapper. O_TRUNC empties the log of an
    // earlier run with the same name, and O_CLOEXEC keeps the descriptor out of programs the child
    // starts.
    protokoll = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, (basis + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    bytesDatei = static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, (basis + ".bytes").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (protokoll < 0 || bytesDatei < 0)
        std::abort();
}

// Finds the next definition of a symbol after this library in the search order, which is the C
// library's own function and not the wrapper of the same name. F must be the exact pointer type,
// since the cast checks nothing. Callers keep the result in a local static, so the lookup is done
// once per wrapper, on its first call.
template <class F>
F naechste(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    // Without the real function there is nothing to pass the call on to.
    if (!f)
        std::abort();
    return reinterpret_cast<F>(f);
}

// Held around one wrapped call: the lock, unless the log is off or the call
// comes from inside another.
class Aufnahme {
public:
    // an_ is settled before tiefe goes up. An outer call sees 0, takes the lock and leaves 1; a
    // call from inside it sees 1, so its an_ is false and it goes through unrecorded.
    Aufnahme() : an_(protokoll >= 0 && tiefe == 0)
    {
        ++tiefe;
        if (an_)
            pthread_mutex_lock(&sperre);
    }
    // Undoes just what the constructor did: tiefe goes down in both cases, but the lock is
    // released only by the object that took it.
    ~Aufnahme()
    {
        if (an_)
            pthread_mutex_unlock(&sperre);
        --tiefe;
    }
    // A copy would release the lock a second time.
    Aufnahme(const Aufnahme&) = delete;
    Aufnahme& operator=(const Aufnahme&) = delete;
    // True when this call is to be written down. A wrapper that gets false must pass the call on
    // and touch neither the log nor the roots.
    explicit operator bool() const { return an_; }

private:
    bool an_;
};

// The character after the root decides: for the root "/a/b" the paths "/a/b" and "/a/b/c" match,
// but "/a/bc" does not, as 'c' stands where '/' has to be. A path shorter than the root already
// fails the compare, so the index stays in range. The roots are compared as text and must have no
// '/' at their end.
bool unterWurzel(const std::string& pfad)
{
    for (const std::string& w : *wurzeln)
        if (pfad.compare(0, w.size(), w) == 0 && (pfad.size() == w.size() || pfad[w.size()] == '/'))
            return true;
    return false;
}

// The target of a symbolic link, or an empty string if it cannot be read. readlink() puts no zero
// byte at the end, so the string is built from the length it returns.
std::string verweisLesen(const std::string& pfad)
{
    char puffer[PATH_MAX];
    const ssize_t n = ::readlink(pfad.c_str(), puffer, sizeof puffer);
    return n > 0 ? std::string(puffer, static_cast<std::size_t>(n)) : std::string();
}

// The kernel keeps this link at the file's present path, so it stays right after a rename. A pipe
// or socket shows a text that does not start with '/', which therefore lies below no root; a
// closed descriptor gives an empty string.
std::string fdPfad(int fd) { return verweisLesen("/proc/self/fd/" + std::to_string(fd)); }

// An open file, as it is now.
struct Datei {
    // Once this is true, s has been filled by a successful fstat(); otherwise s must not be used.
    bool drin = false; // below one of the folders
    std::string pfad;  // "… (deleted)" for a file without a name
    struct stat s {};
};

// Names the file behind a descriptor by asking /proc and fstat(). Must run while the descriptor is
// open, which is why amFd() calls it before the real call.
Datei datei(int fd)
{
    Datei d;
    d.pfad = fdPfad(fd);
    // The ending is cut off for the test against the roots only; pfad keeps it. "/r/x (deleted)"
    // is tested as "/r/x" and written down in full, so the log still shows that the file had no
    // name.
    std::string ohne = d.pfad;
    const std::string geloescht = " (deleted)";
    if (ohne.size() > geloescht.size()
        && ohne.compare(ohne.size() - geloescht.size(), geloescht.size(), geloescht) == 0)
        ohne.resize(ohne.size() - geloescht.size());
    // The order saves work: fstat() is reached only for a path below a root, and if it fails the
    // file counts as outside.
    d.drin = !ohne.empty() && unterWurzel(ohne) && ::fstat(fd, &d.s) == 0;
    return d;
}

// A name in a folder, as it is now.
struct Eintrag {
    // True only if the folder could be examined too, so ordner is valid whenever this is.
    bool drin = false;
    std::string pfad; // the folder's real path and the name
    std::string name;
    struct stat ordner {};
    // Tells whether s holds anything. A symbolic link whose target is missing still counts as
    // there.
    bool da = false; // the name names something
    struct stat s {};
};

// Resolves the folder part of a path but leaves the last name alone, because rename, unlink and
// link act on the name and not on what a symbolic link there points to. In the folder "/r", "a/b/"
// becomes "/r/a/b/", then "/r/a/b"; the cut at index 4 gives the folder "/r/a" and the name "b".
// It has to run before the call to see what the name held.
Eintrag eintrag(int ordnerFd, const char* pfad)
{
    Eintrag e;
    // No name at all: the entry comes back with drin and da false, and the real call is left to
    // report the error.
    if (!pfad || !*pfad)
        return e;
    std::string p = pfad;
    // A relative path starts at the folder behind ordnerFd, or at the working folder for AT_FDCWD.
    // An absolute one ignores ordnerFd, as the *at() calls do.
    if (p[0] != '/')
        p = (ordnerFd == AT_FDCWD ? verweisLesen("/proc/self/cwd") : fdPfad(ordnerFd)) + '/' + p;
    // With a '/' left at the end, the cut below would give an empty name. The size test keeps "/"
    // itself from vanishing.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    // p starts with '/' by now, so rfind() finds one. An index of 0 means the name lies directly
    // in "/", where substr(0, 0) would give an empty folder.
    const std::size_t schnitt = p.rfind('/');
    const std::string oben = schnitt == 0 ? std::string("/") : p.substr(0, schnitt);
    e.name = p.substr(schnitt + 1);
    char echt[PATH_MAX];
    // Fails when the folder is missing or cannot be reached. drin stays false, so a call that
    // fails for this reason adds no entry to the log.
    if (!::realpath(oben.c_str(), echt))
        return e;
    const std::string o = echt;
    // For the folder "/" the prefix is dropped, or the path would begin with "//" and match no
    // root.
    e.pfad = (o == "/" ? std::string() : o) + '/' + e.name;
    // A root itself counts as inside, although its entry belongs to the folder above it, so
    // removing or renaming a root is seen as well.
    e.drin = unterWurzel(e.pfad) && ::stat(echt, &e.ordner) == 0;
    // lstat() looks at the name itself: for a symbolic link, s describes the link and not its
    // target.
    e.da = ::lstat(e.pfad.c_str(), &e.s) == 0;
    return e;
}

// 'a' stands for everything that is neither a regular file nor a folder, such as a symbolic link,
// a socket or a pipe.
char typ(const struct stat& s) { return S_ISREG(s.st_mode) ? 'f' : S_ISDIR(s.st_mode) ? 'd' : 'a'; }

// Device and inode number together identify a file whatever it is called: two hard links to one
// file give the same text, and a rename on the same file system does not change it.
std::string kennung(const struct stat& s)
{
    return std::to_string(static_cast<unsigned long long>(s.st_dev)) + ':'
           + std::to_string(static_cast<unsigned long long>(s.st_ino));
}

// One line of the log, collected in memory and written in one go by the destructor. It takes its
// number on creation, so it must be created and destroyed with the lock held. The functions here
// declare it after their Aufnahme, which makes it go first.
class Zeile {
public:
    // fehler should be 0 for a call that succeeded, since errno then says nothing; the callers see
    // to that.
    Zeile(const char* aufruf, long long ergebnis, int fehler)
    {
        text_ = std::to_string(nummer++) + ' ' + aufruf + ' ' + std::to_string(ergebnis) + ' ' + std::to_string(fehler);
    }
    Zeile(const Zeile&) = delete;
    Zeile& operator=(const Zeile&) = delete;
    // The newline is safe as the end of a line because feld() encodes any newline inside a value.
    ~Zeile()
    {
        text_ += '\n';
        ganzSchreiben(protokoll, text_.data(), text_.size());
    }

    // Encodes the value so that a reader can split the line at spaces and each field at its '='.
    // "a b=1%" becomes "a%20b%3d1%25". The key is written as it is and must not hold such
    // characters itself.
    void feld(const std::string& schluessel, const std::string& wert)
    {
        text_ += ' ' + schluessel + '=';
        static const char ziffern[] = "0123456789abcdef";
        for (const char c : wert) {
            // char may be signed, and a byte such as 0xc3 would then be negative and index outside
            // ziffern. As unsigned it gives 12 and 3, so "%c3".
            const auto u = static_cast<unsigned char>(c);
            if (u <= ' ' || u >= 0x7f || c == '%' || c == '=') {
                text_ += '%';
                text_ += ziffern[u >> 4];
                text_ += ziffern[u & 15];
            } else {
                text_ += c;
            }
        }
    }
    void zahl(const std::string& schluessel, long long wert) { feld(schluessel, std::to_string(wert)); }
    void datei(const Datei& d)
    {
        feld("datei", kennung(d.s));
        feld("typ", std::string(1, typ(d.s)));
        feld("pfad", d.pfad);
    }
    // vor is put before each key to keep two entries on one line apart, as the rename does with
    // "von_" and "nach_". Without a datei field the name was free, which is how a reader tells a
    // new name from a replaced one.
    void eintrag(const std::string& vor, const Eintrag& e)
    {
        feld(vor + "ordner", kennung(e.ordner));
        feld(vor + "name", e.name);
        feld(vor + "pfad", e.pfad);
        if (e.da) {
            feld(vor + "datei", kennung(e.s));
            feld(vor + "typ", std::string(1, typ(e.s)));
        }
    }
    // The mask keeps the permission bits with setuid, setgid and sticky and drops the file type.
    // The number is written in decimal: a regular file with mode 0644 gives modus=420.
    void rechte(const struct stat& s)
    {
        zahl("modus", s.st_mode & 07777);
        zahl("uid", s.st_uid);
        zahl("gid", s.st_gid);
    }
    // Bytes of a write: their place in the bytes file.
    void bytes(const void* p, std::size_t n)
    {
        // The start is noted before the counter moves. A first write of 5 bytes gets daten=0 and
        // the next one daten=5; the length stands in the field laenge.
        zahl("daten", static_cast<long long>(bytesGeschrieben));
        // The bytes go out before the line that points to them, as the line is written only when
        // the Zeile is destroyed.
        ganzSchreiben(bytesDatei, p, n);
        bytesGeschrieben += n;
    }

private:
    std::string text_;
};

// A call on an open file whose effect is told by `beschreiben` after it.
template <class Aufruf, class Beschreiben>
auto amFd(const char* name, int fd, Aufruf aufruf, Beschreiben beschreiben)
{
    Aufnahme a;
    if (!a)
        return aufruf();
    // Looked up before the call because close() would leave no descriptor to ask. The s in it is
    // therefore the state before the call.
    const Datei d = datei(fd);
    const auto ergebnis = aufruf();
    // Saved at once: looking things up and writing the log may change errno, and the program has
    // to see the value the real call left.
    const int fehler = errno;
    if (d.drin) {
        // The line is created only now that the result is known. The lock has been held since
        // before the call, so the numbers still follow the order of the calls.
        Zeile z(name, static_cast<long long>(ergebnis), ergebnis < 0 ? fehler : 0);
        z.datei(d);
        beschreiben(z, ergebnis);
    }
    errno = fehler;
    return ergebnis;
}

// A write of `n` bytes at `stelle` (-1: at the file's position) gathered from
// `teile`.
ssize_t schreibenAufzeichnen(const char* name, int fd, const iovec* teile, int anzahl, off_t stelle,
                             ssize_t (*aufruf)(void*), void* kontext)
{
    // All the write calls meet here. The real call comes as a plain function and a pointer to its
    // arguments, so one function serves the different signatures.
    Aufnahme a;
    if (!a)
        return aufruf(kontext);
    const Datei d = datei(fd);
    const ssize_t ergebnis = aufruf(kontext);
    const int fehler = errno;
    if (d.drin) {
        Zeile z(name, ergebnis, ergebnis < 0 ? fehler : 0);
        z.datei(d);
        // A write that failed or moved no bytes leaves a line without stelle, laenge and daten.
        if (ergebnis > 0) {
            // After the write the position is past its bytes, wherever
            // O_APPEND put them.
            const off_t anfang = stelle >= 0 ? stelle : ::lseek(fd, 0, SEEK_CUR) - ergebnis;
            // With a position of 150 after a write of 50 bytes this is 100. The lock is still
            // held, so no other recorded write can move the position between the call and the
            // lseek().
            z.zahl("stelle", anfang);
            z.zahl("laenge", ergebnis);
            // Copies just the bytes the call accepted, which may be fewer than were offered. With
            // parts of 4 and 6 bytes and a result of 7, the first gives min(4, 7) = 4 and the
            // second min(6, 3) = 3.
            std::string alle;
            for (int i = 0; i < anzahl && alle.size() < static_cast<std::size_t>(ergebnis); ++i)
                alle.append(static_cast<const char*>(teile[i].iov_base),
                            std::min(teile[i].iov_len, static_cast<std::size_t>(ergebnis) - alle.size()));
            z.bytes(alle.data(), alle.size());
        }
    }
    errno = fehler;
    return ergebnis;
}

// Whether the caller of open() passed a mode. O_TMPFILE contains the bit of O_DIRECTORY, so all of
// its bits have to be compared; a plain '&' would also be true for opening a folder.
bool mitModus(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// Opening changes the disk only if it can create, shorten or make a nameless file, so other opens
// pass without a line. Whether the file is new and whether it loses bytes has to be found out
// before the call; identity and rights are read from the new descriptor.
int oeffnenAufzeichnen(const char* name, int ordnerFd, const char* pfad, int flags, mode_t modus,
                       int (*aufruf)(int, const char*, int, mode_t))
{
    const bool namenlos = (flags & O_TMPFILE) == O_TMPFILE;
    Aufnahme a;
    if (!a || (!(flags & (O_CREAT | O_TRUNC)) && !namenlos))
        return aufruf(ordnerFd, pfad, flags, modus);
    struct stat vorher {};
    // Without AT_SYMLINK_NOFOLLOW, so that it looks at the file an ordinary open() through a
    // symbolic link would reach. For a nameless file pfad is the folder, which says nothing about
    // the file.
    const bool warDa = !namenlos && ::fstatat(ordnerFd, pfad, &vorher, 0) == 0;
    const int fd = aufruf(ordnerFd, pfad, flags, modus);
    const int fehler = errno;
    if (fd >= 0) {
        const Datei d = datei(fd);
        if (d.drin) {
            Zeile z(name, fd, 0);
            z.datei(d);
            z.zahl("namenlos", namenlos);
            // A nameless file is new in any case.
            z.zahl("neu", namenlos || !warDa);
            // 1 only if bytes were lost: O_TRUNC on a file that was missing or already empty gives
            // 0.
            z.zahl("kuerzen", (flags & O_TRUNC) != 0 && warDa && vorher.st_size > 0);
            // Read back from the file, so the mode is the one the umask left and not the one asked
            // for.
            z.rechte(d.s);
            // The entry is looked up by the file's real path and after the call, so eintrag_datei
            // is the new file itself and not what the name held before.
            if (!namenlos && !warDa)
                z.eintrag("eintrag_", eintrag(AT_FDCWD, d.pfad.c_str()));
        }
    } else {
        // There is no descriptor to ask after a failure, so the path is worked out from the
        // arguments, and the line holds nothing but that path and the error.
        const Eintrag e = eintrag(ordnerFd, pfad);
        if (e.drin) {
            Zeile z(name, fd, fehler);
            z.feld("pfad", e.pfad);
        }
    }
    errno = fehler;
    return fd;
}

// open() and its kin all go through openat(): the same call with the
// folder as AT_FDCWD.
int echtesOpenat(int o, const char* p, int f, mode_t m)
{
    // The type is written out with its "..." because openat() takes its mode as a variable
    // argument. Handing the mode on each time does no harm: openat() reads it only if the flags
    // call for it.
    static const auto weiter = naechste<int (*)(int, const char*, int, ...)>("openat");
    return weiter(o, p, f, m);
}

// Takes the mode from the argument list only when the flags promise one; reading an argument that
// was not passed is undefined behaviour.
mode_t modusVon(int flags, va_list& rest) { return mitModus(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0; }

// A change of a folder's entry, told after the call by `beschreiben`, which
// gets the entries as they were before.
template <class Aufruf, class Beschreiben>
int anEintraegen(const char* name, const std::vector<Eintrag>& vorher, Aufruf aufruf, Beschreiben beschreiben)
{
    // Takes no lock of its own: the caller must hold an Aufnahme and have gathered the entries
    // already.
    const int ergebnis = aufruf();
    const int fehler = errno;
    bool drin = false;
    // One entry inside is enough, so a rename into the folders or out of them is written down as
    // well.
    for (const Eintrag& e : vorher)
        drin = drin || e.drin;
    if (drin) {
        Zeile z(name, ergebnis, ergebnis < 0 ? fehler : 0);
        beschreiben(z);
    }
    errno = fehler;
    return ergebnis;
}

// The file that gets the new name is recorded by its identity (quelle), since its old name may lie
// outside the folders or not exist at all. Only the target's entry is looked up, because a link
// leaves the source's folder as it was.
int verknuepfen(const char* name, int vonFd, const char* von, int nachFd, const char* nach, int flags,
                int (*aufruf)(int, const char*, int, const char*, int))
{
    Aufnahme a;
    if (!a)
        return aufruf(vonFd, von, nachFd, nach, flags);
    struct stat quelle {};
    bool quelleDa = false;
    // With AT_EMPTY_PATH and an empty path the source is the descriptor itself, which is one way
    // to give a nameless file its name. Otherwise a symbolic link is followed only if
    // AT_SYMLINK_FOLLOW asks for it, as linkat() does.
    if ((flags & AT_EMPTY_PATH) && von && !*von)
        quelleDa = ::fstat(vonFd, &quelle) == 0;
    else if (von)
        quelleDa = ::fstatat(vonFd, von, &quelle, (flags & AT_SYMLINK_FOLLOW) ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    const Eintrag e = eintrag(nachFd, nach);
    return anEintraegen(
        name, {e}, [&] { return aufruf(vonFd, von, nachFd, nach, flags); },
        [&](Zeile& z) {
            if (quelleDa)
                z.feld("quelle", kennung(quelle));
            z.zahl("flags", flags);
            z.eintrag("", e);
        });
}

int umbenennen(const char* name, int vonFd, const char* von, int nachFd, const char* nach, unsigned flags,
               int (*aufruf)(int, const char*, int, const char*, unsigned))
{
    Aufnahme a;
    if (!a)
        return aufruf(vonFd, von, nachFd, nach, flags);
    // Both ends are read before the call. Afterwards the old name would usually be free, and the
    // file that nach replaced could no longer be found under its name.
    const Eintrag v = eintrag(vonFd, von);
    const Eintrag n = eintrag(nachFd, nach);
    return anEintraegen(
        name, {v, n}, [&] { return aufruf(vonFd, von, nachFd, nach, flags); },
        [&](Zeile& z) {
            z.zahl("flags", flags);
            // von_datei is the file that moves; nach_datei, if present, is what stood at the
            // target before.
            z.eintrag("von_", v);
            z.eintrag("nach_", n);
        });
}

// Serves unlink and rmdir alike; AT_REMOVEDIR in flags tells them apart.
int entfernen(const char* name, int ordnerFd, const char* pfad, int flags, int (*aufruf)(int, const char*, int))
{
    Aufnahme a;
    if (!a)
        return aufruf(ordnerFd, pfad, flags);
    // Read while the name still exists, since the file's identity cannot be found by that name
    // once it is gone.
    const Eintrag e = eintrag(ordnerFd, pfad);
    return anEintraegen(
        name, {e}, [&] { return aufruf(ordnerFd, pfad, flags); },
        [&](Zeile& z) {
            z.zahl("flags", flags);
            z.eintrag("", e);
        });
}

int ordnerMachen(const char* name, int ordnerFd, const char* pfad, mode_t modus,
                 int (*aufruf)(int, const char*, mode_t))
{
    Aufnahme a;
    if (!a)
        return aufruf(ordnerFd, pfad, modus);
    const Eintrag e = eintrag(ordnerFd, pfad);
    return anEintraegen(
        name, {e}, [&] { return aufruf(ordnerFd, pfad, modus); },
        [&](Zeile& z) {
            z.eintrag("", e);
            // The new folder is examined after the call, as its inode number and its mode after
            // the umask exist only then. If mkdir failed because the name was taken, neu describes
            // what was already there, so a reader has to look at the result first.
            struct stat neu {};
            if (::lstat(e.pfad.c_str(), &neu) == 0) {
                z.feld("neu", kennung(neu));
                z.rechte(neu);
            }
        });
}

// A change of a file's owner, mode or attributes, by a path or a folder and
// name: the state after it.
template <class Aufruf>
int metadatenAmPfad(const char* name, int ordnerFd, const char* pfad, bool folgen, Aufruf aufruf)
{
    // Whether a line is written depends on where the name lies; the datei in it is the file the
    // call worked on, which differs from the name's own inode if a symbolic link was followed.
    Aufnahme a;
    if (!a)
        return aufruf();
    const Eintrag e = eintrag(ordnerFd, pfad);
    return anEintraegen(name, {e}, aufruf, [&](Zeile& z) {
        struct stat s {};
        // folgen has to match what the wrapped function does with a symbolic link at the end of
        // the path, or the line would name the wrong one of link and target.
        const int art = folgen ? 0 : AT_SYMLINK_NOFOLLOW;
        if (::fstatat(ordnerFd, pfad, &s, art) == 0) {
            z.feld("datei", kennung(s));
            z.feld("typ", std::string(1, typ(s)));
            // Mode and owner as they are after the call. For the attribute calls this is all that
            // is noted: neither the attribute's name nor its value is in the line.
            z.rechte(s);
        }
        z.feld("pfad", e.pfad);
    });
}

template <class Aufruf>
int metadatenAmFd(const char* name, int fd, Aufruf aufruf)
{
    // amFd() names the file as it was before; the rights are read again here after the call. The
    // arguments would not do, as an id of -1 leaves the owner unchanged and a change of owner can
    // clear setuid bits.
    return amFd(name, fd, aufruf, [fd](Zeile& z, int) {
        struct stat s {};
        if (::fstat(fd, &s) == 0)
            z.rechte(s);
    });
}

} // namespace

// The wrappers, each named for the C library's function only by its symbol:
// the library's own declarations in its headers stay as they are.
int mitOpen(const char* pfad, int flags, ...) __asm__("open");
// The variants with 64 in their name are separate symbols of the C library, so a program built
// with large file support would pass by a wrapper for the plain name alone.
int mitOpen64(const char* pfad, int flags, ...) __asm__("open64");
int mitOpenat(int ordnerFd, const char* pfad, int flags, ...) __asm__("openat");
int mitOpenat64(int ordnerFd, const char* pfad, int flags, ...) __asm__("openat64");
// The GNU C library's headers turn open() without a mode into these checked entry points when
// _FORTIFY_SOURCE is on.
int mitOpenGeprueft(const char* pfad, int flags) __asm__("__open_2");
int mitOpen64Geprueft(const char* pfad, int flags) __asm__("__open64_2");
int mitOpenatGeprueft(int ordnerFd, const char* pfad, int flags) __asm__("__openat_2");
int mitOpenat64Geprueft(int ordnerFd, const char* pfad, int flags) __asm__("__openat64_2");
int mitCreat(const char* pfad, mode_t modus) __asm__("creat");
int mitCreat64(const char* pfad, mode_t modus) __asm__("creat64");
ssize_t mitWrite(int fd, const void* p, size_t n) __asm__("write");
ssize_t mitPwrite(int fd, const void* p, size_t n, off_t stelle) __asm__("pwrite");
ssize_t mitPwrite64(int fd, const void* p, size_t n, off64_t stelle) __asm__("pwrite64");
ssize_t mitWritev(int fd, const iovec* teile, int anzahl) __asm__("writev");
ssize_t mitPwritev(int fd, const iovec* teile, int anzahl, off_t stelle) __asm__("pwritev");
ssize_t mitPwritev64(int fd, const iovec* teile, int anzahl, off64_t stelle) __asm__("pwritev64");
ssize_t mitPwritev2(int fd, const iovec* teile, int anzahl, off_t stelle, int flags) __asm__("pwritev2");
ssize_t mitPwritev64v2(int fd, const iovec* teile, int anzahl, off64_t stelle, int flags) __asm__("pwritev64v2");
int mitFtruncate(int fd, off_t laenge) __asm__("ftruncate");
int mitFtruncate64(int fd, off64_t laenge) __asm__("ftruncate64");
int mitTruncate(const char* pfad, off_t laenge) __asm__("truncate");
int mitFallocate(int fd, int modus, off_t stelle, off_t laenge) __asm__("fallocate");
int mitFallocate64(int fd, int modus, off64_t stelle, off64_t laenge) __asm__("fallocate64");
int mitPosixFallocate(int fd, off_t stelle, off_t laenge) __asm__("posix_fallocate");
int mitPosixFallocate64(int fd, off64_t stelle, off64_t laenge) __asm__("posix_fallocate64");
int mitFsync(int fd) __asm__("fsync");
int mitFdatasync(int fd) __asm__("fdatasync");
int mitSyncfs(int fd) __asm__("syncfs");
void mitSync() __asm__("sync");
int mitSyncFileRange(int fd, off64_t stelle, off64_t laenge, unsigned int flags) __asm__("sync_file_range");
int mitLink(const char* von, const char* nach) __asm__("link");
int mitLinkat(int vonFd, const char* von, int nachFd, const char* nach, int flags) __asm__("linkat");
int mitRename(const char* von, const char* nach) __asm__("rename");
int mitRenameat(int vonFd, const char* von, int nachFd, const char* nach) __asm__("renameat");
int mitRenameat2(int vonFd, const char* von, int nachFd, const char* nach, unsigned int flags) __asm__("renameat2");
int mitUnlink(const char* pfad) __asm__("unlink");
int mitUnlinkat(int ordnerFd, const char* pfad, int flags) __asm__("unlinkat");
int mitRmdir(const char* pfad) __asm__("rmdir");
int mitMkdir(const char* pfad, mode_t modus) __asm__("mkdir");
int mitMkdirat(int ordnerFd, const char* pfad, mode_t modus) __asm__("mkdirat");
int mitFchmod(int fd, mode_t modus) __asm__("fchmod");
int mitFchown(int fd, uid_t uid, gid_t gid) __asm__("fchown");
int mitFsetxattr(int fd, const char* name, const void* wert, size_t n, int flags) __asm__("fsetxattr");
int mitFremovexattr(int fd, const char* name) __asm__("fremovexattr");
int mitChmod(const char* pfad, mode_t modus) __asm__("chmod");
int mitFchmodat(int ordnerFd, const char* pfad, mode_t modus, int flags) __asm__("fchmodat");
int mitChown(const char* pfad, uid_t uid, gid_t gid) __asm__("chown");
int mitLchown(const char* pfad, uid_t uid, gid_t gid) __asm__("lchown");
int mitFchownat(int ordnerFd, const char* pfad, uid_t uid, gid_t gid, int flags) __asm__("fchownat");
int mitSetxattr(const char* pfad, const char* name, const void* wert, size_t n, int flags) __asm__("setxattr");
int mitLsetxattr(const char* pfad, const char* name, const void* wert, size_t n, int flags) __asm__("lsetxattr");
int mitRemovexattr(const char* pfad, const char* name) __asm__("removexattr");
int mitLremovexattr(const char* pfad, const char* name) __asm__("lremovexattr");
int mitClose(int fd) __asm__("close");

int mitOpen(const char* pfad, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t modus = modusVon(flags, rest);
    va_end(rest);
    return oeffnenAufzeichnen("open", AT_FDCWD, pfad, flags, modus, echtesOpenat);
}

// Written down as "open", so a reader of the log need not know two names for the same call. The
// other 64 variants do likewise.
int mitOpen64(const char* pfad, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t modus = modusVon(flags, rest);
    va_end(rest);
    return oeffnenAufzeichnen("open", AT_FDCWD, pfad, flags, modus, echtesOpenat);
}

int mitOpenat(int ordnerFd, const char* pfad, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t modus = modusVon(flags, rest);
    va_end(rest);
    return oeffnenAufzeichnen("openat", ordnerFd, pfad, flags, modus, echtesOpenat);
}

int mitOpenat64(int ordnerFd, const char* pfad, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t modus = modusVon(flags, rest);
    va_end(rest);
    return oeffnenAufzeichnen("openat", ordnerFd, pfad, flags, modus, echtesOpenat);
}

// This entry point has no mode argument, so 0 is handed on.
int mitOpenGeprueft(const char* pfad, int flags)
{
    return oeffnenAufzeichnen("open", AT_FDCWD, pfad, flags, 0, echtesOpenat);
}
int mitOpen64Geprueft(const char* pfad, int flags)
{
    return oeffnenAufzeichnen("open", AT_FDCWD, pfad, flags, 0, echtesOpenat);
}
int mitOpenatGeprueft(int ordnerFd, const char* pfad, int flags)
{
    return oeffnenAufzeichnen("openat", ordnerFd, pfad, flags, 0, echtesOpenat);
}
int mitOpenat64Geprueft(int ordnerFd, const char* pfad, int flags)
{
    return oeffnenAufzeichnen("openat", ordnerFd, pfad, flags, 0, echtesOpenat);
}

// creat() is by definition open() with these three flags, so it needs no real function of its own.
int mitCreat(const char* pfad, mode_t modus)
{
    return oeffnenAufzeichnen("creat", AT_FDCWD, pfad, O_WRONLY | O_CREAT | O_TRUNC, modus, echtesOpenat);
}
int mitCreat64(const char* pfad, mode_t modus)
{
    return oeffnenAufzeichnen("creat", AT_FDCWD, pfad, O_WRONLY | O_CREAT | O_TRUNC, modus, echtesOpenat);
}

ssize_t mitWrite(int fd, const void* p, size_t n)
{
    // A static needs no capture, so the lambda below can use it and still turn into the plain
    // function pointer that schreibenAufzeichnen() takes.
    static const auto weiter = naechste<decltype(&write)>("write");
    // Carries the arguments through the void pointer. It lives on the stack, which is enough
    // because the call is over before this function returns.
    struct Kontext {
        int fd;
        const void* p;
        size_t n;
    } k{fd, p, n};
    // iovec has no const pointer; the buffer is only read from. The single part lets write() share
    // the copying code with writev().
    const iovec teil{const_cast<void*>(p), n};
    // The -1 makes the start come from the file's position after the write.
    return schreibenAufzeichnen(
        "write", fd, &teil, 1, -1,
        [](void* x) {
            auto* c = static_cast<Kontext*>(x);
            return weiter(c->fd, c->p, c->n);
        },
        &k);
}

// The offset comes from the caller and the file's position plays no part. A negative one makes
// pwrite() fail, so it cannot be mistaken for the -1 that means "at the position".
ssize_t mitPwrite(int fd, const void* p, size_t n, off_t stelle)
{
    static const auto weiter = naechste<decltype(&pwrite)>("pwrite");
    struct Kontext {
        int fd;
        const void* p;
        size_t n;
        off_t stelle;
    } k{fd, p, n, stelle};
    const iovec teil{const_cast<void*>(p), n};
    return schreibenAufzeichnen(
        "pwrite", fd, &teil, 1, stelle,
        [](void* x) {
            auto* c = static_cast<Kontext*>(x);
            return weiter(c->fd, c->p, c->n, c->stelle);
        },
        &k);
}

ssize_t mitPwrite64(int fd, const void* p, size_t n, off64_t stelle)
{
    static const auto weiter = naechste<decltype(&pwrite64)>("pwrite64");
    struct Kontext {
        int fd;
        const void* p;
        size_t n;
        off64_t stelle;
    } k{fd, p, n, stelle};
    const iovec teil{const_cast<void*>(p), n};
    return schreibenAufzeichnen(
        "pwrite", fd, &teil, 1, stelle,
        [](void* x) {
            auto* c = static_cast<Kontext*>(x);
            return weiter(c->fd, c->p, c->n, c->stelle);
        },
        &k);
}

// The caller's parts are handed on as they are and read again only after a write that succeeded,
// up to the number of bytes it took.
ssize_t mitWritev(int fd, const iovec* teile, int anzahl)
{
    static const auto weiter = naechste<decltype(&writev)>("writev");
    struct Kontext {
        int fd;
        const iovec* t;
        int n;
    } k{fd, teile, anzahl};
    return schreibenAufzeichnen(
        "writev", fd, teile, anzahl, -1,
        [](void* x) {
            auto* c = static_cast<Kontext*>(x);
            return weiter(c->fd, c->t, c->n);
        },
        &k);
}

ssize_t mitPwritev(int fd, const iovec* teile, int anzahl, off_t stelle)
{
    static const auto weiter = naechste<decltype(&pwritev)>("pwritev");
    struct Kontext {
        int fd;
        const iovec* t;
        int n;
        off_t stelle;
    } k{fd, teile, anzahl, stelle};
    return schreibenAufzeichnen(
        "pwritev", fd, teile, anzahl, stelle,
        [](void* x) {
            auto* c = static_cast<Kontext*>(x);
            return weiter(c->fd, c->t, c->n, c->stelle);
        },
        &k);
}

ssize_t mitPwritev64(int fd, const iovec* teile, int anzahl, off64_t stelle)
{
    static const auto weiter = naechste<decltype(&pwritev64)>("pwritev64");
    struct Kontext {
        int fd;
        const iovec* t;
        int n;
        off64_t stelle;
    } k{fd, teile, anzahl, stelle};
    return schreibenAufzeichnen(
        "pwritev", fd, teile, anzahl, stelle,
        [](void* x) {
            auto* c = static_cast<Kontext*>(x);
            return weiter(c->fd, c->t, c->n, c->stelle);
        },
        &k);
}

// Here an offset of -1 is allowed and means the file's position, which is just how
// schreibenAufzeichnen() understands it.
ssize_t mitPwritev2(int fd, const iovec* teile, int anzahl, off_t stelle, int flags)
{
    static const auto weiter = naechste<decltype(&pwritev2)>("pwritev2");
    struct Kontext {
        int fd;
        const iovec* t;
        int n;
        off_t stelle;
        int flags;
    } k{fd, teile, anzahl, stelle, flags};
    return schreibenAufzeichnen(
        "pwritev2", fd, teile, anzahl, stelle,
        [](void* x) {
            auto* c = static_cast<Kontext*>(x);
            return weiter(c->fd, c->t, c->n, c->stelle, c->flags);
        },
        &k);
}

ssize_t mitPwritev64v2(int fd, const iovec* teile, int anzahl, off64_t stelle, int flags)
{
    static const auto weiter = naechste<decltype(&pwritev64v2)>("pwritev64v2");
    struct Kontext {
        int fd;
        const iovec* t;
        int n;
        off64_t stelle;
        int flags;
    } k{fd, teile, anzahl, stelle, flags};
    return schreibenAufzeichnen(
        "pwritev2", fd, teile, anzahl, stelle,
        [](void* x) {
            auto* c = static_cast<Kontext*>(x);
            return weiter(c->fd, c->t, c->n, c->stelle, c->flags);
        },
        &k);
}

// laenge is the new length asked for; it may be larger than the old one, and the file then grows
// by zero bytes.
int mitFtruncate(int fd, off_t laenge)
{
    static const auto weiter = naechste<decltype(&ftruncate)>("ftruncate");
    return amFd(
        "ftruncate", fd, [&] { return weiter(fd, laenge); }, [&](Zeile& z, int) { z.zahl("laenge", laenge); });
}

int mitFtruncate64(int fd, off64_t laenge)
{
    static const auto weiter = naechste<decltype(&ftruncate64)>("ftruncate64");
    return amFd(
        "ftruncate", fd, [&] { return weiter(fd, laenge); }, [&](Zeile& z, int) { z.zahl("laenge", laenge); });
}

// Has a path instead of a descriptor, so it needs two lookups: eintrag() decides whether the name
// lies below the folders, and stat() follows symbolic links to the file that is really cut.
int mitTruncate(const char* pfad, off_t laenge)
{
    static const auto weiter = naechste<decltype(&truncate)>("truncate");
    Aufnahme a;
    if (!a)
        return weiter(pfad, laenge);
    const Eintrag e = eintrag(AT_FDCWD, pfad);
    struct stat s {};
    const bool da = ::stat(pfad, &s) == 0;
    return anEintraegen(
        "truncate", {e}, [&] { return weiter(pfad, laenge); },
        [&](Zeile& z) {
            // If there was no such file the call fails, and the line holds just the path and the
            // length.
            if (da) {
                z.feld("datei", kennung(s));
                z.feld("typ", std::string(1, typ(s)));
            }
            z.feld("pfad", e.pfad);
            z.zahl("laenge", laenge);
        });
}

int mitFallocate(int fd, int modus, off_t stelle, off_t laenge)
{
    static const auto weiter = naechste<decltype(&fallocate)>("fallocate");
    return amFd(
        "fallocate", fd, [&] { return weiter(fd, modus, stelle, laenge); },
        [&](Zeile& z, int) {
            // Here modus holds the flags of fallocate(), not the permission bits that rechte()
            // writes under the same key.
            z.zahl("modus", modus);
            z.zahl("stelle", stelle);
            z.zahl("laenge", laenge);
        });
}

int mitFallocate64(int fd, int modus, off64_t stelle, off64_t laenge)
{
    static const auto weiter = naechste<decltype(&fallocate64)>("fallocate64");
    return amFd(
        "fallocate", fd, [&] { return weiter(fd, modus, stelle, laenge); },
        [&](Zeile& z, int) {
            z.zahl("modus", modus);
            z.zahl("stelle", stelle);
            z.zahl("laenge", laenge);
        });
}

// Returns the error instead of setting errno: written down as -1 and it.
int mitPosixFallocate(int fd, off_t stelle, off_t laenge)
{
    // Looked up by its own name but written down as "fallocate" with modus 0, so a reader handles
    // one kind of call.
    static const auto weiter = naechste<decltype(&posix_fallocate)>("posix_fallocate");
    return amFd(
               "fallocate", fd,
               [&] {
                   // Translates to the convention amFd() expects. With ENOSPC, 28 on Linux, the
                   // lambda returns -28 and sets errno to 28; amFd() keeps that errno, and the
                   // test for < 0 outside turns it back into the 28 the caller is owed.
                   const int fehler = weiter(fd, stelle, laenge);
                   errno = fehler;
                   return fehler ? -fehler : 0;
               },
               [&](Zeile& z, int) {
                   z.zahl("modus", 0);
                   z.zahl("stelle", stelle);
                   z.zahl("laenge", laenge);
               }) < 0
               ? errno
               : 0;
}

int mitPosixFallocate64(int fd, off64_t stelle, off64_t laenge)
{
    static const auto weiter = naechste<decltype(&posix_fallocate64)>("posix_fallocate64");
    return amFd(
               "fallocate", fd,
               [&] {
                   const int fehler = weiter(fd, stelle, laenge);
                   errno = fehler;
                   return fehler ? -fehler : 0;
               },
               [&](Zeile& z, int) {
                   z.zahl("modus", 0);
                   z.zahl("stelle", stelle);
                   z.zahl("laenge", laenge);
               }) < 0
               ? errno
               : 0;
}

// Runs under the lock, so recorded writes with a lower number had returned before the sync began,
// and none can start until it ends. The line needs no fields beyond the file.
int mitFsync(int fd)
{
    static const auto weiter = naechste<decltype(&fsync)>("fsync");
    return amFd(
        "fsync", fd, [&] { return weiter(fd); }, [](Zeile&, int) {});
}

// Keeps its own name in the log, because fdatasync() promises less than fsync() about a file's
// metadata.
int mitFdatasync(int fd)
{
    static const auto weiter = naechste<decltype(&fdatasync)>("fdatasync");
    return amFd(
        "fdatasync", fd, [&] { return weiter(fd); }, [](Zeile&, int) {});
}

// The descriptor only picks the file system; the device number in the field datei tells which one
// it was.
int mitSyncfs(int fd)
{
    static const auto weiter = naechste<decltype(&syncfs)>("syncfs");
    return amFd(
        "syncfs", fd, [&] { return weiter(fd); }, [](Zeile&, int) {});
}

// Has neither a file nor a result, so the line is written whenever the log is on, with 0 for both
// numbers and no fields.
void mitSync()
{
    static const auto weiter = naechste<decltype(&sync)>("sync");
    Aufnahme a;
    weiter();
    if (a) {
        const Zeile z("sync", 0, 0);
    }
}

// Starts or waits for writing back; makes nothing durable (the file's size
// and the blocks' places are not written).
int mitSyncFileRange(int fd, off64_t stelle, off64_t laenge, unsigned int flags)
{
    static const auto weiter = naechste<decltype(&sync_file_range)>("sync_file_range");
    return amFd(
        "sync_file_range", fd, [&] { return weiter(fd, stelle, laenge, flags); },
        [&](Zeile& z, int) {
            z.zahl("stelle", stelle);
            z.zahl("laenge", laenge);
            z.zahl("flags", flags);
        });
}

// Goes through linkat() with flags 0, which on Linux does the same as link(), so verknuepfen()
// needs only one type of function.
int mitLink(const char* von, const char* nach)
{
    static const auto weiter = naechste<decltype(&linkat)>("linkat");
    return verknuepfen("link", AT_FDCWD, von, AT_FDCWD, nach, 0, weiter);
}

int mitLinkat(int vonFd, const char* von, int nachFd, const char* nach, int flags)
{
    static const auto weiter = naechste<decltype(&linkat)>("linkat");
    return verknuepfen("linkat", vonFd, von, nachFd, nach, flags, weiter);
}

// renameat2() with flags 0 behaves like rename(); the three rename wrappers can thus share
// umbenennen().
int mitRename(const char* von, const char* nach)
{
    static const auto weiter = naechste<decltype(&renameat2)>("renameat2");
    return umbenennen("rename", AT_FDCWD, von, AT_FDCWD, nach, 0, weiter);
}

int mitRenameat(int vonFd, const char* von, int nachFd, const char* nach)
{
    static const auto weiter = naechste<decltype(&renameat2)>("renameat2");
    return umbenennen("renameat", vonFd, von, nachFd, nach, 0, weiter);
}

// The flags matter to a reader: with RENAME_EXCHANGE both names go on existing, and with
// RENAME_NOREPLACE a taken target makes the call fail.
int mitRenameat2(int vonFd, const char* von, int nachFd, const char* nach, unsigned int flags)
{
    static const auto weiter = naechste<decltype(&renameat2)>("renameat2");
    return umbenennen("renameat2", vonFd, von, nachFd, nach, flags, weiter);
}

int mitUnlink(const char* pfad)
{
    static const auto weiter = naechste<decltype(&unlinkat)>("unlinkat");
    return entfernen("unlink", AT_FDCWD, pfad, 0, weiter);
}

int mitUnlinkat(int ordnerFd, const char* pfad, int flags)
{
    static const auto weiter = naechste<decltype(&unlinkat)>("unlinkat");
    return entfernen("unlinkat", ordnerFd, pfad, flags, weiter);
}

// AT_REMOVEDIR makes unlinkat() act as rmdir(), and it shows up in the field flags as well.
int mitRmdir(const char* pfad)
{
    static const auto weiter = naechste<decltype(&unlinkat)>("unlinkat");
    return entfernen("rmdir", AT_FDCWD, pfad, AT_REMOVEDIR, weiter);
}

int mitMkdir(const char* pfad, mode_t modus)
{
    static const auto weiter = naechste<decltype(&mkdirat)>("mkdirat");
    return ordnerMachen("mkdir", AT_FDCWD, pfad, modus, weiter);
}

int mitMkdirat(int ordnerFd, const char* pfad, mode_t modus)
{
    static const auto weiter = naechste<decltype(&mkdirat)>("mkdirat");
    return ordnerMachen("mkdirat", ordnerFd, pfad, modus, weiter);
}

int mitFchmod(int fd, mode_t modus)
{
    static const auto weiter = naechste<decltype(&fchmod)>("fchmod");
    return metadatenAmFd("fchmod", fd, [&] { return weiter(fd, modus); });
}

int mitFchown(int fd, uid_t uid, gid_t gid)
{
    static const auto weiter = naechste<decltype(&fchown)>("fchown");
    return metadatenAmFd("fchown", fd, [&] { return weiter(fd, uid, gid); });
}

int mitFsetxattr(int fd, const char* name, const void* wert, size_t n, int flags)
{
    static const auto weiter = naechste<decltype(&fsetxattr)>("fsetxattr");
    return metadatenAmFd("fsetxattr", fd, [&] { return weiter(fd, name, wert, n, flags); });
}

int mitFremovexattr(int fd, const char* name)
{
    static const auto weiter = naechste<decltype(&fremovexattr)>("fremovexattr");
    return metadatenAmFd("fremovexattr", fd, [&] { return weiter(fd, name); });
}

// chmod() follows a symbolic link, so the rights noted are the target's; hence true.
int mitChmod(const char* pfad, mode_t modus)
{
    static const auto weiter = naechste<decltype(&chmod)>("chmod");
    return metadatenAmPfad("chmod", AT_FDCWD, pfad, true, [&] { return weiter(pfad, modus); });
}

// Follows unless the flags say otherwise, and the state is read back the same way.
int mitFchmodat(int ordnerFd, const char* pfad, mode_t modus, int flags)
{
    static const auto weiter = naechste<decltype(&fchmodat)>("fchmodat");
    return metadatenAmPfad("fchmodat", ordnerFd, pfad, !(flags & AT_SYMLINK_NOFOLLOW),
                           [&] { return weiter(ordnerFd, pfad, modus, flags); });
}

int mitChown(const char* pfad, uid_t uid, gid_t gid)
{
    static const auto weiter = naechste<decltype(&chown)>("chown");
    return metadatenAmPfad("chown", AT_FDCWD, pfad, true, [&] { return weiter(pfad, uid, gid); });
}

// Changes the link itself, so the state must be read without following it.
int mitLchown(const char* pfad, uid_t uid, gid_t gid)
{
    static const auto weiter = naechste<decltype(&lchown)>("lchown");
    return metadatenAmPfad("lchown", AT_FDCWD, pfad, false, [&] { return weiter(pfad, uid, gid); });
}

int mitFchownat(int ordnerFd, const char* pfad, uid_t uid, gid_t gid, int flags)
{
    static const auto weiter = naechste<decltype(&fchownat)>("fchownat");
    return metadatenAmPfad("fchownat", ordnerFd, pfad, !(flags & AT_SYMLINK_NOFOLLOW),
                           [&] { return weiter(ordnerFd, pfad, uid, gid, flags); });
}

// setxattr() and removexattr() follow a symbolic link; their forms with an l work on the link,
// which is why those pass false.
int mitSetxattr(const char* pfad, const char* name, const void* wert, size_t n, int flags)
{
    static const auto weiter = naechste<decltype(&setxattr)>("setxattr");
    return metadatenAmPfad("setxattr", AT_FDCWD, pfad, true, [&] { return weiter(pfad, name, wert, n, flags); });
}

int mitLsetxattr(const char* pfad, const char* name, const void* wert, size_t n, int flags)
{
    static const auto weiter = naechste<decltype(&lsetxattr)>("lsetxattr");
    return metadatenAmPfad("lsetxattr", AT_FDCWD, pfad, false, [&] { return weiter(pfad, name, wert, n, flags); });
}

int mitRemovexattr(const char* pfad, const char* name)
{
    static const auto weiter = naechste<decltype(&removexattr)>("removexattr");
    return metadatenAmPfad("removexattr", AT_FDCWD, pfad, true, [&] { return weiter(pfad, name); });
}

int mitLremovexattr(const char* pfad, const char* name)
{
    static const auto weiter = naechste<decltype(&lremovexattr)>("lremovexattr");
    return metadatenAmPfad("lremovexattr", AT_FDCWD, pfad, false, [&] { return weiter(pfad, name); });
}

// amFd() has named the file before the descriptor goes. While the lock is held no other recorded
// open can be given the freed number, so the line belongs to the right file.
int mitClose(int fd)
{
    static const auto weiter = naechste<decltype(&close)>("close");
    return amFd(
        "close", fd, [&] { return weiter(fd); }, [](Zeile&, int) {});
}
