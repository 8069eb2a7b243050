// SPDX-License-Identifier: GPL-3.0-or-later
// Manual check, not a test: how long until the window is on screen, for the
// main window, as the program starts it, or for bare Qt windows.
//
//   startzeit textfaden|schlicht|leer|beschriftet [LAUNCH_NS]
//
// "schlicht" is the main window's own stored layout made the plain way: uic
// and stock widgets (a QListWidget for the list, a QToolBar for the tool
// bar), shown by a bare QMainWindow with no code of ours; the start-up is
// held against it. "leer" is a bare QMainWindow; "beschriftet" the same
// with one label: the first text on screen makes Qt load its font
// database, which a window without any text never does.
//
// Prints milliseconds: from the launch (LAUNCH_NS, the launcher's
// system_clock time in ns, or 0) until the first frame is painted, which
// the window does when it is first exposed; from the start of main() to
// it; for building the window alone; and from the start of main() until
// the window is exposed, before that frame. Then it ends at once, so that an
// instruction count of the whole process (callgrind) is the count until the
// first frame. See startzeit.sh.

#include "ui_utextfaden_schlicht.h"
#include "utextfaden.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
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
            o->removeEventFilter(this);
            aufgedeckt_ = jetztNs();
            // The window paints its first frame while it handles this event;
            // what is queued next comes once that frame is out.
            QMetaObject::invokeMethod(
                this, [this] { gemalt(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void gemalt()
    {
        const long long t = jetztNs();
        std::printf("%.2f %.2f %.2f %.2f\n", start_ ? (t - start_) / 1e6 : 0.0, (t - mainStart_) / 1e6, bauzeit_ / 1e6,
                    (aufgedeckt_ - mainStart_) / 1e6);
        std::fflush(stdout);
        // Nothing after the first frame is measured, the way down included.
        std::_Exit(0);
    }

    long long start_, mainStart_, bauzeit_, aufgedeckt_ = 0;
};

class Tfschlicht : public QMainWindow, private Ui::Tfschlicht {
public:
    Tfschlicht() { setupUi(this); }
};

} // namespace

int main(int argc, char* argv[])
{
    const long long mainStart = jetztNs();
    QApplication anwendung(argc, argv);
    const char* const art = argc > 1 ? argv[1] : "textfaden";
    const bool leer = std::strcmp(art, "leer") == 0;
    const bool beschriftet = std::strcmp(art, "beschriftet") == 0;
    const long long start = argc > 2 ? std::atoll(argv[2]) : 0;
    const long long bauStart = jetztNs();
    std::unique_ptr<QMainWindow> fenster;
    if (leer || beschriftet) {
        fenster = std::make_unique<QMainWindow>();
        fenster->resize(682, 542);
        if (beschriftet)
            fenster->setCentralWidget(new QLabel(QStringLiteral("Bearbeiten von ASCII-Texten")));
    } else if (std::strcmp(art, "schlicht") == 0) {
        fenster = std::make_unique<Tfschlicht>();
    } else {
        fenster = std::make_unique<Tftextfaden>();
    }
    fenster->show();
    Aufdeckung aufdeckung(start, mainStart, jetztNs() - bauStart);
    fenster->windowHandle()->installEventFilter(&aufdeckung);
    return QApplication::exec();
}
