// SPDX-License-Identifier: GPL-3.0-or-later
// A save to be ended from outside, as TerminateProcess ends a program:
//
//   speicherkind PFAD GROESSE FRAGE
//
// saves lines of GROESSE bytes (line ends included) to PFAD and, at the
// FRAGE-th time the save asks whether to go on (0: the last time, after the
// last sync, before the rename), prints "halt" and waits to be ended.
// Exits with 0 once saved, with 1 on a Fehler.

#include "innehalten.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    try {
        Innehalten innehalten(std::strtoul(argv[3], nullptr, 10), [] { Sleep(INFINITE); });
        textdatei::speichern(QString::fromLocal8Bit(argv[1]), zeilenFuerGroesse(std::strtoull(argv[2], nullptr, 10)),
                             &innehalten);
    } catch (const textmodell::Fehler& f) {
        std::fputs(f.what(), stdout);
        return 1;
    }
    return 0;
}
