// SPDX-License-Identifier: GPL-3.0-or-later
// Manual check, not a test: how long the list takes to take and show a text
// of about 1 GiB in 23 M lines. Prints the times.
//
//   QT_QPA_PLATFORM=offscreen ./zeilenliste_messen

#include "zeilenliste.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

// Each figure covers one step alone: restart() returns the time since the last one and sets the
// clock to zero in the same call.
int main(int argc, char* argv[])
{
    QApplication anwendung(argc, argv);
    constexpr std::size_t ZEILEN = 23'000'000;
    const char muster[] = "Eine Zeile eines sehr grossen Textes, Nummer x\n"; // 47 bytes
    // Without the terminating NUL, so the copies join seamlessly and each ends in its line feed:
    // 23,000,000 times 47 bytes are 1,081,000,000, printed as 1.01 GiB.
    const std::size_t laenge = sizeof muster - 1;

    QElapsedTimer uhr;
    uhr.start();
    textmodell::Speicherblock block(ZEILEN * laenge);
    for (std::size_t i = 0; i < ZEILEN; ++i)
        std::memcpy(block.daten() + i * laenge, muster, laenge);
    textmodell::Zeilenansicht zeilen(textmodell::Zeilen::zerlegen(std::move(block)));
    std::printf("text of %zu lines, %.2f GiB, built and split: %lld ms\n", zeilen.anzahl(),
                double(ZEILEN * laenge) / (1u << 30), static_cast<long long>(uhr.restart()));

    // Declared before the list and so destroyed after it: setModel() does not take ownership.
    Zeilenmodell modell;
    Zeilenliste liste;
    liste.resize(613, 144);
    liste.setModel(&modell);
    std::printf("view set up: %lld ms\n", static_cast<long long>(uhr.restart()));
    // The list is already attached, so its handling of the reset counts here.
    modell.setzen(zeilen);
    std::printf("model set (reset): %lld ms\n", static_cast<long long>(uhr.restart()));
    liste.show();
    // Delivers the events show() has queued, so that they count towards the first paint.
    QApplication::processEvents();
    const QPixmap bild = liste.grab();
    std::printf("shown and first paint: %lld ms (%dx%d)\n", static_cast<long long>(uhr.restart()), bild.width(),
                bild.height());
    liste.scrollToBottom();
    // Paints at once; scrolling alone would leave the repaint queued and out of the figure.
    liste.grab();
    std::printf("scroll to the end and paint: %lld ms\n", static_cast<long long>(uhr.restart()));
    return 0;
}
