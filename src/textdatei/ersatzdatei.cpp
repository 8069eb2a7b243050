// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/ersatzdatei.h"

#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <thread>

#ifdef Q_OS_WIN
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>

#include <cstdio>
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

#ifdef Q_OS_WIN

// The absolute path with a prefix that lifts the 260-character limit:
// "\\?\" for CreateFileW and DeleteFileW, the native "\??\" for a rename
// through a handle; a share's path gets "UNC\" after it.
std::wstring langerPfad(const QString& pfad, QLatin1String vorsatz = QLatin1String("\\\\?\\"))
{
    const QString voll = QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath());
    const QString lang =
        voll.startsWith(QLatin1String("\\\\")) ? vorsatz + QStringLiteral("UNC\\") + voll.mid(2) : vorsatz + voll;
    return lang.toStdWString();
}

// Another handle open on the target without delete sharing: it lasts only
// as long as that program looks at the file.
bool blockiert(DWORD fehler)
{
    return fehler == ERROR_SHARING_VIOLATION || fehler == ERROR_ACCESS_DENIED || fehler == ERROR_LOCK_VIOLATION
           || fehler == ERROR_USER_MAPPED_FILE;
}

HANDLE griff(const QFile& datei) { return reinterpret_cast<HANDLE>(_get_osfhandle(datei.handle())); }

// Opens `pfad` as a new file that nobody else may open while it is ours.
// False when the name is taken; throws on any other failure.
bool neuOeffnen(QFile& datei, const QString& pfad, const QString& ziel)
{
    const std::wstring name = langerPfad(pfad);
    const HANDLE h =
        CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
            return false;
        throw Fehler(erstellenFehlgeschlagen(ziel));
    }
    // QFile takes a C runtime descriptor; binary, so no line end is touched.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        FILE_DISPOSITION_INFO weg{TRUE};
        SetFileInformationByHandle(h, FileDispositionInfo, &weg, sizeof weg);
        CloseHandle(h);
        throw Fehler(erstellenFehlgeschlagen(ziel));
    }
    if (!datei.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        FILE_DISPOSITION_INFO weg{TRUE};
        SetFileInformationByHandle(h, FileDispositionInfo, &weg, sizeof weg);
        _close(fd);
        throw Fehler(erstellenFehlgeschlagen(ziel));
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

bool neuOeffnen(QFile& datei, const QString& pfad, const QString& ziel, bool zielDa)
{
    datei.setFileName(pfad);
    // Until the old file's permissions are copied, only its owner may read
    // the new one; a new file gets what the umask leaves.
    const QFile::Permissions rechte = zielDa ? QFile::ReadOwner | QFile::WriteOwner
                                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                   | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    if (datei.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, rechte))
        return true;
    const QFileInfo da(pfad);
    if (da.exists() || da.isSymLink())
        return false;
    throw Fehler(erstellenFehlgeschlagen(ziel));
}

#endif

} // namespace

Ersatzdatei::Ersatzdatei(const QString& ziel)
{
    QFileInfo vorhanden(ziel);
    if (vorhanden.isDir() || (vorhanden.exists() && !vorhanden.isWritable()))
        throw Fehler(erstellenFehlgeschlagen(ziel));
    // A link is followed to the file it names, which gets the new content;
    // a chain that does not end is written as a file of its own name.
    ziel_ = ziel;
    if (vorhanden.isSymLink()) {
        int tiefe = 128;
        while (--tiefe > 0 && vorhanden.isSymLink())
            vorhanden.setFile(vorhanden.symLinkTarget());
        if (tiefe > 0)
            ziel_ = vorhanden.filePath();
    }
#ifndef Q_OS_WIN
    // An old file's permissions go to the new one.
    const bool zielDa = vorhanden.exists();
#endif

    // A name that is taken is tried again with another.
    for (int versuch = 0; versuch < 100; ++versuch) {
        neu_ = ziel_ + QLatin1Char('.') + zufallsname();
#ifdef Q_OS_WIN
        if (neuOeffnen(datei_, neu_, ziel))
            return;
#else
        if (neuOeffnen(datei_, neu_, ziel, zielDa)) {
            if (zielDa)
                datei_.setPermissions(vorhanden.permissions());
            return;
        }
#endif
    }
    neu_.clear();
    throw Fehler(erstellenFehlgeschlagen(ziel));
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

void Ersatzdatei::ersetzen([[maybe_unused]] textmodell::Fortschritt* fortschritt, [[maybe_unused]] std::uint64_t gesamt)
{
    if (!datei_.flush())
        throw Fehler(SCHREIBFEHLER);
#ifdef Q_OS_WIN
    const HANDLE h = griff(datei_);
    if (!FlushFileBuffers(h))
        throw Fehler(SCHREIBFEHLER);
    // Renamed through our own handle: no other program can have the new
    // file open in between and keep it from being renamed or removed.
    const std::wstring name = langerPfad(ziel_, QLatin1String("\\??\\"));
    std::vector<char> puffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(puffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));

    using Uhr = std::chrono::steady_clock;
    const Uhr::time_point anfang = Uhr::now();
    std::chrono::milliseconds pause(10);
    while (!SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(puffer.size()))) {
        if (!blockiert(GetLastError()) || Uhr::now() - anfang + pause > std::chrono::milliseconds(2000))
            throw Fehler(SCHREIBFEHLER);
        warten(pause, fortschritt, gesamt);
        pause = std::min(pause * 2, std::chrono::milliseconds(250));
    }
    ersetzt_ = true;
    datei_.close();
#else
    // Only errors that say the bytes did not reach the disk count; a file
    // system that cannot sync (EINVAL) has nothing more to do.
    if (::fsync(datei_.handle()) != 0 && (errno == EIO || errno == ENOSPC || errno == EDQUOT))
        throw Fehler(SCHREIBFEHLER);
    datei_.close();
    if (datei_.error() != QFileDevice::NoError)
        throw Fehler(SCHREIBFEHLER);
    if (std::rename(QFile::encodeName(neu_).constData(), QFile::encodeName(ziel_).constData()) != 0)
        throw Fehler(SCHREIBFEHLER);
    ersetzt_ = true;
#endif
}

void Ersatzdatei::entfernen() noexcept
{
    if (neu_.isEmpty())
        return;
#ifdef Q_OS_WIN
    if (datei_.isOpen()) {
        FILE_DISPOSITION_INFO weg{TRUE};
        const bool markiert = SetFileInformationByHandle(griff(datei_), FileDispositionInfo, &weg, sizeof weg);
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
