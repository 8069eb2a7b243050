// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's tool bar. Its buttons are placed by the stored layout at
// fixed positions inside the bar, not by the bar's own item layout, which
// would space them by the style's margins. The stored layout therefore
// declares this class as a plain container; it still is a real QToolBar.

#include <QToolBar>

class Werkzeugleiste : public QToolBar {
    Q_OBJECT

public:
    using QToolBar::QToolBar;
};
