// SPDX-License-Identifier: GPL-3.0-or-later
#include "ressourcen.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares a global function: it cannot sit in a namespace.
void ressourcenLaden()
{
    static const bool geladen = [] {
        Q_INIT_RESOURCE(textfaden);
        return true;
    }();
    (void)geladen;
}
