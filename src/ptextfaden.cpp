// SPDX-License-Identifier: GPL-3.0-or-later
// Textfaden: start-up and the event loop.

#include "utextfaden.h"
#include "vonaussen.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication anwendung(argc, argv);
    // Ties the windows to the installed desktop entry (Wayland's app id);
    // TEXTFADEN_ID is set beside this target in src/CMakeLists.txt.
    QGuiApplication::setDesktopFileName(QStringLiteral(TEXTFADEN_ID));

    // The help window is made when first asked for (see uhilfe.h).
    Tftextfaden hauptfenster;
    ftextfaden = &hauptfenster;
    // SIGTERM and the like, a Windows log-off: a stop, then the end.
    vonAussenBeendbar(hauptfenster);

    hauptfenster.show();
    QApplication::exec();
    return 0;
}
