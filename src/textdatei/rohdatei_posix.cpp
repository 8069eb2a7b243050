// SPDX-License-Identifier: GPL-3.0-or-later
// The save's calls into Linux: POSIX's, and Linux's own where POSIX has
// none (nameless files in a folder, the path of an open file, syncing a
// part of a file, mount ids).
#include "textdatei/rohdatei.h"
#include "textmodell/parallel.h"
#include "textmodell/unterbrochen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace textdatei {

using textmodell::nichtUnterbrochen;

namespace {

int fd(std::intptr_t griff) { return static_cast<int>(griff); }

QByteArray eigenerPfad(int f) { return "/proc/self/fd/" + QByteArray::number(f); }

// Gives the nameless file `f` the name `als` in the folder `ordner`:
// through /proc, which needs no privilege (AT_EMPTY_PATH needs
// CAP_DAC_READ_SEARCH), or without it where there is no /proc.
int namenGeben(int f, int ordner, const char* als)
{
    const int ok = ::linkat(AT_FDCWD, eigenerPfad(f).constData(), ordner, als, AT_SYMLINK_FOLLOW);
    if (ok != 0 && errno == ENOENT)
        return ::linkat(f, "", ordner, als, AT_EMPTY_PATH);
    return ok;
}

// What errno says of a new file that could not be made.
Anlage anlageFehlgeschlagen()
{
    if (errno == EEXIST)
        return Anlage::NameVergeben;
    if (errno == EACCES || errno == EPERM || errno == EROFS)
        return Anlage::KeinNeuerEintrag;
    return Anlage::Fehlgeschlagen;
}

// Whether a sync's result lets the bytes count as on the disk: only errors
// that say they did not reach it count (a FIFO or a character device
// cannot sync: EINVAL).
bool gesichert(int ergebnis) noexcept { return ergebnis == 0 || (errno != EIO && errno != ENOSPC && errno != EDQUOT); }

// Sets the size of `f` to `n` bytes.
bool laengeSetzen(int f, std::uint64_t n) noexcept
{
    return nichtUnterbrochen([&] { return ::ftruncate(f, static_cast<off_t>(n)); }) == 0;
}

bool blockierend(int f)
{
    const int merkmale = ::fcntl(f, F_GETFL);
    return merkmale >= 0 && ::fcntl(f, F_SETFL, merkmale & ~O_NONBLOCK) == 0;
}

Kennung kennungVon(const struct stat& s)
{
    return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
}

// The names of the extended attributes of `f` that this process may read,
// one after the other, each ended by a 0; false when they cannot be read.
bool attributnamen(int f, std::vector<char>& namen)
{
    for (;;) {
        const ssize_t n = ::flistxattr(f, nullptr, 0);
        if (n < 0) {
            namen.clear();
            return errno == ENOTSUP; // a file system without them
        }
        namen.resize(static_cast<std::size_t>(n));
        const ssize_t m = ::flistxattr(f, namen.data(), namen.size());
        if (m >= 0) {
            namen.resize(static_cast<std::size_t>(m));
            return true;
        }
        if (errno != ERANGE) // ERANGE: one was added meanwhile
            return false;
    }
}

// The value of the attribute `name` of `f`; false when it has none or it
// cannot be read (errno says which).
bool wertVon(int f, const char* name, std::vector<char>& wert)
{
    for (;;) {
        const ssize_t n = ::fgetxattr(f, name, nullptr, 0);
        if (n < 0)
            return false;
        wert.resize(static_cast<std::size_t>(n));
        const ssize_t m = ::fgetxattr(f, name, wert.data(), wert.size());
        if (m >= 0) {
            wert.resize(static_cast<std::size_t>(m));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

bool enthaelt(const std::vector<char>& namen, const char* name)
{
    for (std::size_t i = 0; i < namen.size(); i += std::strlen(namen.data() + i) + 1)
        if (std::strcmp(namen.data() + i, name) == 0)
            return true;
    return false;
}

// Takes from the new file every attribute the old one has not: what the
// folder gave it (a default ACL becomes its access ACL). False when one
// cannot be taken.
bool fremdeAttributeEntfernen(int neu, const std::vector<char>& alteNamen)
{
    std::vector<char> namen;
    if (!attributnamen(neu, namen))
        return false;
    for (std::size_t i = 0; i < namen.size(); i += std::strlen(namen.data() + i) + 1) {
        const char* name = namen.data() + i;
        if (!enthaelt(alteNamen, name) && ::fremovexattr(neu, name) != 0 && errno != ENODATA)
            return false;
    }
    return true;
}

// Every extended attribute of the old file onto the new one. False when
// one cannot be read or set (unless the new file has it already, as a
// label the system gave it).
bool attributeUebertragen(int neu, int alt, const std::vector<char>& namen)
{
    std::vector<char> wert, da;
    for (std::size_t i = 0; i < namen.size(); i += std::strlen(namen.data() + i) + 1) {
        const char* name = namen.data() + i;
        if (!wertVon(alt, name, wert)) {
            if (errno == ENODATA) // removed meanwhile
                continue;
            return false;
        }
        if (::fsetxattr(neu, name, wert.data(), wert.size(), 0) == 0)
            continue;
        if (!wertVon(neu, name, da) || da != wert)
            return false;
    }
    return true;
}

// Which mount a file is reached through; false when the system cannot
// tell.
bool einhaengung(int f, std::uint64_t& id)
{
    struct statx s {};
    if (::statx(f, "", AT_EMPTY_PATH, STATX_MNT_ID, &s) != 0 || !(s.stx_mask & STATX_MNT_ID))
        return false;
    id = s.stx_mnt_id;
    return true;
}

// A write into a FIFO whose reader has gone fails with EPIPE and sends
// SIGPIPE, which would end the program: it is held back on this thread and
// taken, unless one was waiting already.
ssize_t ohneSigpipe(int f, const char* p, std::size_t n)
{
    sigset_t pipe, vorher, wartend;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &vorher);
    sigpending(&wartend);
    const bool schonDa = sigismember(&wartend, SIGPIPE) == 1;
    const ssize_t geschrieben = nichtUnterbrochen([&] { return ::write(f, p, n); });
    if (geschrieben < 0 && errno == EPIPE && !schonDa) {
        const int fehler = errno;
        const timespec sofort{};
        while (sigtimedwait(&pipe, nullptr, &sofort) < 0 && errno == EINTR) {
        }
        errno = fehler;
    }
    pthread_sigmask(SIG_SETMASK, &vorher, nullptr);
    return geschrieben;
}

// Puts the entries of a folder on the disk, as sichern() does a file's
// bytes: through `ordner`, a descriptor of it, or, where that is a path
// only (-1 too), through `darin`, any descriptor of a file or folder on the
// same file system. A folder that may be entered but not read cannot be
// opened for reading, and fsync() on a path-only descriptor fails with
// EBADF; syncfs() on another file there writes back every changed inode of
// the file system, the folder's among them, and commits its journal: more
// than the folder, but nothing less. A file system that cannot sync a
// folder (EINVAL) has nothing more to do; any other failure is one.
bool eintraegeSichern(int ordner, bool nurPfad, int darin) noexcept
{
    if (!nurPfad && ordner >= 0)
        return ::fsync(ordner) == 0 || errno == EINVAL;
    return darin >= 0 && ::syncfs(darin) == 0;
}

// The same for the folder `ordner` by its path.
bool ordnerSichern(const QByteArray& ordner, int darin) noexcept
{
    const int d = nichtUnterbrochen([&] { return ::open(ordner.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (d < 0)
        return errno == EACCES && eintraegeSichern(-1, true, darin);
    const bool ok = eintraegeSichern(d, false, -1);
    ::close(d);
    return ok;
}

QByteArray ordnerVon(const QString& pfad) { return QFile::encodeName(QFileInfo(pfad).absolutePath()); }

// The folder that holds `pfad`, or would hold it: the nearest that exists.
QByteArray vorhanden(QByteArray pfad)
{
    struct stat s {};
    while (pfad.size() > 1 && ::stat(pfad.constData(), &s) != 0) {
        const qsizetype schnitt = pfad.lastIndexOf('/');
        pfad.truncate(std::max<qsizetype>(schnitt, 1));
    }
    return pfad;
}

// A folder and those above it, each made only for this user if missing,
// and its name put on the disk in the folder above before anything is put
// in it: a backup synced into a folder whose own name a power loss takes
// would be lost with it. Where that fails, the folders it made go again.
bool ordnerMachen(const QByteArray& ordner)
{
    std::vector<QByteArray> gemacht;
    const auto aufgeben = [&] {
        for (; !gemacht.empty(); gemacht.pop_back())
            ::rmdir(gemacht.back().constData());
        return false;
    };
    for (qsizetype ende = 1; ende <= ordner.size(); ++ende) {
        if (ende < ordner.size() && ordner[ende] != '/')
            continue;
        const QByteArray teil = ordner.left(ende);
        if (::mkdir(teil.constData(), 0700) != 0) {
            if (errno != EEXIST)
                return aufgeben();
            continue;
        }
        gemacht.push_back(teil);
        // The folder just made is this user's and may be read, whatever
        // the one above allows.
        const int neu = nichtUnterbrochen([&] { return ::open(teil.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        const bool gesichert = neu >= 0 && ordnerSichern(ordnerVon(QFile::decodeName(teil)), neu);
        if (neu >= 0)
            ::close(neu);
        if (!gesichert)
            return aufgeben();
    }
    struct stat s {};
    return (::stat(ordner.constData(), &s) == 0 && S_ISDIR(s.st_mode)) || aufgeben();
}

} // namespace

void Rohdatei::schliessen() noexcept
{
    if (griff_ != -1)
        ::close(fd(griff_));
    griff_ = -1;
}

Rohdatei Rohdatei::zweiter() const noexcept
{
    Rohdatei d;
    d.griff_ = offen() ? ::fcntl(fd(griff_), F_DUPFD_CLOEXEC, 0) : -1;
    d.benannt_ = benannt_;
    return d;
}

Rohdatei Rohdatei::oeffnen(const QString& pfad, const Warten&)
{
    Rohdatei d;
    const QByteArray name = QFile::encodeName(pfad);
    d.griff_ = nichtUnterbrochen([&] { return ::open(name.constData(), O_RDWR | O_CLOEXEC); });
    return d;
}

bool Rohdatei::groesse(std::uint64_t& n) const noexcept
{
    struct stat s {};
    if (::fstat(fd(griff_), &s) != 0)
        return false;
    n = static_cast<std::uint64_t>(s.st_size);
    return true;
}

bool Rohdatei::reservieren(std::uint64_t n) noexcept
{
    if (n == 0)
        return true;
    const int fehler = textmodell::reserviert(fd(griff_), static_cast<off_t>(n));
    if (fehler == 0)
        return true;
    if (fehler != EOPNOTSUPP && fehler != EINVAL && fehler != ENODEV)
        return false;
    std::uint64_t jetzt = 0;
    return groesse(jetzt) && (jetzt >= n || laengeSetzen(fd(griff_), n));
}

bool Rohdatei::kuerzen(std::uint64_t n) noexcept { return laengeSetzen(fd(griff_), n); }

std::int64_t Rohdatei::einmalLesen(std::uint64_t stelle, char* p, std::size_t n) noexcept
{
    return nichtUnterbrochen([&] { return ::pread(fd(griff_), p, n, static_cast<off_t>(stelle)); });
}

std::int64_t Rohdatei::einmalSchreiben(std::uint64_t stelle, const char* p, std::size_t n) noexcept
{
    return nichtUnterbrochen([&] { return ::pwrite(fd(griff_), p, n, static_cast<off_t>(stelle)); });
}

bool Rohdatei::sichern() noexcept { return gesichert(::fsync(fd(griff_))); }

bool Rohdatei::anstossen(std::uint64_t von, std::uint64_t bis) noexcept
{
    return gesichert(
        ::sync_file_range(fd(griff_), static_cast<off_t>(von), static_cast<off_t>(bis - von), SYNC_FILE_RANGE_WRITE));
}

bool Rohdatei::abwarten(std::uint64_t von, std::uint64_t bis) noexcept
{
    // A write to the disk that failed is reported here and by no later
    // sync: its pages must stay then, since read again they would be what
    // the disk held before.
    if (!gesichert(::sync_file_range(fd(griff_), static_cast<off_t>(von), static_cast<off_t>(bis - von),
                                     SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)))
        return false;
    // On the disk now, the pages need not stay: gigabytes of them in the
    // page cache would push out the code the program runs on.
    ::posix_fadvise(fd(griff_), static_cast<off_t>(von), static_cast<off_t>(bis - von), POSIX_FADV_DONTNEED);
    return true;
}

Rohdatei Rohdatei::zielOeffnen(const QString& pfad, Art& art)
{
    Rohdatei d;
    // Without O_NONBLOCK a FIFO would wait here for a reader; without
    // O_NOCTTY a terminal could become ours. A folder fails with EISDIR, a
    // socket with ENXIO, as does a FIFO nobody reads.
    const QByteArray name = QFile::encodeName(pfad);
    d.griff_ =
        nichtUnterbrochen([&] { return ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (!d.offen()) {
        art = errno == ENOENT ? Art::Fehlt : Art::Unbrauchbar;
        return d;
    }
    struct stat s {};
    const bool bekannt = ::fstat(fd(d.griff_), &s) == 0;
    if (bekannt && S_ISREG(s.st_mode) && blockierend(fd(d.griff_)))
        art = Art::Datei;
    else if (bekannt && (S_ISFIFO(s.st_mode) || S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode)))
        art = Art::Geraet; // stays non-blocking: durchschreiben() waits for room
    else
        art = Art::Unbrauchbar;
    if (art == Art::Unbrauchbar)
        d.schliessen();
    return d;
}

bool Rohdatei::kennung(Kennung& k) const noexcept
{
    struct stat s {};
    if (::fstat(fd(griff_), &s) != 0)
        return false;
    k = kennungVon(s);
    return true;
}

std::uint64_t Rohdatei::namen() const noexcept
{
    struct stat s {};
    return ::fstat(fd(griff_), &s) == 0 ? static_cast<std::uint64_t>(s.st_nlink) : 0;
}

QString Rohdatei::echterPfad() const
{
    std::string pfad(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink(eigenerPfad(fd(griff_)).constData(), pfad.data(), pfad.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < pfad.size()) {
            pfad.resize(static_cast<std::size_t>(n));
            break;
        }
        pfad.resize(pfad.size() * 2);
    }
    // A file without a name any more is "… (deleted)"; one outside this
    // process's root has no path that starts at it.
    if (pfad.empty() || pfad.front() != '/' || namen() == 0)
        return {};
    return QFile::decodeName(QByteArray::fromStdString(pfad));
}

QString Rohdatei::lesbar(const QString& echt) { return echt; }

Rohdatei Rohdatei::nochmal(const Warten&) const
{
    Rohdatei d;
    const QByteArray eigener = eigenerPfad(fd(griff_));
    d.griff_ = nichtUnterbrochen([&] { return ::open(eigener.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC); });
    return d;
}

bool Rohdatei::uebernehmen(const Rohdatei& alt) noexcept
{
    const int neu = fd(griff_);
    struct stat a {
    }, n{};
    if (::fstat(fd(alt.griff_), &a) != 0 || ::fstat(neu, &n) != 0)
        return false;
    // Only what differs: a user may give a file to a group of theirs, but
    // to no other owner.
    if (a.st_uid != n.st_uid || a.st_gid != n.st_gid) {
        if (::fchown(neu, a.st_uid == n.st_uid ? static_cast<uid_t>(-1) : a.st_uid,
                     a.st_gid == n.st_gid ? static_cast<gid_t>(-1) : a.st_gid)
            != 0)
            return false;
    }
    std::vector<char> namen;
    // The mode after the owner, whose change clears the set-id bits, and
    // after an ACL the folder gave is gone; before the old ACL, which sets
    // the group bits as its mask.
    return attributnamen(fd(alt.griff_), namen) && fremdeAttributeEntfernen(neu, namen)
           && ::fchmod(neu, a.st_mode & 07777) == 0 && attributeUebertragen(neu, fd(alt.griff_), namen);
}

Rohdatei::Durchgang Rohdatei::durchschreiben(const char* p, std::size_t& n) noexcept
{
    const ssize_t geschrieben = ohneSigpipe(fd(griff_), p, n);
    if (geschrieben > 0) {
        n = static_cast<std::size_t>(geschrieben);
        return Durchgang::Geschrieben;
    }
    n = 0;
    return geschrieben < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Durchgang::Voll : Durchgang::Fehler;
}

void Rohdatei::aufPlatzWarten(std::chrono::milliseconds dauer) noexcept
{
    pollfd warten{fd(griff_), POLLOUT, 0};
    ::poll(&warten, 1, static_cast<int>(dauer.count()));
}

Ordner::~Ordner()
{
    if (griff_ != -1)
        ::close(fd(griff_));
}

Ordner Ordner::oeffnen(const QString& pfad)
{
    Ordner o;
    const QByteArray p = QFile::encodeName(pfad);
    // Read, so that it can be synced; a folder that may be entered but not
    // read only for its names (and synced through the new file).
    o.griff_ = nichtUnterbrochen([&] { return ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (o.griff_ == -1 && errno == EACCES) {
        o.griff_ = nichtUnterbrochen([&] { return ::open(p.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        o.nurPfad_ = true;
    }
    if (o.griff_ != -1)
        o.pfad_ = pfad;
    return o;
}

bool Ordner::offen() const noexcept { return griff_ != -1; }

Ordner::Eintrag Ordner::eintrag(const QString& name, Kennung& k) const
{
    struct stat s {};
    if (::fstatat(fd(griff_), QFile::encodeName(name).constData(), &s, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Eintrag::Fehlt : Eintrag::Anderes;
    k = kennungVon(s);
    if (S_ISLNK(s.st_mode))
        return Eintrag::Verweis;
    return S_ISREG(s.st_mode) ? Eintrag::Datei : Eintrag::Anderes;
}

Ordner::Verweisziel Ordner::durchVerweisAnlegen(const QString& name, Rohdatei& d) const
{
    d.schliessen();
    const QByteArray n = QFile::encodeName(name);
    d.griff_ = nichtUnterbrochen([&] {
        return ::openat(fd(griff_), n.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    });
    if (!d.offen())
        return Verweisziel::Verweigert;
    // Without O_EXCL, which never follows a link, the file may have come
    // meanwhile from elsewhere: only an empty file of this user with one
    // name is taken for the one just made.
    struct stat s {};
    if (::fstat(fd(d.griff_), &s) == 0 && S_ISREG(s.st_mode) && s.st_size == 0 && s.st_nlink == 1
        && s.st_uid == ::geteuid() && blockierend(fd(d.griff_)))
        return Verweisziel::Angelegt;
    d.schliessen();
    return Verweisziel::Vorhanden;
}

void Ordner::entfernen(const QString& name, const Kennung& k) const noexcept
{
    Kennung jetzt;
    if (eintrag(name, jetzt) == Eintrag::Datei && jetzt == k)
        ::unlinkat(fd(griff_), QFile::encodeName(name).constData(), 0);
}

bool Ordner::ersetzbar(const QString&, const Rohdatei& datei) const
{
    // A file mounted over another (a bind mount, as a container's
    // /etc/hosts) cannot be renamed over: EBUSY.
    std::uint64_t hier = 0, dort = 0;
    return !einhaengung(fd(griff_), hier) || !einhaengung(fd(datei.griff_), dort) || hier == dort;
}

Rohdatei Ordner::zumUeberschreiben(const QString& name, const Kennung& k, const Warten&) const
{
    Rohdatei d;
    const QByteArray n = QFile::encodeName(name);
    d.griff_ = nichtUnterbrochen(
        [&] { return ::openat(fd(griff_), n.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    struct stat s {};
    if (d.offen()
        && (::fstat(fd(d.griff_), &s) != 0 || !S_ISREG(s.st_mode) || !(kennungVon(s) == k)
            || !blockierend(fd(d.griff_))))
        d.schliessen();
    return d;
}

Ordner::Anlage Ordner::anlegen(const QString& name, bool privat, Rohdatei& d) const
{
    d.schliessen();
    const mode_t rechte = privat ? 0600 : 0666;
    d.griff_ = nichtUnterbrochen([&] { return ::openat(fd(griff_), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, rechte); });
    d.benannt_ = false;
    if (!d.offen() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without nameless files: one with a name.
        const QByteArray n = QFile::encodeName(name);
        d.griff_ = nichtUnterbrochen(
            [&] { return ::openat(fd(griff_), n.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, rechte); });
        d.benannt_ = true;
    }
    return d.offen() ? Anlage::Offen : anlageFehlgeschlagen();
}

Ordner::Ersetzung Ordner::einsetzen(Rohdatei& d, const QString& name, const QString& ziel, bool ersetzen, const Warten&,
                                    Zusage& zusage) const
{
    const QByteArray n = QFile::encodeName(name);
    const QByteArray z = QFile::encodeName(ziel);
    // What a save in place can serve: another user's file in a folder that
    // keeps it (the sticky bit), a file mounted on its own, a real folder
    // on another mount.
    const auto verweigert = [] { return errno == EBUSY || errno == EXDEV || errno == EPERM || errno == EACCES; };
    // The rename, and the name a nameless file gets just before it, only
    // while the save still wants them.
    std::unique_lock<std::mutex> sperre = zusage.umbenennen();
    if (!sperre)
        return Ersetzung::Aufgegeben;
    if (!d.benannt_) {
        // A new target takes its name at once; an old one is replaced by a
        // rename, from a name the file gets just before. No call puts a
        // nameless file over a name (linkat() never replaces one, and
        // RENAME_EXCHANGE needs two names): a kill between the two leaves
        // the new file, whole and synced, as `name`.
        const QByteArray& als = ersetzen ? n : z;
        if (namenGeben(fd(d.griff_), fd(griff_), als.constData()) != 0) {
            if (errno == EEXIST)
                return ersetzen ? Ersetzung::NameVergeben : Ersetzung::Fehlgeschlagen;
            return ersetzen && verweigert() ? Ersetzung::Verweigert : Ersetzung::Fehlgeschlagen;
        }
        d.benannt_ = true;
        if (!ersetzen) {
            zusage.umbenannt();
            sperre.unlock();
            return eintraegeSichern(fd(griff_), nurPfad_, fd(d.griff_)) ? Ersetzung::Ersetzt : Ersetzung::Ungesichert;
        }
    }
    int ok = ersetzen ? ::renameat(fd(griff_), n.constData(), fd(griff_), z.constData())
                      : ::renameat2(fd(griff_), n.constData(), fd(griff_), z.constData(), RENAME_NOREPLACE);
    if (ok != 0 && !ersetzen && errno == EINVAL) { // a file system without RENAME_NOREPLACE
        ok = ::linkat(fd(griff_), n.constData(), fd(griff_), z.constData(), 0);
        if (ok == 0)
            ::unlinkat(fd(griff_), n.constData(), 0);
    }
    if (ok != 0)
        return ersetzen && verweigert() ? Ersetzung::Verweigert : Ersetzung::Fehlgeschlagen;
    zusage.umbenannt();
    sperre.unlock();
    // The rename is on the disk only once the folder is.
    return eintraegeSichern(fd(griff_), nurPfad_, fd(d.griff_)) ? Ersetzung::Ersetzt : Ersetzung::Ungesichert;
}

void Ordner::verwerfen(Rohdatei& d, const QString& name) const noexcept
{
    if (d.benannt_ && !name.isEmpty())
        ::unlinkat(fd(griff_), QFile::encodeName(name).constData(), 0);
    // The last close frees the file's pages and blocks, which for a big
    // file takes a tenth of a second and more: aside.
    if (d.offen()) {
        const int halter = fd(std::exchange(d.griff_, -1));
        textmodell::parallel::nebenbei([halter] { ::close(halter); });
    }
}

Anlage Rohdatei::sicherungAnlegen(const QString& pfad, Rohdatei& d)
{
    // Nameless until benennen(): a kill while the old bytes are copied
    // leaves no half backup that could be taken for a whole one.
    const QByteArray ordner = ordnerVon(pfad);
    d.griff_ = nichtUnterbrochen([&] { return ::open(ordner.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (!d.offen() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        const QByteArray teil = QFile::encodeName(pfad) + ".part";
        d.griff_ = nichtUnterbrochen(
            [&] { return ::open(teil.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
    }
    return d.offen() ? Anlage::Offen : anlageFehlgeschlagen();
}

bool Rohdatei::benennen(const QString& pfad) noexcept
{
    const QByteArray name = QFile::encodeName(pfad);
    struct stat s {};
    if (!sichern() || ::fstat(fd(griff_), &s) != 0)
        return false;
    if (s.st_nlink == 0) {
        if (namenGeben(fd(griff_), AT_FDCWD, name.constData()) != 0)
            return false;
    } else {
        // link(), unlike rename(), never takes the place of another file.
        const QByteArray teil = name + ".part";
        if (::link(teil.constData(), name.constData()) != 0)
            return false;
        ::unlink(teil.constData());
    }
    return ordnerSichern(ordnerVon(pfad), fd(griff_));
}

bool Rohdatei::sicherungEntfernen(const QString& pfad, bool leerenOrdnerMit) noexcept
{
    const QByteArray ordner = ordnerVon(pfad);
    bool weg = true;
    if (offen()) {
        const QByteArray name = QFile::encodeName(pfad);
        struct stat s {};
        bool entfernt = false;
        // Only a name that still is this file, as long as it has one; a
        // name that cannot be looked at or removed stays.
        weg = ::fstat(fd(griff_), &s) == 0;
        nlink_t namen = weg ? s.st_nlink : 0;
        for (const QByteArray& n : {name, name + ".part"}) {
            if (namen == 0)
                break;
            struct stat e {};
            const bool da = ::lstat(n.constData(), &e) == 0;
            if (da && (e.st_dev != s.st_dev || e.st_ino != s.st_ino))
                continue; // another file's name now
            if (da && ::unlink(n.constData()) == 0) {
                entfernt = true;
                --namen;
            } else if (errno != ENOENT) { // not looked at, or not removed
                weg = false;
            }
        }
        // The name is gone; that it stays gone after a power loss changes
        // nothing a save answered: the folder's sync runs on aside, and a
        // failure of it is not reported (a backup that a power loss brings
        // back holds the old bytes beside a file that was saved whole).
        const int halter = fd(std::exchange(griff_, -1));
        textmodell::parallel::nebenbei([halter, entfernt, ordner] {
            if (entfernt)
                ordnerSichern(ordner, halter);
            ::close(halter);
        });
    }
    if (leerenOrdnerMit)
        ::rmdir(ordner.constData()); // fails, as it should, while anything else lies there
    return weg;
}

bool Rohdatei::fluechtig(const QString& pfad)
{
    struct statfs s {};
    if (::statfs(QFile::encodeName(pfad).constData(), &s) != 0)
        return false;
    return s.f_type == TMPFS_MAGIC || s.f_type == RAMFS_MAGIC;
}

QString Rohdatei::eigenerOrdner(bool auchFluechtig)
{
    // As the XDG base directories say: a relative path is to be ignored.
    QString basis = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(basis)) {
        const QString heim = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(heim))
            return {};
        basis = heim + QStringLiteral("/.local/state");
    }
    const QString ordner = QDir::cleanPath(basis + QStringLiteral("/textfaden"));
    const QByteArray name = QFile::encodeName(ordner);
    if (!auchFluechtig && fluechtig(QFile::decodeName(vorhanden(name))))
        return {};
    return ordnerMachen(name) ? ordner : QString();
}

} // namespace textdatei
