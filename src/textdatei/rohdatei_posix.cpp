// SPDX-License-Identifier: GPL-3.0-or-later
// The save's calls into Linux (and any POSIX system).
#include "textdatei/rohdatei.h"
#include "textmodell/parallel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace textdatei {

namespace {

int fd(std::intptr_t griff) { return static_cast<int>(griff); }

// The names of the extended attributes of `pfad` that this process may
// read, one after the other, each ended by a 0; false when they cannot be
// read.
bool attributnamen(const QByteArray& pfad, std::vector<char>& namen)
{
    for (;;) {
        const ssize_t n = ::listxattr(pfad.constData(), nullptr, 0);
        if (n < 0)
            return errno == ENOTSUP; // a file system without them
        namen.resize(static_cast<std::size_t>(n));
        const ssize_t m = ::listxattr(pfad.constData(), namen.data(), namen.size());
        if (m >= 0) {
            namen.resize(static_cast<std::size_t>(m));
            return true;
        }
        if (errno != ERANGE) // ERANGE: one was added meanwhile
            return false;
    }
}

bool wertVon(const QByteArray& pfad, const char* name, std::vector<char>& wert)
{
    for (;;) {
        const ssize_t n = ::getxattr(pfad.constData(), name, nullptr, 0);
        if (n < 0)
            return false;
        wert.resize(static_cast<std::size_t>(n));
        const ssize_t m = ::getxattr(pfad.constData(), name, wert.data(), wert.size());
        if (m >= 0) {
            wert.resize(static_cast<std::size_t>(m));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// Every extended attribute of the old file onto the new one. False when
// one cannot be read or set (unless the new file has it already, as a
// label the system gave it).
bool attributeUebertragen(int neu, const QByteArray& alt)
{
    std::vector<char> namen;
    if (!attributnamen(alt, namen))
        return false;
    std::vector<char> wert, da;
    for (std::size_t i = 0; i < namen.size(); i += std::strlen(namen.data() + i) + 1) {
        const char* name = namen.data() + i;
        if (!wertVon(alt, name, wert))
            return errno == ENODATA; // removed meanwhile
        if (::fsetxattr(neu, name, wert.data(), wert.size(), 0) == 0)
            continue;
        const ssize_t n = ::fgetxattr(neu, name, nullptr, 0);
        da.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (n < 0 || ::fgetxattr(neu, name, da.data(), da.size()) != n || da != wert)
            return false;
    }
    return true;
}

// Puts the folder's entries on the disk, as sichern() does a file's bytes.
bool ordnerSichern(const QByteArray& ordner) noexcept
{
    const int d = ::open(ordner.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return false;
    const bool ok = ::fsync(d) == 0 || (errno != EIO && errno != ENOSPC && errno != EDQUOT);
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

// A folder and those above it, each made only for this user if missing.
bool ordnerMachen(const QByteArray& ordner)
{
    for (qsizetype ende = 1; ende <= ordner.size(); ++ende) {
        if (ende < ordner.size() && ordner[ende] != '/')
            continue;
        const QByteArray teil = ordner.left(ende);
        if (::mkdir(teil.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat s {};
    return ::stat(ordner.constData(), &s) == 0 && S_ISDIR(s.st_mode);
}

} // namespace

void Rohdatei::schliessen() noexcept
{
    if (griff_ != -1)
        ::close(fd(griff_));
    griff_ = -1;
}

Rohdatei Rohdatei::oeffnen(const QString& pfad)
{
    Rohdatei d;
    d.griff_ = ::open(QFile::encodeName(pfad).constData(), O_RDWR | O_CLOEXEC);
    return d;
}

Rohdatei Rohdatei::namenlos()
{
    const QByteArray ordner = QFile::encodeName(QDir::tempPath());
    Rohdatei d;
    d.griff_ = ::open(ordner.constData(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (d.offen() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return d;
    // A file system without O_TMPFILE: a name, removed at once.
    QByteArray muster = ordner + "/textfaden-XXXXXX";
    d.griff_ = ::mkostemp(muster.data(), O_CLOEXEC);
    if (d.offen())
        ::unlink(muster.constData());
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
    const int fehler = ::posix_fallocate(fd(griff_), 0, static_cast<off_t>(n));
    if (fehler == 0)
        return true;
    if (fehler != EOPNOTSUPP && fehler != EINVAL && fehler != ENODEV)
        return false;
    std::uint64_t jetzt = 0;
    return groesse(jetzt) && (jetzt >= n || ::ftruncate(fd(griff_), static_cast<off_t>(n)) == 0);
}

bool Rohdatei::kuerzen(std::uint64_t n) noexcept { return ::ftruncate(fd(griff_), static_cast<off_t>(n)) == 0; }

std::int64_t Rohdatei::einmalLesen(std::uint64_t stelle, char* p, std::size_t n) noexcept
{
    for (;;) {
        const ssize_t gelesen = ::pread(fd(griff_), p, n, static_cast<off_t>(stelle));
        if (gelesen >= 0 || errno != EINTR)
            return gelesen;
    }
}

std::int64_t Rohdatei::einmalSchreiben(std::uint64_t stelle, const char* p, std::size_t n) noexcept
{
    for (;;) {
        const ssize_t geschrieben = ::pwrite(fd(griff_), p, n, static_cast<off_t>(stelle));
        if (geschrieben >= 0 || errno != EINTR)
            return geschrieben;
    }
}

bool Rohdatei::sichern() noexcept
{
    // Only errors that say the bytes did not reach the disk count.
    return ::fsync(fd(griff_)) == 0 || (errno != EIO && errno != ENOSPC && errno != EDQUOT);
}

Rohdatei::Anlage Rohdatei::anlegen(const QString& pfad, bool privat, Rohdatei& d)
{
    d.griff_ =
        ::open(QFile::encodeName(pfad).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privat ? 0600 : 0666);
    if (d.offen())
        return Anlage::Offen;
    if (errno == EEXIST)
        return Anlage::NameVergeben;
    if (errno == EACCES || errno == EPERM || errno == EROFS)
        return Anlage::KeinNeuerEintrag;
    return Anlage::Fehlgeschlagen;
}

bool Rohdatei::ersetzbar(const QString& pfad)
{
    struct stat s {};
    return ::stat(QFile::encodeName(pfad).constData(), &s) != 0 || s.st_nlink <= 1;
}

bool Rohdatei::uebernehmen(const QString& altPfad) noexcept
{
    const QByteArray alt = QFile::encodeName(altPfad);
    struct stat a {
    }, n{};
    if (::stat(alt.constData(), &a) != 0 || ::fstat(fd(griff_), &n) != 0)
        return false;
    // Only what differs: a user may give a file to a group of theirs, but
    // to no other owner.
    if (a.st_uid != n.st_uid || a.st_gid != n.st_gid) {
        if (::fchown(fd(griff_), a.st_uid == n.st_uid ? static_cast<uid_t>(-1) : a.st_uid,
                     a.st_gid == n.st_gid ? static_cast<gid_t>(-1) : a.st_gid)
            != 0)
            return false;
    }
    // After the owner, whose change clears the set-id bits; before the ACL,
    // which sets the group bits as its mask.
    return ::fchmod(fd(griff_), a.st_mode & 07777) == 0 && attributeUebertragen(fd(griff_), alt);
}

Rohdatei::Ersetzung Rohdatei::ersetzen(const QString& von, const QString& nach,
                                       const std::function<void(std::chrono::milliseconds)>&)
{
    if (std::rename(QFile::encodeName(von).constData(), QFile::encodeName(nach).constData()) == 0)
        return Ersetzung::Ersetzt;
    // Another user's file in a folder that keeps it (the sticky bit).
    return errno == EPERM || errno == EACCES ? Ersetzung::Verweigert : Ersetzung::Fehlgeschlagen;
}

void Rohdatei::entfernen(const QString& pfad) noexcept
{
    ::unlink(QFile::encodeName(pfad).constData());
    // The last close frees the file's pages and blocks, which for a big
    // file takes a tenth of a second and more: aside.
    if (offen()) {
        const int halter = fd(std::exchange(griff_, -1));
        textmodell::parallel::nebenbei([halter] { ::close(halter); });
    }
}

Rohdatei::Anlage Rohdatei::sicherungAnlegen(const QString& pfad, Rohdatei& d)
{
    // Nameless until benennen(): a kill while the old bytes are copied
    // leaves no half backup that could be taken for a whole one.
    d.griff_ = ::open(ordnerVon(pfad).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (!d.offen() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        d.griff_ = ::open((QFile::encodeName(pfad) + ".part").constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (d.offen())
        return Anlage::Offen;
    if (errno == EEXIST)
        return Anlage::NameVergeben;
    if (errno == EACCES || errno == EPERM || errno == EROFS)
        return Anlage::KeinNeuerEintrag;
    return Anlage::Fehlgeschlagen;
}

bool Rohdatei::benennen(const QString& pfad) noexcept
{
    const QByteArray name = QFile::encodeName(pfad);
    struct stat s {};
    if (!sichern() || ::fstat(fd(griff_), &s) != 0)
        return false;
    if (s.st_nlink == 0) {
        // Through /proc, which needs no privilege; AT_EMPTY_PATH needs
        // CAP_DAC_READ_SEARCH.
        const std::string quelle = "/proc/self/fd/" + std::to_string(fd(griff_));
        if (::linkat(AT_FDCWD, quelle.c_str(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) != 0
            && ::linkat(fd(griff_), "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) != 0)
            return false;
    } else {
        // link(), unlike rename(), never takes the place of another file.
        const QByteArray teil = name + ".part";
        if (::link(teil.constData(), name.constData()) != 0)
            return false;
        ::unlink(teil.constData());
    }
    return ordnerSichern(ordnerVon(pfad));
}

void Rohdatei::sicherungEntfernen(const QString& pfad, bool leerenOrdnerMit) noexcept
{
    const QByteArray ordner = ordnerVon(pfad);
    if (offen()) {
        const QByteArray name = QFile::encodeName(pfad);
        struct stat s {};
        bool entfernt = false;
        // Only a name that still is this file.
        if (::fstat(fd(griff_), &s) == 0 && s.st_nlink > 0) {
            for (const QByteArray& n : {name, name + ".part"}) {
                struct stat e {};
                if (::lstat(n.constData(), &e) == 0 && e.st_dev == s.st_dev && e.st_ino == s.st_ino
                    && ::unlink(n.constData()) == 0)
                    entfernt = true;
            }
        }
        if (entfernt)
            ordnerSichern(ordner);
        const int halter = fd(std::exchange(griff_, -1));
        textmodell::parallel::nebenbei([halter] { ::close(halter); });
    }
    if (leerenOrdnerMit)
        ::rmdir(ordner.constData()); // fails, as it should, while anything else lies there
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
