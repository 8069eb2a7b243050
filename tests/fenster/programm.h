// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Both windows as the program makes them at start-up: the main window
// shown, the help window created hidden, each under its instance pointer.

#include "uhilfe.h"
#include "utextfaden.h"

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
