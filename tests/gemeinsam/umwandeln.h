// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two transformations as the window runs them, without the window:
// the new lines built aside, then put into the store.

#include "textmodell/umwandlungen.h"
#include "textmodell/zeilenspeicher.h"

namespace umwandeln {

inline void grossbuchstaben(textmodell::Zeilenspeicher& speicher)
{
    speicher.ersetzen(textmodell::inGrossbuchstaben(speicher, nullptr));
}

inline void ascii(textmodell::Zeilenspeicher& speicher) { speicher.ersetzen(textmodell::alsCodes(speicher, nullptr)); }

} // namespace umwandeln
