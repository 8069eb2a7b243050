// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/umwandlungen.h"

#include "textmodell/bytes.h"
#include "textmodell/parallel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace textmodell {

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

// The codes of every pair of bytes (the first byte in the low bits of the
// key), as one 8-byte word, and their length: one load and one store for
// two bytes. CR and LF have no codes, so the bytes of a whole line with its
// line end give just the line's codes.
struct Paartafel {
    std::vector<std::uint64_t> text = std::vector<std::uint64_t>(1 << 16);
    std::vector<unsigned char> laenge = std::vector<unsigned char>(1 << 16);

    explicit Paartafel(const Codetafel& tafel)
    {
        auto code = [&](unsigned b) -> std::pair<std::uint64_t, unsigned> {
            if (b == '\n' || b == '\r')
                return {0, 0};
            std::uint64_t t = 0;
            std::memcpy(&t, tafel.text[b].data(), tafel.laenge[b]);
            return {t, tafel.laenge[b]};
        };
        for (unsigned k = 0; k < (1U << 16); ++k) {
            const auto [t0, l0] = code(k & 0xFFU);
            const auto [t1, l1] = code(k >> 8);
            // Byte order: the first code's bytes come first in memory.
            std::array<char, 8> bytes{};
            std::memcpy(bytes.data(), &t0, l0);
            std::memcpy(bytes.data() + l0, &t1, l1);
            std::memcpy(&text[k], bytes.data(), 8);
            laenge[k] = static_cast<unsigned char>(l0 + l1);
        }
    }
};

const Paartafel& paartafel()
{
    static const Paartafel tafel(codetafel());
    return tafel;
}

// The longest start of a line whose codes can reach a slot's end: every code
// takes at least 2 bytes.
constexpr std::size_t CODEBYTES_HOECHSTENS = SLOTLAENGE / 2 + 1;

// Writes the codes of the `n` bytes at `q` (CR and LF give none) at `ziel`
// and returns their end; up to 7 bytes past it are overwritten.
char* paarweiseSchreiben(const unsigned char* q, std::size_t n, char* ziel, const Paartafel& tafel) noexcept
{
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const unsigned k = q[i] | (unsigned{q[i + 1]} << 8);
        std::memcpy(ziel, &tafel.text[k], 8);
        ziel += tafel.laenge[k];
    }
    if (i < n) {
        const unsigned k = q[i] | (unsigned{'\n'} << 8);
        std::memcpy(ziel, &tafel.text[k], 8);
        ziel += tafel.laenge[k];
    }
    return ziel;
}

// The codes of a line that may not fit a slot, or must not write past
// `ende`: written aside first, then cut.
char* codesBegrenzt(std::string_view zeile, char* ziel, const char* ende, const Codetafel& tafel) noexcept
{
    std::array<char, 4 * SLOTLAENGE + UEBERHANG> beiseite;
    const std::string_view teil = zeile.substr(0, SLOTLAENGE);
    const auto laenge = static_cast<std::size_t>(codesSchreiben(teil, beiseite.data(), tafel) - beiseite.data());
    const std::size_t behalten = std::min({laenge, SLOTLAENGE, static_cast<std::size_t>(ende - ziel)});
    if (behalten > 0) // a text of empty lines has no buffer at all
        std::memcpy(ziel, beiseite.data(), behalten);
    return ziel + behalten;
}

} // namespace

std::shared_ptr<Zeilen> inGrossbuchstaben(const Zeilenspeicher& speicher, Fortschritt* fortschritt)
{
    // All bytes of the buffer, into a copy with the same index: line ends
    // are no letters, and bytes past a slot's cut are never shown again once
    // the store is written back, so converting them too changes nothing
    // anyone sees.
    const Zeilen& alt = speicher.zeilen();
    const std::string_view quelle = alt.bytes();
    Speicherblock neu(quelle.size());
    const std::size_t stueck = parallel::stueckgroesse();
    const std::size_t stuecke = (quelle.size() + stueck - 1) / stueck;
    Fortschrittszaehler zaehler(fortschritt, stuecke);
    char* const ziel = neu.daten();
    parallel::stuecke(
        stuecke,
        [&](std::size_t k) {
            // In parts that stay in the cache between copy and conversion.
            const std::size_t ende = std::min(quelle.size(), (k + 1) * stueck);
            constexpr std::size_t TEIL = 64 << 10;
            for (std::size_t a = k * stueck; a < ende; a += TEIL) {
                const std::size_t n = std::min(TEIL, ende - a);
                std::memcpy(ziel + a, quelle.data() + a, n);
                bytes::grossbuchstaben(ziel + a, n);
            }
        },
        zaehler.nach(1));
    return std::make_shared<Zeilen>(std::move(neu), alt);
}

std::shared_ptr<Zeilen> alsCodes(const Zeilenspeicher& speicher, Fortschritt* fortschritt)
{
    const Codetafel& tafel = codetafel();
    const Zeilenansicht& slots = speicher.alsListe();
    const Zeilen& zeilen = *slots.zeilen();
    const std::size_t n = zeilen.anzahl();
    if (n == 0)
        return std::make_shared<Zeilen>();

    // First the length of every piece's codes, so that each piece knows
    // where its codes go; then the codes, every piece at its place. Only a
    // line whose codes may not fit a slot, or that is longer than a slot,
    // is looked at on its own; for all others the codes of the piece's
    // bytes are just as long (line ends count 0).
    const std::vector<std::size_t> grenzen = zeilenstuecke(zeilen, parallel::stueckgroesse());
    const std::size_t stuecke = grenzen.size() - 1;
    const std::size_t schnitt = slots.schnitt();
    const std::size_t sicher = std::min<std::size_t>(SLOTLAENGE / 4, schnitt);
    const bool alleSicher = zeilen.keineLaengerAls(sicher);
    const char* const text = zeilen.bytes().data();
    // The length pass reads the text; the codes write three times as much.
    Fortschrittszaehler zaehler(fortschritt, 4 * stuecke);

    std::vector<std::uint64_t> laenge(stuecke + 1);
    parallel::stuecke(
        stuecke,
        [&](std::size_t k) {
            const std::uint64_t a = zeilen.anfang(grenzen[k]);
            const std::uint64_t e = zeilen.anfang(grenzen[k + 1]);
            std::uint64_t l = bytes::codelaenge(text + a, e - a);
            if (!alleSicher)
                for (std::size_t i = grenzen[k]; i < grenzen[k + 1]; ++i) {
                    if (zeilen.anfang(i + 1) - zeilen.anfang(i) <= sicher)
                        continue;
                    const std::string_view ganz = zeilen.zeile(i);
                    const std::string_view slot = ganz.substr(0, schnitt);
                    l -= bytes::codelaenge(ganz.data(), ganz.size());
                    l += std::min<std::uint64_t>(bytes::codelaenge(slot.data(), slot.size()), SLOTLAENGE);
                }
            laenge[k + 1] = l;
        },
        zaehler.nach(1));
    for (std::size_t k = 0; k < stuecke; ++k)
        laenge[k + 1] += laenge[k];

    Zeilenanfaenge anfang(n + 1);
    Speicherblock bytes(laenge[stuecke]);
    char* const erstes = bytes.daten();
    const Paartafel& paare = paartafel();
    const auto* const roh = reinterpret_cast<const unsigned char*>(text);
    std::vector<char> falsch(stuecke, 0); // not bool: the pieces write it at once
    parallel::stuecke(
        stuecke,
        [&](std::size_t k) {
            // Line after line, so that what one line writes past its
            // end is overwritten by the next; nothing past the piece.
            // A line is taken with its line end, which has no codes, and
            // only as far as its codes can reach the slot's end; the
            // codes are then cut there.
            char* ziel = erstes + laenge[k];
            const char* const ende = erstes + laenge[k + 1];
            std::uint64_t a = zeilen.anfang(grenzen[k]);
            for (std::size_t i = grenzen[k]; i < grenzen[k + 1]; ++i) {
                anfang[i] = static_cast<std::uint64_t>(ziel - erstes);
                const std::uint64_t e = zeilen.anfang(i + 1);
                const std::size_t teil = std::min({static_cast<std::size_t>(e - a), schnitt, CODEBYTES_HOECHSTENS});
                if (4 * teil + 8 <= static_cast<std::size_t>(ende - ziel)) {
                    const auto geschrieben =
                        static_cast<std::size_t>(paarweiseSchreiben(roh + a, teil, ziel, paare) - ziel);
                    ziel += std::min(geschrieben, SLOTLAENGE);
                } else {
                    ziel = codesBegrenzt(slots.zeile(i), ziel, ende, tafel);
                }
                a = e;
            }
            falsch[k] = ziel != ende ? 1 : 0;
        },
        zaehler.nach(3));
    // Only lines that hold a CR or LF, which no text ever has, could make
    // the lengths differ.
    if (std::find(falsch.begin(), falsch.end(), 1) != falsch.end())
        throw std::logic_error("codes of unexpected length");
    anfang[n] = laenge[stuecke];
    return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), n, SLOTLAENGE, 0);
}

} // namespace textmodell
