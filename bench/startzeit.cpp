// SPDX-License-Identifier: GPL-3.0-or-later
// Manual check, not a test: how long until the window is on screen, for the
// main window, as the program starts it, or for a bare QMainWindow.
//
//   startzeit textfaden|leer|beschriftet [LAUNCH_NS]
//
// "beschriftet" is a bare QMainWindow with one label: the first text on
// screen makes Qt load its font database, which a window without any text
// never does.
//
// Prints milliseconds: from the launch (LAUNCH_NS, the launcher's
// system_clock time in ns, or 0) to the first exposure, from the start of
// main() to it, and for building the window alone. See startzeit.sh.

#include "utextfaden.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

long long jetztNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Aufdeckung : public QObject {
public:
    Aufdeckung(long long start, long long mainStart, long long bauzeit)
        : start_(start), mainStart_(mainStart), bauzeit_(bauzeit)
    {
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
            const long long t = jetztNs();
            std::printf("%.2f %.2f %.2f\n", start_ ? (t - start_) / 1e6 : 0.0, (t - mainStart_) / 1e6, bauzeit_ / 1e6);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            o->removeEventFilter(this);
        }
        return false;
    }

private:
    long long start_, mainStart_, bauzeit_;
};

} // namespace

int main(int argc, char* argv[])
{
    const long long mainStart = jetztNs();
    QApplication anwendung(argc, argv);
    const bool leer = argc > 1 && std::strcmp(argv[1], "leer") == 0;
    const bool beschriftet = argc > 1 && std::strcmp(argv[1], "beschriftet") == 0;
    const long long start = argc > 2 ? std::atoll(argv[2]) : 0;
    const long long bauStart = jetztNs();
    std::unique_ptr<QMainWindow> fenster;
    if (leer || beschriftet) {
        fenster = std::make_unique<QMainWindow>();
        fenster->resize(682, 542);
        if (beschriftet)
            fenster->setCentralWidget(new QLabel(QStringLiteral("Bearbeiten von ASCII-Texten")));
    } else {
        fenster = std::make_unique<Tftextfaden>();
    }
    fenster->show();
    Aufdeckung aufdeckung(start, mainStart, jetztNs() - bauStart);
    fenster->windowHandle()->installEventFilter(&aufdeckung);
    return QApplication::exec();
}
