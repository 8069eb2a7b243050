// SPDX-License-Identifier: GPL-3.0-or-later
#include "beschriftung.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

void beschriftungenEinpassen(QWidget* fenster)
{
    for (QWidget* w : fenster->findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(w) && !qobject_cast<QPushButton*>(w))
            continue;
        // The fonts come from style sheets, which apply when polished.
        w->ensurePolished();
        const int breite = std::max(w->width(), w->sizeHint().width());
        if (breite != w->width())
            w->resize(breite, w->height());
    }
}
