// SPDX-License-Identifier: GPL-3.0-or-later
// A child process for the file tests: one load or save of the core under a
// condition the test process cannot put on itself without suffering it too.
//
//   textdatei_kind speichern PFAD GROESSE GRENZE [BENUTZER]
//       saves lines of GROESSE bytes (line ends included) to PFAD with the
//       size of any file written limited to GRENZE bytes, as the user with
//       the id BENUTZER if given (needs root); GRENZE "-" sets no limit
//   textdatei_kind laden PFAD BENUTZER ADRESSRAUM
//       loads PFAD as the user with the id BENUTZER (needs root), with the
//       address space limited to ADRESSRAUM bytes; "-" for either leaves it
//
// On a Fehler it prints the message and exits with 1; on success it exits
// with 0; when it cannot set up the condition, with 2.

#include "dateigrenze.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool werden(const char* benutzer)
{
    const auto id = static_cast<uid_t>(std::strtoul(benutzer, nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
        std::perror("setuid");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view was = argc > 1 ? argv[1] : "";
    if (was == "speichern" ? argc != 5 && argc != 6 : argc != 5)
        return 2;
    const QString pfad = QString::fromLocal8Bit(argv[2]);
    try {
        if (was == "speichern") {
            if (argc == 6 && !werden(argv[5]))
                return 2;
            const auto zeilen = zeilenFuerGroesse(std::strtoull(argv[3], nullptr, 10));
            std::optional<Dateigrenze> grenze;
            if (std::string_view(argv[4]) != "-") {
                grenze.emplace(std::strtoull(argv[4], nullptr, 10));
                if (!grenze->ok()) {
                    std::perror("setrlimit");
                    return 2;
                }
            }
            textdatei::speichern(pfad, zeilen);
        } else if (was == "laden") {
            if (std::string_view(argv[3]) != "-" && !werden(argv[3]))
                return 2;
            if (std::string_view(argv[4]) != "-") {
                rlimit grenze{};
                getrlimit(RLIMIT_AS, &grenze);
                grenze.rlim_cur = std::strtoull(argv[4], nullptr, 10);
                if (setrlimit(RLIMIT_AS, &grenze) != 0) {
                    std::perror("setrlimit");
                    return 2;
                }
            }
            textdatei::laden(pfad);
        } else {
            return 2;
        }
    } catch (const textmodell::Fehler& f) {
        std::fputs(f.what(), stdout);
        return 1;
    }
    return 0;
}
