// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/umwandlungen.h"

#include "textmodell/bytes.h"
#include "textmodell/codes.h"
#include "textmodell/parallel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace textmodell {

namespace {

// Lines [von, bis) for the codes: as the slots show them, each line's codes
// cut after SLOTLAENGE bytes like every stored string.
codes::Zeilenlauf codezeilen(const Zeilen& zeilen, std::size_t von, std::size_t bis, std::size_t schnitt) noexcept
{
    const std::string_view text = zeilen.bytes();
    return {text.data(), text.size(), 0,          zeilen.anfaenge() + von,
            bis - von,   schnitt,     SLOTLAENGE, zeilen.laengsteSpanne()};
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
    char* const ziel = neu.daten();
    parallel::stuecke(
        stuecke,
        [&](std::size_t k) {
            // In parts that stay in the cache between copy and conversion.
            const std::size_t ende = std::min(quelle.size(), (k + 1) * stueck);
            alt.bytesHolen(k * stueck, ende - k * stueck);
            neu.holen(k * stueck, ende - k * stueck);
            constexpr std::size_t TEIL = 64 << 10;
            for (std::size_t a = k * stueck; a < ende; a += TEIL) {
                const std::size_t n = std::min(TEIL, ende - a);
                std::memcpy(ziel + a, quelle.data() + a, n);
                bytes::grossbuchstaben(ziel + a, n);
            }
            alt.bytesFreigeben(k * stueck, ende - k * stueck);
            neu.freigeben(k * stueck, ende - k * stueck);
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
    // where its codes go; then the codes, every piece at its place.
    const std::vector<std::size_t> grenzen = zeilenstuecke(zeilen, parallel::stueckgroesse());
    const std::size_t stuecke = grenzen.size() - 1;
    const std::size_t schnitt = slots.schnitt();
    // The length pass reads the text; the codes write three times as much.
    Fortschrittszaehler zaehler(fortschritt, 4 * stuecke);
    std::vector<std::uint64_t> stueckanfang(stuecke + 1);
    parallel::stuecke(
        stuecke,
        [&](std::size_t k) {
            zeilen.holen(grenzen[k], grenzen[k + 1]);
            stueckanfang[k + 1] = codes::laenge(codezeilen(zeilen, grenzen[k], grenzen[k + 1], schnitt));
            zeilen.freigeben(grenzen[k], grenzen[k + 1]);
        },
        zaehler.nach(1));
    for (std::size_t k = 0; k < stuecke; ++k)
        stueckanfang[k + 1] += stueckanfang[k];

    Speicherblock bytes(stueckanfang[stuecke]);
    // A text on disk gets its index on disk as well.
    Zeilenanfaenge anfang = Zeilenanfaenge::mit(n + 1, bytes.aufPlatte() || zeilen.aufPlatte());
    char* const erstes = bytes.daten();
    std::vector<char> falsch(stuecke, 0); // not bool: the pieces write it at once
    parallel::stuecke(
        stuecke,
        [&](std::size_t k) {
            const std::size_t platz = stueckanfang[k + 1] - stueckanfang[k];
            zeilen.holen(grenzen[k], grenzen[k + 1]);
            bytes.holen(stueckanfang[k], platz);
            anfang.holen(grenzen[k], grenzen[k + 1] - grenzen[k]);
            const codes::Codeziel ziel{erstes + stueckanfang[k], platz, &anfang[grenzen[k]], stueckanfang[k]};
            const codes::Stand stand = codes::schreiben(codezeilen(zeilen, grenzen[k], grenzen[k + 1], schnitt), ziel);
            falsch[k] = stand.zeilen != grenzen[k + 1] - grenzen[k] || stand.laenge != platz ? 1 : 0;
            zeilen.freigeben(grenzen[k], grenzen[k + 1]);
            bytes.freigeben(stueckanfang[k], platz);
            anfang.freigeben(grenzen[k], grenzen[k + 1] - grenzen[k]);
        },
        zaehler.nach(3));
    // A file changed meanwhile, not the codes, is what went wrong then.
    zeilen.pruefen();
    // Only lines that hold a CR or LF, which no text ever has, could make
    // the lengths differ.
    if (std::find(falsch.begin(), falsch.end(), 1) != falsch.end())
        throw std::logic_error("codes of unexpected length");
    anfang[n] = stueckanfang[stuecke];
    return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), n, SLOTLAENGE, 0);
}

} // namespace textmodell
