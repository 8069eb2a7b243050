// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/freigabe.h"

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>

#include <cstdint>

#include <fcntl.h>
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace textdatei {

// On Windows, opens the file through CreateFileW and passes ownership on step by step, from the
// handle to a C runtime descriptor to `datei`; each failure closes what is held at that point.
// Elsewhere QFile opens it directly.
bool zumLesenOeffnen(QFile& datei)
{
#ifdef Q_OS_WIN
    const QString pfad = QDir::toNativeSeparators(QFileInfo(datei.fileName()).absoluteFilePath());
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(pfad.utf16()), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // QFile takes a C runtime descriptor; binary, so no line end is touched.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(h);
        return false;
    }
    // With AutoCloseHandle, closing `datei` closes the descriptor too.
    if (!datei.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // The descriptor owns the handle by now, so _close() ends both; CloseHandle() as well
        // would close it twice.
        _close(fd);
        return false;
    }
    return true;
#else
    return datei.open(QIODevice::ReadOnly);
#endif
}

} // namespace textdatei
