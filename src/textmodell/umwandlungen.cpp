// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/umwandlungen.h"

#include "textmodell/bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace textmodell {

void grossbuchstaben(Zeilenspeicher& speicher) noexcept
{
    // All bytes of the buffer at once: line ends are no letters, and bytes
    // past a slot's cut are never shown again once the store is written
    // back, so converting them too changes nothing anyone sees.
    Zeilen& zeilen = speicher.zeilen();
    bytes::grossbuchstaben(zeilen.bytesAendern(), zeilen.bytes().size());
}

namespace {

// The code text of each byte value, its decimal digits and '|', padded to
// four bytes so that it can be copied whole.
struct Codetafel {
    std::array<std::array<char, 4>, 256> text{};
    std::array<unsigned char, 256> laenge{};

    Codetafel()
    {
        for (int b = 0; b < 256; ++b) {
            const std::string s = std::to_string(b) + '|';
            std::memcpy(text[b].data(), s.data(), s.size());
            laenge[b] = static_cast<unsigned char>(s.size());
        }
    }
};

const Codetafel& codetafel()
{
    static const Codetafel tafel;
    return tafel;
}

// Writes the whole code text of `zeile` at `ziel` and returns its end. Each
// code is copied as four bytes, so up to three bytes past the end are
// overwritten.
char* codesSchreiben(std::string_view zeile, char* ziel, const Codetafel& tafel) noexcept
{
    for (const char c : zeile) {
        const auto b = static_cast<unsigned char>(c);
        std::memcpy(ziel, tafel.text[b].data(), 4);
        ziel += tafel.laenge[b];
    }
    return ziel;
}

constexpr std::size_t UEBERHANG = 3;

} // namespace

void ascii(Zeilenspeicher& speicher)
{
    const Codetafel& tafel = codetafel();
    const std::size_t n = speicher.ZEILENZAHL();

    // Room for the longest codes each line can have (four bytes per byte,
    // at most a slot); what stays unused at the end is never touched and
    // so costs no memory.
    std::uint64_t platz = 0;
    for (std::size_t z = 1; z <= n; ++z)
        platz += std::min(4 * speicher.TXT(z).size(), SLOTLAENGE);
    Feld<std::uint64_t> anfang(n + 1);
    Speicherblock bytes(platz + UEBERHANG);

    // The codes, line after line, so that what one line writes past its end
    // is overwritten by the next. A line whose codes may not fit a slot is
    // written aside first and then cut.
    char* const erstes = bytes.daten();
    char* ziel = erstes;
    std::array<char, 4 * SLOTLAENGE + UEBERHANG> beiseite;
    for (std::size_t z = 0; z < n; ++z) {
        anfang[z] = static_cast<std::uint64_t>(ziel - erstes);
        const std::string_view zeile = speicher.TXT(z + 1);
        if (4 * zeile.size() <= SLOTLAENGE) {
            ziel = codesSchreiben(zeile, ziel, tafel);
        } else {
            const auto laenge =
                static_cast<std::size_t>(codesSchreiben(zeile, beiseite.data(), tafel) - beiseite.data());
            const std::size_t behalten = std::min(laenge, SLOTLAENGE);
            std::memcpy(ziel, beiseite.data(), behalten);
            ziel += behalten;
        }
    }
    anfang[n] = static_cast<std::uint64_t>(ziel - erstes);
    bytes.kuerzen(anfang[n]);
    speicher.ersetzen(std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), n));
}

} // namespace textmodell
