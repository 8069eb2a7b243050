// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/umwandlungen.h"

#include "textmodell/bytes.h"
#include "textmodell/parallel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace textmodell {

namespace {

// The one rule for writing codes, and how far they reach:
// - a line's codes are cut after SLOTLAENGE bytes, and every code takes at
//   least 2 bytes, so only a line's first CODEBYTES_HOECHSTENS bytes (and
//   only as many as the slot shows) can reach the cut;
// - a code takes at most 4 bytes, so a line of at most UNGESCHNITTEN_BIS
//   bytes, its line end counted, never reaches it: its codes are exactly as
//   long as bytes::codelaenge() says;
// - the writer stores past the codes, up to bytes::codesReichweite(n) for
//   n bytes from where they start.
constexpr std::size_t CODEBYTES_HOECHSTENS = SLOTLAENGE / 2 + 1;
constexpr std::size_t UNGESCHNITTEN_BIS = SLOTLAENGE / 4;

// The bytes of a line that its codes come from, from its length with its
// line end and the cut of the slots.
constexpr std::size_t codebytes(std::uint64_t laengeMitEnde, std::size_t schnitt) noexcept
{
    return static_cast<std::size_t>(std::min<std::uint64_t>({laengeMitEnde, schnitt, CODEBYTES_HOECHSTENS}));
}

// One line's codes at `ziel`, cut to a slot and to `ende`; returns their
// end. `lesbar` bytes may be read at `q`. Where the writer's reach does not
// fit before `ende` (at the end of a piece, which another thread may be
// writing past), the codes are written aside first.
char* zeileSchreiben(const char* q, std::size_t n, std::size_t lesbar, char* ziel, const char* ende) noexcept
{
    const auto platz = static_cast<std::size_t>(ende - ziel);
    if (bytes::codesReichweite(n) <= platz)
        return ziel + bytes::codesSchreiben(q, n, lesbar, ziel, SLOTLAENGE);
    std::array<char, bytes::codesReichweite(CODEBYTES_HOECHSTENS)> beiseite;
    const std::size_t behalten = std::min(bytes::codesSchreiben(q, n, lesbar, beiseite.data(), SLOTLAENGE), platz);
    if (behalten > 0) // a text of empty lines has no buffer at all
        std::memcpy(ziel, beiseite.data(), behalten);
    return ziel + behalten;
}

// How much longer a line's codes are counted over all its bytes than its
// slot shows: what lies past the bytes its codes come from, and past the cut.
std::uint64_t ueberschuss(const char* zeile, std::uint64_t spanne, std::size_t schnitt) noexcept
{
    const std::size_t genutzt = codebytes(spanne, schnitt);
    // Most lines are read whole: one pass over them is enough.
    const std::uint64_t dahinter = genutzt < spanne ? bytes::codelaenge(zeile + genutzt, spanne - genutzt) : 0;
    const std::uint64_t vorn = bytes::codelaenge(zeile, genutzt);
    return dahinter + (vorn > SLOTLAENGE ? vorn - SLOTLAENGE : 0);
}

// The length of the codes of lines [von, bis), each cut to its slot: all
// their bytes at once, less what the lines that may reach the cut lose.
std::uint64_t codelaengeDerZeilen(const Zeilen& zeilen, std::size_t von, std::size_t bis, std::size_t schnitt)
{
    const char* const text = zeilen.bytes().data();
    const std::uint64_t a = zeilen.anfang(von);
    std::uint64_t laenge = bytes::codelaenge(text + a, zeilen.anfang(bis) - a);
    const std::size_t ungeschnitten = std::min(UNGESCHNITTEN_BIS, schnitt);
    if (zeilen.keineLaengerAls(ungeschnitten))
        return laenge;
    for (std::size_t i = von; i < bis; ++i) {
        const std::uint64_t spanne = zeilen.anfang(i + 1) - zeilen.anfang(i);
        if (spanne > ungeschnitten)
            laenge -= ueberschuss(text + zeilen.anfang(i), spanne, schnitt);
    }
    return laenge;
}

// Where each piece's codes start, and at the end their whole length.
std::vector<std::uint64_t> stueckanfaenge(const Zeilen& zeilen, const std::vector<std::size_t>& grenzen,
                                          std::size_t schnitt, Fortschrittszaehler& zaehler)
{
    const std::size_t stuecke = grenzen.size() - 1;
    std::vector<std::uint64_t> anfang(stuecke + 1);
    parallel::stuecke(
        stuecke,
        [&](std::size_t k) { anfang[k + 1] = codelaengeDerZeilen(zeilen, grenzen[k], grenzen[k + 1], schnitt); },
        zaehler.nach(1));
    for (std::size_t k = 0; k < stuecke; ++k)
        anfang[k + 1] += anfang[k];
    return anfang;
}

// The codes of lines [von, bis) at `ziel`, up to `ende` and not past it;
// each line's start goes to `anfang`, counted from `erstes`. Runs of lines
// that lie wholly within the cut and the bytes that can reach it go through
// the stream in one; others one by one. Returns the end of the codes.
char* zeilenSchreiben(const Zeilen& zeilen, std::size_t von, std::size_t bis, std::size_t schnitt, char* ziel,
                      const char* ende, const char* erstes, Zeilenanfaenge& anfang)
{
    const std::string_view text = zeilen.bytes();
    const std::size_t ganz = std::min(schnitt, CODEBYTES_HOECHSTENS);
    const bool alleGanz = zeilen.keineLaengerAls(ganz);
    auto spanne = [&](std::size_t i) { return zeilen.anfang(i + 1) - zeilen.anfang(i); };
    std::size_t i = von;
    while (i < bis) {
        std::size_t j = alleGanz ? bis : i;
        while (j < bis && spanne(j) <= ganz)
            ++j;
        const std::uint64_t a = zeilen.anfang(i);
        if (j > i) {
            const bytes::Stromzeilen lauf{zeilen.anfaenge() + i, j - i, a, &anfang[i],
                                          static_cast<std::uint64_t>(ziel - erstes)};
            ziel += bytes::codesStrom(text.data() + a, zeilen.anfang(j) - a, text.size() - a, ziel,
                                      static_cast<std::size_t>(ende - ziel), lauf, SLOTLAENGE);
            i = j;
            continue;
        }
        anfang[i] = static_cast<std::uint64_t>(ziel - erstes);
        ziel = zeileSchreiben(text.data() + a, codebytes(spanne(i), schnitt), text.size() - a, ziel, ende);
        ++i;
    }
    return ziel;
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
    const Zeilenansicht& slots = speicher.alsListe();
    const Zeilen& zeilen = *slots.zeilen();
    const std::size_t n = zeilen.anzahl();
    if (n == 0)
        return std::make_shared<Zeilen>();

    // First the length of every piece's codes, so that each piece knows
    // where its codes go; then the codes, every piece at its place.
    const std::vector<std::size_t> grenzen = zeilenstuecke(zeilen, parallel::stueckgroesse());
    const std::size_t stuecke = grenzen.size() - 1;
    const std::size_t schnitt = slots.schnitt();
    // The length pass reads the text; the codes write three times as much.
    Fortschrittszaehler zaehler(fortschritt, 4 * stuecke);
    const std::vector<std::uint64_t> stueckanfang = stueckanfaenge(zeilen, grenzen, schnitt, zaehler);

    Zeilenanfaenge anfang(n + 1);
    Speicherblock bytes(stueckanfang[stuecke]);
    char* const erstes = bytes.daten();
    std::vector<char> falsch(stuecke, 0); // not bool: the pieces write it at once
    parallel::stuecke(
        stuecke,
        [&](std::size_t k) {
            char* const ende = erstes + stueckanfang[k + 1];
            char* const bis = zeilenSchreiben(zeilen, grenzen[k], grenzen[k + 1], schnitt, erstes + stueckanfang[k],
                                              ende, erstes, anfang);
            falsch[k] = bis != ende ? 1 : 0;
        },
        zaehler.nach(3));
    // Only lines that hold a CR or LF, which no text ever has, could make
    // the lengths differ.
    if (std::find(falsch.begin(), falsch.end(), 1) != falsch.end())
        throw std::logic_error("codes of unexpected length");
    anfang[n] = stueckanfang[stuecke];
    return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), n, SLOTLAENGE, 0);
}

} // namespace textmodell
