// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Both windows as the program makes them at start-up: the main window
// shown, the help window created hidden, each under its instance pointer.
// Fenstertest is the window tests' fixture built on it.

#include "uhilfe.h"
#include "utextfaden.h"

#include <QAction>
#include <QObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// False when the main window does not come up.
inline bool fensterStarten(std::unique_ptr<Tftextfaden>& fenster, std::unique_ptr<Tfhilfe>& hilfe)
{
    fenster = std::make_unique<Tftextfaden>();
    ftextfaden = fenster.get();
    hilfe = std::make_unique<Tfhilfe>();
    fhilfe = hilfe.get();
    fenster->show();
    return QTest::qWaitForWindowExposed(fenster.get());
}

// Before each test a fresh temporary folder and both windows; after it, all
// three are gone, the help window first. A test class that prepares more
// has its own init() and cleanup(), which call aufbauen() and abbauen().
class Fenstertest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<QTemporaryDir> ordner;
    std::unique_ptr<Tftextfaden> fenster;
    std::unique_ptr<Tfhilfe> hilfe;

    QString pfad(const QString& name) const { return ordner->filePath(name); }
    QAction* aktion(const QString& name) const { return fenster->findChild<QAction*>(name); }

    // False when the folder or the main window cannot be made.
    bool aufbauen()
    {
        ordner = std::make_unique<QTemporaryDir>();
        return ordner->isValid() && fensterStarten(fenster, hilfe);
    }
    void abbauen()
    {
        hilfe.reset();
        fenster.reset();
        ordner.reset();
    }

    // Protected, so Qt Test runs them around each test, not as tests.
protected slots:
    void init() { QVERIFY(aufbauen()); }
    void cleanup() { abbauen(); }
};
