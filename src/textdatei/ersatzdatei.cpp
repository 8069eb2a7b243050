// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/ersatzdatei.h"

#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"
#include "textmodell/parallel.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#include "textdatei/windowspfad.h"

#include <cstdint>
#include <cstring>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace textdatei {

using textmodell::Fehler;

namespace {

// Six letters or digits, as in "ziel.txt.k3Xq9Z".
QString zufallsname()
{
    static constexpr char zeichen[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name(6, QChar());
    for (QChar& c : name)
        c = QLatin1Char(zeichen[QRandomGenerator::global()->bounded(int(sizeof zeichen - 1))]);
    return name;
}

// What opening the new file came to.
enum class Neu { Offen, NameVergeben, KeinNeuerEintrag };

#ifdef Q_OS_WIN

using windows::langerPfad;

HANDLE griff(const QFile& datei) { return reinterpret_cast<HANDLE>(_get_osfhandle(datei.handle())); }

void wegMitGriff(HANDLE h)
{
    FILE_DISPOSITION_INFO weg{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &weg, sizeof weg);
}

// Opens `pfad` as a new file that nobody else may open while it is ours,
// with the right to give it the old file's ACL.
Neu neuOeffnen(QFile& datei, const QString& pfad, const Speicherziel& ziel)
{
    const std::wstring name = langerPfad(pfad);
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD fehler = GetLastError();
        if (fehler == ERROR_FILE_EXISTS || fehler == ERROR_ALREADY_EXISTS)
            return Neu::NameVergeben;
        if (ziel.da && (fehler == ERROR_ACCESS_DENIED || fehler == ERROR_WRITE_PROTECT))
            return Neu::KeinNeuerEintrag;
        throw Fehler(erstellenFehlgeschlagen(ziel.angegeben));
    }
    // QFile takes a C runtime descriptor; binary, so no line end is touched.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        wegMitGriff(h);
        CloseHandle(h);
        throw Fehler(erstellenFehlgeschlagen(ziel.angegeben));
    }
    if (!datei.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        wegMitGriff(h);
        _close(fd);
        throw Fehler(erstellenFehlgeschlagen(ziel.angegeben));
    }
    return Neu::Offen;
}

// The old file, opened only to read what it is: no data access, so no
// other program's sharing stands in the way.
class Altdatei {
public:
    explicit Altdatei(const QString& pfad)
        : h_(CreateFileW(langerPfad(pfad).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~Altdatei()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    Altdatei(const Altdatei&) = delete;
    Altdatei& operator=(const Altdatei&) = delete;
    HANDLE griff() const { return h_; }

private:
    HANDLE h_;
};

// A file with another name, or with streams of its own besides its
// content, is written in place: a new file would have neither.
bool ersetzbar(const QString& pfad)
{
    const Altdatei alt(pfad);
    BY_HANDLE_FILE_INFORMATION info{};
    if (alt.griff() != INVALID_HANDLE_VALUE && GetFileInformationByHandle(alt.griff(), &info)
        && info.nNumberOfLinks > 1)
        return false;
    WIN32_FIND_STREAM_DATA strom{};
    const HANDLE suche = FindFirstStreamW(langerPfad(pfad).c_str(), FindStreamInfoStandard, &strom, 0);
    if (suche == INVALID_HANDLE_VALUE)
        return true; // none, or a file system without streams
    bool nurInhalt = true;
    do
        nurInhalt = std::wcscmp(strom.cStreamName, L"::$DATA") == 0;
    while (nurInhalt && FindNextStreamW(suche, &strom));
    FindClose(suche);
    return nurInhalt;
}

// An ACL of nothing but what the folder passes on is what a new file in the
// same folder gets anyway.
bool eigeneEintraege(PACL acl, SECURITY_DESCRIPTOR_CONTROL steuerung)
{
    if ((steuerung & SE_DACL_PROTECTED) || !acl)
        return true;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* eintrag = nullptr;
        if (GetAce(acl, i, &eintrag) && !(static_cast<ACE_HEADER*>(eintrag)->AceFlags & INHERITED_ACE))
            return true;
    }
    return false;
}

// The old file's ACL, attributes and creation time onto the new file, as
// ReplaceFileW keeps them. False when the ACL cannot be given to it.
bool uebertragen(HANDLE neu, const QString& altPfad)
{
    const Altdatei alt(altPfad);
    if (alt.griff() == INVALID_HANDLE_VALUE)
        return true; // nothing to be read of it: it is replaced as it is
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR beschreibung = nullptr;
    if (GetSecurityInfo(alt.griff(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                        &beschreibung)
        == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL steuerung = 0;
        DWORD fassung = 0;
        GetSecurityDescriptorControl(beschreibung, &steuerung, &fassung);
        bool ok = true;
        if (eigeneEintraege(acl, steuerung)) {
            const SECURITY_INFORMATION was =
                DACL_SECURITY_INFORMATION
                | ((steuerung & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
            ok = SetSecurityInfo(neu, SE_FILE_OBJECT, was, nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
        }
        LocalFree(beschreibung);
        if (!ok)
            return false;
    }
    FILE_BASIC_INFO basis{};
    if (GetFileInformationByHandleEx(alt.griff(), FileBasicInfo, &basis, sizeof basis)) {
        // The times of the last access and change are the new file's own.
        FILE_BASIC_INFO neueBasis{};
        neueBasis.CreationTime = basis.CreationTime;
        neueBasis.FileAttributes = basis.FileAttributes ? basis.FileAttributes : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(neu, FileBasicInfo, &neueBasis, sizeof neueBasis);
    }
    return true;
}

// Waits `dauer`, asking `fortschritt` every 20 ms whether to go on (all
// `gesamt` units are done by then).
void warten(std::chrono::milliseconds dauer, textmodell::Fortschritt* fortschritt, std::uint64_t gesamt)
{
    using Uhr = std::chrono::steady_clock;
    const Uhr::time_point ende = Uhr::now() + dauer;
    for (;;) {
        textmodell::weiterOderAnhalten(fortschritt, gesamt, gesamt);
        const Uhr::duration rest = ende - Uhr::now();
        if (rest <= Uhr::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<Uhr::duration>(rest, std::chrono::milliseconds(20)));
    }
}

#else

Neu neuOeffnen(QFile& datei, const QString& pfad, const Speicherziel& ziel)
{
    // Until the old file's permissions are carried over, only its owner may
    // read the new one; a new file gets what the umask leaves.
    const int fd =
        ::open(QFile::encodeName(pfad).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ziel.da ? 0600 : 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return Neu::NameVergeben;
        if (ziel.da && (errno == EACCES || errno == EPERM || errno == EROFS))
            return Neu::KeinNeuerEintrag;
        throw Fehler(erstellenFehlgeschlagen(ziel.angegeben));
    }
    datei.setFileName(pfad);
    if (!datei.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(QFile::encodeName(pfad).constData());
        throw Fehler(erstellenFehlgeschlagen(ziel.angegeben));
    }
    return Neu::Offen;
}

// A file with another name is written in place: a new file would take
// only this one.
bool ersetzbar(const QString& pfad)
{
    struct stat s {};
    return ::stat(QFile::encodeName(pfad).constData(), &s) != 0 || s.st_nlink <= 1;
}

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

// Every extended attribute of the old file onto the new one: the ACLs
// (system.posix_acl_*), the SELinux label, the user's own. False when one
// cannot be read or set (unless the new file has it already, as a label
// the system gave it).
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

// The old file's owner, group, mode and extended attributes onto the new
// file. False when one of them cannot be given to it.
bool uebertragen(int neu, const QString& altPfad)
{
    const QByteArray alt = QFile::encodeName(altPfad);
    struct stat a {
    }, n{};
    if (::stat(alt.constData(), &a) != 0 || ::fstat(neu, &n) != 0)
        return false;
    // Only what differs: a user may give a file to a group of theirs, but
    // to no other owner.
    if (a.st_uid != n.st_uid || a.st_gid != n.st_gid) {
        if (::fchown(neu, a.st_uid == n.st_uid ? static_cast<uid_t>(-1) : a.st_uid,
                     a.st_gid == n.st_gid ? static_cast<gid_t>(-1) : a.st_gid)
            != 0)
            return false;
    }
    // After the owner, whose change clears the set-id bits; before the ACL,
    // which sets the group bits as its mask.
    return ::fchmod(neu, a.st_mode & 07777) == 0 && attributeUebertragen(neu, alt);
}

#endif

} // namespace

Speicherziel speicherziel(const QString& pfad)
{
    QFileInfo vorhanden(pfad);
    if (vorhanden.isDir() || (vorhanden.exists() && !vorhanden.isWritable()))
        throw Fehler(erstellenFehlgeschlagen(pfad));
    // A link is followed to the file it names, which gets the new content;
    // a chain that does not end is written as a file of its own name.
    Speicherziel ziel{pfad, pfad, false};
    if (vorhanden.isSymLink()) {
        int tiefe = 128;
        while (--tiefe > 0 && vorhanden.isSymLink())
            vorhanden.setFile(vorhanden.symLinkTarget());
        if (tiefe > 0)
            ziel.datei = vorhanden.filePath();
    }
    ziel.da = vorhanden.exists();
    return ziel;
}

std::unique_ptr<Ersatzdatei> Ersatzdatei::anlegen(const Speicherziel& ziel)
{
    if (ziel.da && !ersetzbar(ziel.datei))
        return nullptr;
    std::unique_ptr<Ersatzdatei> d(new Ersatzdatei(ziel));
    // A name that is taken is tried again with another.
    for (int versuch = 0; versuch < 100; ++versuch) {
        d->neu_ = ziel.datei + QLatin1Char('.') + zufallsname();
        switch (neuOeffnen(d->datei_, d->neu_, ziel)) {
        case Neu::NameVergeben:
            continue;
        case Neu::KeinNeuerEintrag:
            d->neu_.clear();
            return nullptr;
        case Neu::Offen:
#ifdef Q_OS_WIN
            if (ziel.da && !uebertragen(griff(d->datei_), ziel.datei))
                return nullptr;
#else
            if (ziel.da && !uebertragen(d->datei_.handle(), ziel.datei))
                return nullptr;
#endif
            return d;
        }
    }
    d->neu_.clear();
    throw Fehler(erstellenFehlgeschlagen(ziel.angegeben));
}

Ersatzdatei::~Ersatzdatei()
{
    if (!ersetzt_)
        entfernen();
}

void Ersatzdatei::schreiben(const char* p, std::size_t n)
{
    while (n > 0) {
        const auto stueck = static_cast<qint64>(std::min<std::size_t>(n, std::size_t{1} << 30));
        if (datei_.write(p, stueck) != stueck)
            throw Fehler(SCHREIBFEHLER);
        p += stueck;
        n -= static_cast<std::size_t>(stueck);
    }
}

bool Ersatzdatei::ersetzen([[maybe_unused]] textmodell::Fortschritt* fortschritt, [[maybe_unused]] std::uint64_t gesamt)
{
    if (!datei_.flush())
        throw Fehler(SCHREIBFEHLER);
#ifdef Q_OS_WIN
    const HANDLE h = griff(datei_);
    if (!FlushFileBuffers(h))
        throw Fehler(SCHREIBFEHLER);
    // Renamed through our own handle: no other program can have the new
    // file open in between and keep it from being renamed or removed.
    const std::wstring name = langerPfad(ziel_.datei, QLatin1String("\\??\\"));
    std::vector<char> puffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(puffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
    if (!windows::wiederholen(
            [&] { return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(puffer.size())); },
            [&](std::chrono::milliseconds pause) { warten(pause, fortschritt, gesamt); }))
        throw Fehler(SCHREIBFEHLER);
    ersetzt_ = true;
    datei_.close();
#else
    if (::fsync(datei_.handle()) != 0 && (errno == EIO || errno == ENOSPC || errno == EDQUOT))
        throw Fehler(SCHREIBFEHLER);
    datei_.close();
    if (datei_.error() != QFileDevice::NoError)
        throw Fehler(SCHREIBFEHLER);
    if (std::rename(QFile::encodeName(neu_).constData(), QFile::encodeName(ziel_.datei).constData()) != 0) {
        // Another user's file in a folder that keeps it (the sticky bit).
        if (errno == EPERM || errno == EACCES)
            return false;
        throw Fehler(SCHREIBFEHLER);
    }
    ersetzt_ = true;
#endif
    return true;
}

void Ersatzdatei::verwerfen() noexcept
{
#ifndef Q_OS_WIN
    // While a second descriptor holds the file, removing its name is quick:
    // the last close frees its pages and blocks.
    if (!neu_.isEmpty() && datei_.isOpen()) {
        const int halter = ::dup(datei_.handle());
        entfernen();
        neu_.clear();
        if (halter >= 0)
            textmodell::parallel::nebenbei([halter] { ::close(halter); });
        return;
    }
#endif
    entfernen();
    neu_.clear();
}

void Ersatzdatei::entfernen() noexcept
{
    if (neu_.isEmpty())
        return;
#ifdef Q_OS_WIN
    if (datei_.isOpen()) {
        const HANDLE h = griff(datei_);
        FILE_DISPOSITION_INFO weg{TRUE};
        const bool markiert = SetFileInformationByHandle(h, FileDispositionInfo, &weg, sizeof weg);
        datei_.close();
        if (markiert)
            return;
    }
    DeleteFileW(langerPfad(neu_).c_str());
#else
    datei_.close();
    QFile::remove(neu_);
#endif
}

} // namespace textdatei
