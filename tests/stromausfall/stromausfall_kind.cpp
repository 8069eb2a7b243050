// SPDX-License-Identifier: GPL-3.0-or-later
// The save whose calls tst_stromausfall writes down (with mitschrift
// preloaded): one open and one save of the core, nothing else.
//
//   stromausfall_kind [ohne_namenlose] QUELLE ZIEL [BENUTZER]
//       opens QUELLE and saves its lines to ZIEL, as the user with the id
//       BENUTZER if given (needs root); QUELLE may be ZIEL. With
//       ohne_namenlose no file system makes a file without a name.
//
// On a Fehler it prints the message and exits with 1; on success it exits
// with 0; when it cannot set up the condition, with 2.

#include "sperren.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <grp.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "ohne_namenlose") {
        if (!sperren::ohneNamenlose()) {
            std::perror("seccomp");
            return 2;
        }
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 4)
        return 2;
    if (argc == 4) {
        const auto id = static_cast<uid_t>(std::strtoul(argv[3], nullptr, 10));
        if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
            std::perror("setuid");
            return 2;
        }
    }
    try {
        const textmodell::Zeilenansicht text = textdatei::laden(QString::fromLocal8Bit(argv[1]));
        textdatei::speichern(QString::fromLocal8Bit(argv[2]), text);
    } catch (const textmodell::Fehler& f) {
        std::fputs(f.what(), stdout);
        return 1;
    }
    return 0;
}
