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
//   textdatei_kind innehalten PFAD GROESSE FRAGE
//       saves as speichern does, but at the FRAGE-th time the save asks
//       whether to go on (0: the last time, after the last sync, before
//       the rename) prints "halt" and waits to be killed (innehalten.h)
//   textdatei_kind ohne_namenlose PFAD GROESSE
//       saves as speichern does, where no file system makes a file without
//       a name (O_TMPFILE fails with EOPNOTSUPP, as on a file system that
//       lacks it)
//   textdatei_kind ohne_syncfs PFAD GROESSE [BENUTZER]
//       saves as speichern does, where syncfs() fails with EIO (as after a
//       write-back error on the file system), as the user with the id
//       BENUTZER if given (needs root)
//   textdatei_kind halbwegs PFAD GROESSE WAS [BENUTZER]
//       saves as "speichern" does, and at the first question once some
//       lines are written prints "halbwegs" and then, as WAS says: "warten"
//       waits to be killed (the end of its input stops the save), "sichern"
//       does so at the second question instead, while the backup of a save
//       in place is made, once part of it is copied; a number
//       limits the size of any file written to that many bytes from then
//       on and goes on, so that the rest of the save fails, and putting
//       back the old bytes too if they reach past it
//
// On a Fehler it prints the message and exits with 1; on success it exits
// with 0; when it cannot set up the condition, with 2. Only "halbwegs ...
// warten" is built for Windows.

#include "innehalten.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"
#include "textmodell/fortschritt.h"

#include <QString>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#ifndef _WIN32
#include "dateigrenze.h"
#include "sperren.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
bool werden(const char* benutzer)
{
    const auto id = static_cast<uid_t>(std::strtoul(benutzer, nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
        std::perror("setuid");
        return false;
    }
    return true;
}
#endif

class Halbwegs : public textmodell::Fortschritt {
public:
    explicit Halbwegs(std::string_view was)
        : warten_(was == "warten" || was == "sichern"), beimSichern_(was == "sichern"),
          grenze_(std::strtoull(was.data(), nullptr, 10))
    {
    }

    bool weiter(std::uint64_t getan, std::uint64_t) override
    {
        ++fragen_;
        if (gemeldet_ || (beimSichern_ ? fragen_ < 2 : getan == 0))
            return true;
        gemeldet_ = true;
        std::puts("halbwegs");
        std::fflush(stdout);
        if (warten_) {
            while (std::fgetc(stdin) != EOF) {
            }
            return false;
        }
#ifndef _WIN32
        begrenzt_.emplace(grenze_);
        if (!begrenzt_->ok()) {
            std::perror("setrlimit");
            std::exit(2);
        }
#endif
        return true;
    }

private:
    bool warten_;
    bool beimSichern_;
    unsigned long long grenze_;
    int fragen_ = 0;
    bool gemeldet_ = false;
#ifndef _WIN32
    std::optional<Dateigrenze> begrenzt_;
#endif
};

} // namespace

int main(int argc, char** argv)
{
    const std::string_view was = argc > 1 ? argv[1] : "";
    if (was == "speichern" || was == "halbwegs" ? argc != 5 && argc != 6
        : was == "ohne_namenlose"               ? argc != 4
        : was == "ohne_syncfs"                  ? argc != 4 && argc != 5
                                                : argc != 5)
        return 2;
    const QString pfad = QString::fromLocal8Bit(argv[2]);
    try {
        if (was == "halbwegs") {
            const std::string_view wie = argv[4];
            if (wie != "warten" && wie != "sichern" && std::strtoull(argv[4], nullptr, 10) == 0)
                return 2;
#ifdef _WIN32
            if (argc == 6 || std::strtoull(argv[4], nullptr, 10) != 0)
                return 2;
#else
            if (argc == 6 && !werden(argv[5]))
                return 2;
#endif
            Halbwegs halbwegs(wie);
            textdatei::speichern(pfad, zeilenFuerGroesse(std::strtoull(argv[3], nullptr, 10)), &halbwegs);
#ifndef _WIN32
        } else if (was == "speichern") {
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
        } else if (was == "innehalten") {
            Innehalten innehalten(std::strtoul(argv[4], nullptr, 10), [] { pause(); });
            textdatei::speichern(pfad, zeilenFuerGroesse(std::strtoull(argv[3], nullptr, 10)), &innehalten);
        } else if (was == "ohne_namenlose") {
            if (!sperren::ohneNamenlose()) {
                std::perror("seccomp");
                return 2;
            }
            textdatei::speichern(pfad, zeilenFuerGroesse(std::strtoull(argv[3], nullptr, 10)));
        } else if (was == "ohne_syncfs") {
            if (argc == 5 && !werden(argv[4]))
                return 2;
            if (!sperren::syncfsFehlschlagen()) {
                std::perror("seccomp");
                return 2;
            }
            textdatei::speichern(pfad, zeilenFuerGroesse(std::strtoull(argv[3], nullptr, 10)));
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
#endif
        } else {
            return 2;
        }
    } catch (const textmodell::Fehler& f) {
        std::fputs(f.what(), stdout);
        return 1;
    } catch (const textmodell::Angehalten&) {
        std::fputs("stopped", stdout);
        return 1;
    }
    return 0;
}
