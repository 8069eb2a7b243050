// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/umwandlungen.h"

#include "textmodell/bytes.h"
#include "textmodell/codes.h"
#include "textmodell/fehler.h"
#include "textmodell/parallel.h"
#include "textmodell/stueckweise.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace textmodell {

namespace {

// A run of lines for the codes, whose starts are `anfaenge` and whose bytes
// `bytes` holds: as the slots show them, each line's codes cut after
// SLOTLAENGE bytes like every stored string.
codes::Zeilenlauf codezeilen(const Zeilen& zeilen, Stueckbytes bytes, const std::uint64_t* anfaenge, std::size_t anzahl,
                             std::size_t schnitt) noexcept
{
    return {bytes.daten, bytes.laenge, bytes.versatz, anfaenge, anzahl, schnitt, SLOTLAENGE, zeilen.laengsteSpanne()};
}

// The length of the codes of lines [von, bis), whose bytes `bytes` holds,
// in runs of their starts.
std::uint64_t codelaenge(const Zeilen& zeilen, Stueckbytes bytes, std::size_t von, std::size_t bis, std::size_t schnitt)
{
    Zeilenfolge folge(zeilen);
    std::uint64_t laenge = 0;
    for (std::size_t j = von; j < bis;) {
        const Zeilenfolge::Lauf lauf = folge.ab(j, bis - j);
        laenge += codes::laenge(codezeilen(zeilen, bytes, lauf.anfaenge, lauf.zeilen, schnitt));
        j += lauf.zeilen;
    }
    return laenge;
}

// What a thread that writes a result on disk converts at a time before it
// writes it: big enough that a write costs little beside it, small enough
// to stay in the processor's cache.
constexpr std::size_t PUFFER = std::size_t{1} << 20;
// Line starts a thread puts aside for the codes before it writes them
// (512 KiB): a run of empty lines gives many of them and no codes.
constexpr std::size_t PUFFERZEILEN = std::size_t{64} << 10;

// The codes of piece [von, bis), whose bytes `quelle` holds and whose codes
// take the `platz` bytes from byte `ab` on, into `bytes` through buffers of
// the thread's own; `anfaenge(j, starts, m)` takes the starts of the codes
// of lines [j, j + m). Returns how far it came, as codes::schreiben() does:
// never past its place, should the text read otherwise than when it was
// measured.
template <class Anfaenge>
codes::Stand codesSchreiben(const Zeilen& zeilen, Stueckbytes quelle, std::size_t von, std::size_t bis,
                            std::size_t schnitt, std::uint64_t ab, std::size_t platz, Speicherblock& bytes,
                            Anfaenge anfaenge)
{
    static_assert(PUFFER >= SLOTLAENGE, "the codes of one line always fit an empty buffer");
    const auto puffer = std::make_unique_for_overwrite<char[]>(PUFFER);
    const std::size_t platzZeilen = std::min(PUFFERZEILEN, bis - von);
    const auto eintraege = std::make_unique_for_overwrite<std::uint64_t[]>(platzZeilen);
    Zeilenfolge folge(zeilen, PUFFERZEILEN);
    codes::Stand stand;
    while (von + stand.zeilen < bis) {
        const std::size_t j = von + stand.zeilen;
        const Zeilenfolge::Lauf lauf = folge.ab(j, std::min(platzZeilen, bis - j));
        const codes::Codeziel ziel{puffer.get(), std::min(PUFFER, platz - stand.laenge), eintraege.get(),
                                   ab + stand.laenge};
        const codes::Stand s = codes::schreiben(codezeilen(zeilen, quelle, lauf.anfaenge, lauf.zeilen, schnitt), ziel);
        bytes.schreiben(ab + stand.laenge, puffer.get(), s.laenge);
        anfaenge(j, eintraege.get(), s.zeilen);
        stand.zeilen += s.zeilen;
        stand.laenge += s.laenge;
        if (s.zeilen == 0) // one line's codes fit an empty buffer: no room left
            break;
    }
    return stand;
}

} // namespace

std::shared_ptr<Zeilen> inGrossbuchstaben(const Zeilenspeicher& speicher, Fortschritt* fortschritt)
{
    // All bytes of the buffer, into a copy with the same index: line ends
    // are no letters, and bytes past a slot's cut are never shown again once
    // the store is written back, so converting them too changes nothing
    // anyone sees.
    const Zeilen& alt = speicher.zeilen();
    alt.pruefen();
    const std::string_view quelle = alt.bytes();
    Speicherblock neu(quelle.size());
    const std::size_t stueck = parallel::stueckgroesse();
    const std::size_t stuecke = (quelle.size() + stueck - 1) / stueck;
    Fortschrittszaehler zaehler(fortschritt, stuecke);
    if (neu.aufPlatte() || alt.pruefsummen()) {
        // A result on disk is written, not touched, from buffers the source
        // is read into, not mapped: neither's pages become the program's
        // memory, and no page costs a fault. A source held in the user's
        // file is read so too, whatever the result, for its checksums.
        vorgelesen(
            alt, stuecke, stueck,
            [&](std::size_t k) {
                return std::pair<std::uint64_t, std::uint64_t>(k * stueck, std::min(quelle.size(), (k + 1) * stueck));
            },
            [&](std::size_t /*k*/, Stueckbytes bytes) {
                alt.bytesFreigeben(bytes.versatz, bytes.laenge);
                bytes::grossbuchstaben(bytes.daten, bytes.laenge);
                neu.schreiben(bytes.versatz, bytes.daten, bytes.laenge);
            },
            zaehler.nach(1));
        alt.pruefen();
        return std::make_shared<Zeilen>(std::move(neu), alt);
    }
    char* const ziel = neu.daten();
    parallel::stuecke(
        stuecke,
        [&](std::size_t k) {
            const std::size_t anfang = k * stueck;
            const std::size_t ende = std::min(quelle.size(), (k + 1) * stueck);
            alt.bytesHolen(anfang, ende - anfang);
            // In parts that stay in the cache between copy and conversion.
            constexpr std::size_t TEIL = 64 << 10;
            for (std::size_t a = anfang; a < ende; a += TEIL) {
                const std::size_t n = std::min(TEIL, ende - a);
                std::memcpy(ziel + a, quelle.data() + a, n);
                bytes::grossbuchstaben(ziel + a, n);
            }
            alt.bytesFreigeben(anfang, ende - anfang);
        },
        zaehler.nach(1));
    alt.pruefen();
    return std::make_shared<Zeilen>(std::move(neu), alt);
}

std::shared_ptr<Zeilen> alsCodes(const Zeilenspeicher& speicher, Fortschritt* fortschritt)
{
    const Zeilenansicht& slots = speicher.alsListe();
    const Zeilen& zeilen = *slots.zeilen();
    zeilen.pruefen();
    const std::size_t n = zeilen.anzahl();
    if (n == 0)
        return std::make_shared<Zeilen>();

    // First the length of every piece's codes, so that each piece knows
    // where its codes go; then the codes, every piece at its place. Where a
    // piece holds many lines, its bounds fall on whole groups of them, so
    // that the pieces of a packed index are put together without a copy.
    const std::size_t stueck = parallel::stueckgroesse();
    const double zeilenJeStueck = static_cast<double>(n) * static_cast<double>(stueck)
                                  / static_cast<double>(std::max<std::uint64_t>(zeilen.anfang(n), 1));
    const std::vector<std::size_t> grenzen =
        zeilenstuecke(zeilen, stueck, zeilenJeStueck >= 16.0 * Zeilenindex::GRUPPE ? Zeilenindex::GRUPPE : 1);
    const std::size_t stuecke = grenzen.size() - 1;
    const std::size_t schnitt = slots.schnitt();
    // The length pass reads the text; the codes write three times as much.
    Fortschrittszaehler zaehler(fortschritt, 4 * stuecke);
    std::vector<std::uint64_t> stueckanfang(stuecke + 1);
    zeilenstueckweise(
        zeilen, grenzen,
        [&](std::size_t k, Stueckbytes quelle) {
            stueckanfang[k + 1] = codelaenge(zeilen, quelle, grenzen[k], grenzen[k + 1], schnitt);
        },
        zaehler.nach(1));
    // Lengths of what the file holds now, and of no zeros that stand in for
    // pages that could not be read.
    zeilen.pruefen();
    for (std::size_t k = 0; k < stuecke; ++k)
        stueckanfang[k + 1] += stueckanfang[k];

    Speicherblock bytes(stueckanfang[stuecke]);
    // A text on disk gets a packed index, built piece by piece.
    const bool gepackt = bytes.aufPlatte() || zeilen.aufPlatte();
    std::vector<Zeilenindex> teile(gepackt ? stuecke : 0);
    Zeilenanfaenge anfang = gepackt ? Zeilenanfaenge() : Zeilenanfaenge(n + 1);
    char* const erstes = bytes.daten();
    // A result on disk is written, not touched, as the capitals' is.
    const bool schreiben = gepackt || anfang.aufPlatte();
    std::vector<char> falsch(stuecke, 0); // not bool: the pieces write it at once
    zeilenstueckweise(
        zeilen, grenzen,
        [&](std::size_t k, Stueckbytes quelle) {
            const std::size_t von = grenzen[k], bis = grenzen[k + 1];
            const std::size_t platz = stueckanfang[k + 1] - stueckanfang[k];
            codes::Stand stand;
            if (gepackt) {
                // The first line starts where the piece does; each start
                // after it ends the line before.
                Zeilenindex::Bau bau(stueckanfang[k]);
                stand = codesSchreiben(zeilen, quelle, von, bis, schnitt, stueckanfang[k], platz, bytes,
                                       [&](std::size_t j, const std::uint64_t* a, std::size_t m) {
                                           const std::size_t erster = j == von ? 1 : 0;
                                           if (m > erster)
                                               bau.bisAlle(a + erster, m - erster, 0);
                                       });
                bau.bis(stueckanfang[k] + stand.laenge);
                teile[k] = bau.fertig();
            } else if (schreiben) {
                stand = codesSchreiben(
                    zeilen, quelle, von, bis, schnitt, stueckanfang[k], platz, bytes,
                    [&](std::size_t j, const std::uint64_t* a, std::size_t m) { anfang.schreiben(j, a, m); });
            } else {
                const codes::Codeziel ziel{erstes + stueckanfang[k], platz, &anfang[von], stueckanfang[k]};
                stand = codes::schreiben(codezeilen(zeilen, quelle, zeilen.anfaenge() + von, bis - von, schnitt), ziel);
            }
            falsch[k] = stand.zeilen != bis - von || stand.laenge != platz ? 1 : 0;
        },
        zaehler.nach(3));
    // A file changed, or a page that could not be read, is what went wrong
    // then, and is what the user is told, not the codes.
    zeilen.pruefen();
    // Only lines that hold a CR or LF, which no text ever has, could make
    // the lengths differ else: for a text read where it lies in the user's
    // file, bytes another program wrote between the two passes into a place
    // no sum of this pass covered (a line longer than a piece is summed from
    // a read of its own); for any other text a fault of the program's own.
    if (std::find(falsch.begin(), falsch.end(), 1) != falsch.end()) {
        if (const Pruefsummen* summen = zeilen.pruefsummen())
            throw Fehler(geaendert(summen->name()));
        throw std::logic_error("codes of unexpected length");
    }
    if (gepackt) {
        Zeilenindex index;
        index.reservieren(n);
        for (Zeilenindex& teil : teile)
            index.anhaengen(std::move(teil));
        return std::make_shared<Zeilen>(std::move(bytes), std::move(index), SLOTLAENGE, 0);
    }
    anfang.schreiben(n, &stueckanfang[stuecke], 1);
    return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), n, SLOTLAENGE, 0);
}

} // namespace textmodell
