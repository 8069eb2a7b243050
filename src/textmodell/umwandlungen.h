// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two transformations of the stored text. Both rewrite every slot; the
// caller then writes the store back to the list.
//
// Both build the new lines aside, on every core, and leave the store as it
// is: the caller puts them in with ersetzen(). They ask `fortschritt` (if
// any) every few MiB and throw Angehalten when it says stop. A result that
// does not fit the memory budget goes to a spill file (a disk without room:
// Fehler("Stream write error") before the pass); a text read from a file
// that somebody changed meanwhile gives Fehler("File "…" has changed since
// it was opened"), and one whose file or spill file cannot be read
// Lesefehler("Unable to read file "…"").

#include "textmodell/fortschritt.h"
#include "textmodell/zeilenspeicher.h"

#include <memory>

namespace textmodell {

// Every byte 'a' to 'z' becomes 'A' to 'Z'; no other byte and no length
// changes.
std::shared_ptr<Zeilen> inGrossbuchstaben(const Zeilenspeicher& speicher, Fortschritt* fortschritt);

// Every slot becomes the decimal codes of its own bytes, each followed by
// '|' ("Hallo" -> "72|97|108|108|111|"), cut after SLOTLAENGE bytes like
// every stored string, so a long result may end inside a number.
// Throws std::bad_alloc and then leaves the store as it was.
std::shared_ptr<Zeilen> alsCodes(const Zeilenspeicher& speicher, Fortschritt* fortschritt);

} // namespace textmodell
