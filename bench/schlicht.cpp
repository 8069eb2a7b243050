// SPDX-License-Identifier: GPL-3.0-or-later
// The plain window as a program of its own: the main window's stored layout
// through uic, stock widgets, Qt Widgets alone, nothing of ours linked in;
// what ptextfaden's start-up is held against (startzeit.sh).

#include "ui_utextfaden_schlicht.h"

#include <QApplication>
#include <QMainWindow>

namespace {

class Tfschlicht : public QMainWindow, private Ui::Tfschlicht {
public:
    Tfschlicht() { setupUi(this); }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication anwendung(argc, argv);
    Tfschlicht fenster;
    fenster.show();
    return QApplication::exec();
}
