// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the main window's tree through UI Automation from another process,
// as a screen reader does, and prints it as it goes: one element a line,
// indented by depth, its control type id and its name.
// Usage: uia_baum [WINDOW TITLE]   (default "Arbeit mit Textfaden")
// Exit code 0 when the root answered, 1 when it did not, 2 when the window
// was not found.

#include "uia_knoten.h"

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* titel = argc > 1 ? argv[1] : L"Arbeit mit Textfaden";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    uia::Knotenleser leser;
    if (!leser.ok()) {
        std::printf("uiautomationcore.dll lacks the node API\n");
        return 1;
    }
    HWND fenster = FindWindowW(nullptr, titel);
    if (!fenster) {
        std::printf("no window of that title\n");
        return 2;
    }
    uia::Element wurzel;
    const bool gelesen = leser.baum(fenster, wurzel, 8, 400, [](const uia::Element& e, int tiefe) {
        std::printf("%*s%ld \"%s\"\n", tiefe * 2, "", e.typ, e.name.c_str());
        std::fflush(stdout);
    });
    if (!gelesen)
        std::printf("UiaNodeFromHandle gave no root\n");
    return gelesen ? 0 : 1;
}
