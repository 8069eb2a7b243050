// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window as the program makes it at start-up, shown, under its
// instance pointer. The help window is made by "Hilfe" when first asked for.
// Fenstertest is the window tests' fixture built on it.

#include "utextfaden.h"

#include <QAction>
#include <QObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// False when the main window does not come up.
inline bool fensterStarten(std::unique_ptr<Tftextfaden>& fenster)
{
    fenster = std::make_unique<Tftextfaden>();
    ftextfaden = fenster.get();
    fenster->show();
    return QTest::qWaitForWindowExposed(fenster.get());
}

// Before each test a fresh temporary folder and the main window; after it,
// both are gone (the help window, if made, with the main window). A test class that prepares more
// has its own init() and cleanup(), which call aufbauen() and abbauen().
class Fenstertest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<QTemporaryDir> ordner;
    std::unique_ptr<Tftextfaden> fenster;

    QString pfad(const QString& name) const { return ordner->filePath(name); }
    QAction* aktion(const QString& name) const { return fenster->findChild<QAction*>(name); }

    // False when the folder or the main window cannot be made.
    bool aufbauen()
    {
        ordner = std::make_unique<QTemporaryDir>();
        return ordner->isValid() && fensterStarten(fenster);
    }
    void abbauen()
    {
        fenster.reset();
        ordner.reset();
    }

    // Protected, so Qt Test runs them around each test, not as tests.
protected slots:
    void init() { QVERIFY(aufbauen()); }
    void cleanup() { abbauen(); }
};
