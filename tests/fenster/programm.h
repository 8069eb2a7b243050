// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window as the program makes it at start-up, shown, under its
// instance pointer. The help window is made by "Hilfe" when first asked for.

#include "utextfaden.h"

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
