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

// The length of a line's whole code text: one to three digits and '|' per
// byte. A plain loop the compiler vectorises.
std::size_t codelaenge(std::string_view zeile) noexcept
{
    std::size_t n = 0;
    for (const char c : zeile) {
        const auto b = static_cast<unsigned char>(c);
        n += 2u + (b > 9u) + (b > 99u);
    }
    return n;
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

    // First pass: where each line's codes start, each cut to a slot.
    Feld<std::uint64_t> anfang(n + 1);
    std::uint64_t summe = 0;
    for (std::size_t z = 0; z < n; ++z) {
        anfang[z] = summe;
        summe += std::min(codelaenge(speicher.TXT(z + 1)), SLOTLAENGE);
    }
    anfang[n] = summe;

    // Second pass: the codes, in order, so that what one line writes past
    // its end is overwritten by the next. A line whose codes may not fit a
    // slot is written aside first and then cut.
    Speicherblock bytes(summe + UEBERHANG);
    char* ziel = bytes.daten();
    std::array<char, 4 * SLOTLAENGE + UEBERHANG + 1> beiseite;
    for (std::size_t z = 0; z < n; ++z) {
        const std::string_view zeile = speicher.TXT(z + 1);
        const std::size_t platz = anfang[z + 1] - anfang[z];
        if (4 * zeile.size() <= SLOTLAENGE) {
            codesSchreiben(zeile, ziel, tafel);
        } else {
            codesSchreiben(zeile, beiseite.data(), tafel);
            std::memcpy(ziel, beiseite.data(), platz);
        }
        ziel += platz;
    }
    bytes.kuerzen(summe);
    speicher.ersetzen(std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), n));
}

} // namespace textmodell
