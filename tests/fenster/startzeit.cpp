// Manual check, not a test: the time from the event loop's start until the
// window is exposed, for the main window or for a bare QMainWindow.
//
//   startzeit textfaden|leer     (run under a display; see startzeit.sh)

#include "uhilfe.h"
#include "utextfaden.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

class Aufdeckung : public QObject {
public:
    Aufdeckung(QElapsedTimer& uhr, qint64 bauzeit) : uhr_(uhr), bauzeit_(bauzeit) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
            std::printf("%.2f %.2f\n", bauzeit_ / 1e6, uhr_.nsecsElapsed() / 1e6);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            o->removeEventFilter(this);
        }
        return false;
    }

private:
    QElapsedTimer& uhr_;
    qint64 bauzeit_;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication anwendung(argc, argv);
    const bool leer = argc > 1 && std::strcmp(argv[1], "leer") == 0;
    QElapsedTimer uhr;
    uhr.start();
    std::unique_ptr<QMainWindow> fenster;
    std::unique_ptr<Tfhilfe> hilfe;
    if (leer) {
        fenster = std::make_unique<QMainWindow>();
        fenster->resize(682, 542);
    } else {
        fenster = std::make_unique<Tftextfaden>();
        hilfe = std::make_unique<Tfhilfe>();
    }
    fenster->show();
    const qint64 bauzeit = uhr.nsecsElapsed();
    Aufdeckung aufdeckung(uhr, bauzeit);
    fenster->windowHandle()->installEventFilter(&aufdeckung);
    return QApplication::exec();
}
