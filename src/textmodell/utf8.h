// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether bytes are UTF-8, for deciding how the screen decodes a line.

#include <string_view>

namespace textmodell {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF). With `abgeschnittenErlaubt`, a
// sequence cut off at the very end is accepted too: a line cut to a slot's
// length may end inside a character.
bool istUtf8(std::string_view bytes, bool abgeschnittenErlaubt = false) noexcept;

// How the screen decodes a line (and every byte range taken from it): as
// UTF-8 when this is true, otherwise as Windows-1252, so old German files stay
// readable. A line of exactly a slot's length may have been cut inside a
// character and still counts as UTF-8.
bool zeileIstUtf8(std::string_view zeile) noexcept;

} // namespace textmodell
