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

// The code text of each byte value: its decimal digits and '|'.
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

std::size_t codelaenge(std::string_view zeile, const Codetafel& tafel) noexcept
{
    std::size_t n = 0;
    for (const char c : zeile) {
        n += tafel.laenge[static_cast<unsigned char>(c)];
        if (n >= SLOTLAENGE)
            return SLOTLAENGE;
    }
    return n;
}

} // namespace

void ascii(Zeilenspeicher& speicher)
{
    const Codetafel& tafel = codetafel();
    const std::size_t n = speicher.ZEILENZAHL();

    // First pass: where each line's codes start; second: the codes.
    Feld<std::uint64_t> anfang(n + 1);
    std::uint64_t summe = 0;
    for (std::size_t z = 0; z < n; ++z) {
        anfang[z] = summe;
        summe += codelaenge(speicher.TXT(z + 1), tafel);
    }
    anfang[n] = summe;

    Speicherblock bytes(summe);
    char* ziel = bytes.daten();
    for (std::size_t z = 0; z < n; ++z) {
        const std::size_t platz = anfang[z + 1] - anfang[z];
        std::size_t geschrieben = 0;
        for (const char c : speicher.TXT(z + 1)) {
            if (geschrieben == platz)
                break;
            const auto b = static_cast<unsigned char>(c);
            const std::size_t k = std::min<std::size_t>(tafel.laenge[b], platz - geschrieben);
            std::memcpy(ziel + geschrieben, tafel.text[b].data(), k);
            geschrieben += k;
        }
        ziel += platz;
    }
    speicher.ersetzen(std::make_shared<Zeilen>(std::move(bytes), std::move(anfang)));
}

} // namespace textmodell
