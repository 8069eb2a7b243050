// SPDX-License-Identifier: GPL-3.0-or-later
// textfaden-bench FILE OUT
//
// Runs on the main window, in one process, what its commands run, minus the
// dialogs: opens FILE (list and store filled, the list painted once), the
// eight analyses, the two transformations, and saves to OUT. Prints one line
// per step, "NAME SECONDS", then the resident memory after opening and at
// its peak. It measures and prints; it judges nothing.

#include "utextfaden.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

double sekundenSeit(std::chrono::steady_clock::time_point anfang)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
}

// A line of /proc/self/status in MiB (Linux); 0 elsewhere.
long statusMib(const char* feld)
{
    std::ifstream status("/proc/self/status");
    std::string zeile;
    while (std::getline(status, zeile))
        if (zeile.rfind(feld, 0) == 0)
            return std::stol(zeile.substr(zeile.find(':') + 1)) / 1024;
    return 0;
}

template <class F>
void schritt(const char* name, F f)
{
    const auto anfang = std::chrono::steady_clock::now();
    f();
    std::printf("%s %.6f\n", name, sekundenSeit(anfang));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: textfaden-bench FILE OUT\n");
        return 2;
    }
    QApplication app(argc, argv);
    Tftextfaden fenster;
    fenster.show();
    QApplication::processEvents();

    const QString datei = QString::fromLocal8Bit(argv[1]);
    const QString ziel = QString::fromLocal8Bit(argv[2]);
    auto* liste = fenster.findChild<QAbstractItemView*>(QStringLiteral("lbdatei"));
    auto befehl = [&](const char* name) { fenster.findChild<QAction*>(QString::fromLatin1(name))->trigger(); };

    try {
        schritt("open", [&] {
            fenster.oeffnen(datei);
            liste->viewport()->repaint();
        });
        const long nachOeffnen = statusMib("VmRSS");
        schritt("textlaenge_gesamt", [&] { befehl("mentextlaenge_gesamt"); });
        schritt("vokalmenge_gesamt", [&] { befehl("menvokalmenge_gesamt"); });
        schritt("wortmenge_gesamt", [&] { befehl("menwortmenge_gesamt"); });
        schritt("erste_zeile", [&] {
            for (const char* name :
                 {"menTextlaenge1Zeile", "menerste5Zeichen", "men10Zeichen", "menVokalmenge", "menWortmenge"})
                befehl(name);
        });
        schritt("grossbuchstaben", [&] {
            befehl("menGrossbuchstaben");
            liste->viewport()->repaint();
        });
        schritt("ascii", [&] {
            befehl("menascii");
            liste->viewport()->repaint();
        });
        schritt("speichern", [&] { fenster.speichern(ziel); });
        std::printf("rss_after_open_mib %ld\n", nachOeffnen);
        std::printf("rss_peak_mib %ld\n", statusMib("VmHWM"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "textfaden-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
