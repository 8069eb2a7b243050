// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/utf8.h"

#include "textmodell/zeilenspeicher.h"

namespace textmodell {

// Walks the bytes from one lead byte to the next; each lead fixes how many continuation bytes must
// follow and may narrow the range of the second, and empty input passes.
bool istUtf8(std::string_view bytes, bool abgeschnittenErlaubt) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t folge;
        unsigned char min2 = 0x80, max2 = 0xBF; // the allowed range of the second byte
        // C0 and C1 could only start overlong forms of ASCII, so they end in the final else, as do
        // stray continuation bytes and F5 to FF.
        if (c >= 0xC2 && c <= 0xDF) {
            folge = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            folge = 2;
            if (c == 0xE0)
                min2 = 0xA0; // overlong
            if (c == 0xED)
                max2 = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            folge = 3;
            if (c == 0xF0)
                min2 = 0x90; // overlong
            if (c == 0xF4)
                max2 = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= folge; ++k) {
            // The bytes present are checked before the end is noticed: a final E2 82 gives
            // abgeschnittenErlaubt, but a final E0 80 is false either way, as 80 lies below A0.
            if (i + k >= n)
                return abgeschnittenErlaubt;
            const unsigned char f = p[i + k];
            const unsigned char lo = k == 1 ? min2 : 0x80;
            const unsigned char hi = k == 1 ? max2 : 0xBF;
            if (f < lo || f > hi)
                return false;
        }
        i += folge + 1;
    }
    return true;
}

// A line of exactly SLOTLAENGE bytes may have been cut inside a character, so an incomplete last
// one passes; a line of another length must end on a whole character.
bool zeileIstUtf8(std::string_view zeile) noexcept { return istUtf8(zeile, zeile.size() == SLOTLAENGE); }

} // namespace textmodell
