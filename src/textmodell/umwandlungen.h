// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two transformations of the stored text. Both rewrite every slot; the
// caller then writes the store back to the list.

#include "textmodell/zeilenspeicher.h"

namespace textmodell {

// Every byte 'a' to 'z' becomes 'A' to 'Z'; no other byte and no length
// changes.
void grossbuchstaben(Zeilenspeicher& speicher) noexcept;

// Every slot becomes the decimal codes of its own bytes, each followed by
// '|' ("Hallo" -> "72|97|108|108|111|"), cut after SLOTLAENGE bytes like
// every stored string, so a long result may end inside a number.
// Throws std::bad_alloc and then leaves the store as it was.
void ascii(Zeilenspeicher& speicher);

} // namespace textmodell
