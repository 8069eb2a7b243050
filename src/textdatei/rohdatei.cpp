// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/rohdatei.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <thread>
#include <utility>

#ifdef _WIN32
#include "textdatei/windowspfad.h"

#include <QRandomGenerator>
#else
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace textdatei {

namespace {
// No single call moves more: the systems take at most about 2 GiB.
constexpr std::size_t HOECHSTENS = std::size_t{1} << 30;
} // namespace

#ifdef _WIN32

namespace {
HANDLE kein() { return INVALID_HANDLE_VALUE; }

bool setzen(HANDLE h, std::uint64_t stelle)
{
    LARGE_INTEGER l;
    l.QuadPart = static_cast<LONGLONG>(stelle);
    return SetFilePointerEx(h, l, nullptr, FILE_BEGIN);
}
} // namespace

Rohdatei::~Rohdatei()
{
    if (griff_ != kein())
        CloseHandle(griff_);
}

Rohdatei::Rohdatei(Rohdatei&& andere) noexcept : griff_(std::exchange(andere.griff_, kein())) {}

Rohdatei& Rohdatei::operator=(Rohdatei&& andere) noexcept
{
    std::swap(griff_, andere.griff_);
    return *this;
}

Rohdatei Rohdatei::oeffnen(const QString& pfad)
{
    const std::wstring name = windows::langerPfad(pfad);
    Rohdatei d;
    windows::wiederholen(
        [&] {
            d.griff_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            return d.griff_ != kein();
        },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
    return d;
}

Rohdatei Rohdatei::namenlos()
{
    wchar_t ordner[MAX_PATH + 1] = {};
    Rohdatei d;
    if (GetTempPathW(MAX_PATH + 1, ordner) == 0)
        return d;
    // A new name, opened at once to be removed with its last handle: even
    // a killed process leaves nothing.
    for (int versuch = 0; versuch < 100 && d.griff_ == kein(); ++versuch) {
        wchar_t name[MAX_PATH + 1] = {};
        const auto zahl = static_cast<UINT>(QRandomGenerator::global()->bounded(1, 0xFFFF));
        if (GetTempFileNameW(ordner, L"tf", zahl, name) == 0)
            return d;
        d.griff_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (d.griff_ == kein() && GetLastError() != ERROR_FILE_EXISTS)
            return d;
    }
    return d;
}

bool Rohdatei::offen() const noexcept { return griff_ != kein(); }

bool Rohdatei::groesse(std::uint64_t& n) const noexcept
{
    LARGE_INTEGER l;
    if (!GetFileSizeEx(griff_, &l))
        return false;
    n = static_cast<std::uint64_t>(l.QuadPart);
    return true;
}

bool Rohdatei::reservieren(std::uint64_t n) noexcept
{
    // Growing a file allocates its room at once (the data written later
    // only moves the valid length on); a full disk fails here.
    return setzen(griff_, n) && SetEndOfFile(griff_);
}

bool Rohdatei::kuerzen(std::uint64_t n) noexcept { return setzen(griff_, n) && SetEndOfFile(griff_); }

bool Rohdatei::lesenAn(std::uint64_t stelle, char* p, std::size_t n) noexcept
{
    while (n > 0) {
        OVERLAPPED an{};
        an.Offset = static_cast<DWORD>(stelle);
        an.OffsetHigh = static_cast<DWORD>(stelle >> 32);
        DWORD gelesen = 0;
        if (!ReadFile(griff_, p, static_cast<DWORD>(std::min(n, HOECHSTENS)), &gelesen, &an) || gelesen == 0)
            return false;
        p += gelesen;
        n -= gelesen;
        stelle += gelesen;
    }
    return true;
}

bool Rohdatei::schreibenAn(std::uint64_t stelle, const char* p, std::size_t n) noexcept
{
    while (n > 0) {
        OVERLAPPED an{};
        an.Offset = static_cast<DWORD>(stelle);
        an.OffsetHigh = static_cast<DWORD>(stelle >> 32);
        DWORD geschrieben = 0;
        if (!WriteFile(griff_, p, static_cast<DWORD>(std::min(n, HOECHSTENS)), &geschrieben, &an) || geschrieben == 0)
            return false;
        p += geschrieben;
        n -= geschrieben;
        stelle += geschrieben;
    }
    return true;
}

bool Rohdatei::sichern() noexcept { return FlushFileBuffers(griff_); }

#else

Rohdatei::~Rohdatei()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Rohdatei::Rohdatei(Rohdatei&& andere) noexcept : fd_(std::exchange(andere.fd_, -1)) {}

Rohdatei& Rohdatei::operator=(Rohdatei&& andere) noexcept
{
    std::swap(fd_, andere.fd_);
    return *this;
}

Rohdatei Rohdatei::oeffnen(const QString& pfad)
{
    Rohdatei d;
    d.fd_ = ::open(QFile::encodeName(pfad).constData(), O_RDWR | O_CLOEXEC);
    return d;
}

Rohdatei Rohdatei::namenlos()
{
    const QByteArray ordner = QFile::encodeName(QDir::tempPath());
    Rohdatei d;
    d.fd_ = ::open(ordner.constData(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (d.fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return d;
    // A file system without O_TMPFILE: a name, removed at once.
    QByteArray muster = ordner + "/textfaden-XXXXXX";
    d.fd_ = ::mkostemp(muster.data(), O_CLOEXEC);
    if (d.fd_ >= 0)
        ::unlink(muster.constData());
    return d;
}

bool Rohdatei::offen() const noexcept { return fd_ >= 0; }

bool Rohdatei::groesse(std::uint64_t& n) const noexcept
{
    struct stat s {};
    if (::fstat(fd_, &s) != 0)
        return false;
    n = static_cast<std::uint64_t>(s.st_size);
    return true;
}

bool Rohdatei::reservieren(std::uint64_t n) noexcept
{
    if (n == 0)
        return true;
    const int fehler = ::posix_fallocate(fd_, 0, static_cast<off_t>(n));
    if (fehler == 0)
        return true;
    if (fehler != EOPNOTSUPP && fehler != EINVAL && fehler != ENODEV)
        return false;
    std::uint64_t jetzt = 0;
    return groesse(jetzt) && (jetzt >= n || ::ftruncate(fd_, static_cast<off_t>(n)) == 0);
}

bool Rohdatei::kuerzen(std::uint64_t n) noexcept { return ::ftruncate(fd_, static_cast<off_t>(n)) == 0; }

bool Rohdatei::lesenAn(std::uint64_t stelle, char* p, std::size_t n) noexcept
{
    while (n > 0) {
        const ssize_t gelesen = ::pread(fd_, p, std::min(n, HOECHSTENS), static_cast<off_t>(stelle));
        if (gelesen < 0 && errno == EINTR)
            continue;
        if (gelesen <= 0)
            return false;
        p += gelesen;
        n -= static_cast<std::size_t>(gelesen);
        stelle += static_cast<std::uint64_t>(gelesen);
    }
    return true;
}

bool Rohdatei::schreibenAn(std::uint64_t stelle, const char* p, std::size_t n) noexcept
{
    while (n > 0) {
        const ssize_t geschrieben = ::pwrite(fd_, p, std::min(n, HOECHSTENS), static_cast<off_t>(stelle));
        if (geschrieben < 0 && errno == EINTR)
            continue;
        if (geschrieben <= 0)
            return false;
        p += geschrieben;
        n -= static_cast<std::size_t>(geschrieben);
        stelle += static_cast<std::uint64_t>(geschrieben);
    }
    return true;
}

bool Rohdatei::sichern() noexcept
{
    // Only errors that say the bytes did not reach the disk count.
    return ::fsync(fd_) == 0 || (errno != EIO && errno != ENOSPC && errno != EDQUOT);
}

#endif

} // namespace textdatei
