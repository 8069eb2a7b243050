// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows only: long paths, and waiting for a handle that another program
// holds for a moment (a virus scanner, the search indexer, a backup client).

#include <QDir>
#include <QFileInfo>
#include <QLatin1String>
#include <QString>

#include <algorithm>
#include <chrono>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace textdatei::windows {

// The absolute path with a prefix that lifts the 260-character limit:
// "\\?\" for CreateFileW and DeleteFileW, the native "\??\" for a rename
// through a handle; a share's path gets "UNC\" after it.
inline std::wstring langerPfad(const QString& pfad, QLatin1String vorsatz = QLatin1String("\\\\?\\"))
{
    // A path the system gave (GetFinalPathNameByHandleW) has its prefix
    // already, as has a device's ("\\.\NUL").
    const QLatin1String schon("\\\\?\\");
    const QString nativ = QDir::toNativeSeparators(pfad);
    if (nativ.startsWith(schon))
        return (vorsatz + nativ.mid(schon.size())).toStdWString();
    if (nativ.startsWith(QLatin1String("\\\\.\\")))
        return nativ.toStdWString();
    const QString voll = QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath());
    const QString lang =
        voll.startsWith(QLatin1String("\\\\")) ? vorsatz + QStringLiteral("UNC\\") + voll.mid(2) : vorsatz + voll;
    return lang.toStdWString();
}

// Another handle open on the file without the sharing we need: it lasts
// only as long as that program looks at the file.
inline bool blockiert(DWORD fehler)
{
    return fehler == ERROR_SHARING_VIOLATION || fehler == ERROR_ACCESS_DENIED || fehler == ERROR_LOCK_VIOLATION
           || fehler == ERROR_USER_MAPPED_FILE;
}

// Calls `versuch` until it returns true, for about 2 s while it fails
// because the file is blocked, with growing pauses spent in `warten`
// (which gets the pause and may throw). False once it fails otherwise or
// the time is up; GetLastError() then tells why.
template <class Versuch, class Warten>
bool wiederholen(Versuch versuch, Warten warten)
{
    using Uhr = std::chrono::steady_clock;
    const Uhr::time_point anfang = Uhr::now();
    std::chrono::milliseconds pause(10);
    while (!versuch()) {
        const DWORD fehler = GetLastError();
        if (!blockiert(fehler) || Uhr::now() - anfang + pause > std::chrono::milliseconds(2000)) {
            SetLastError(fehler);
            return false;
        }
        warten(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(250));
    }
    return true;
}

} // namespace textdatei::windows
