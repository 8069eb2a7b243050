// SPDX-License-Identifier: GPL-3.0-or-later
// Another program that holds a file open, as a virus scanner or an indexer
// does: for reading, sharing reading and writing but not deletion.
//
//   halter PFAD MILLISEKUNDEN
//
// Prints "offen" once the file is open, holds it that long, then closes it
// and exits with 0; exits with 1 if the file cannot be opened.

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    const HANDLE h = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 1;
    std::printf("offen\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    CloseHandle(h);
    return 0;
}
