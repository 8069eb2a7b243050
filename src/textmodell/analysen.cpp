// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/analysen.h"

#include "textmodell/bytes.h"

namespace textmodell {

namespace {

std::string zahlMit(std::uint64_t n, std::string_view einheit)
{
    std::string text = std::to_string(n);
    text += einheit;
    return text;
}

// Counts with `zaehler` over the bytes of slots 1 to ZEILENZAHL, in one
// pass over the whole buffer: line ends are never counted, and only where a
// line is longer than a slot is its cut-off tail taken back out.
template <class Zaehler>
std::uint64_t ueberAlleSlots(const Zeilenspeicher& speicher, Zaehler zaehler) noexcept
{
    const Zeilen& zeilen = speicher.zeilen();
    const std::string_view alle = zeilen.bytes();
    const std::size_t schnitt = speicher.alsListe().schnitt();
    std::uint64_t summe = zaehler(alle.data(), alle.size());
    if (!zeilen.keineLaengerAls(schnitt)) {
        for (std::size_t i = 0; i < zeilen.anzahl(); ++i) {
            const std::string_view zeile = zeilen.zeile(i);
            if (zeile.size() > schnitt)
                summe -= zaehler(zeile.data() + schnitt, zeile.size() - schnitt);
        }
    }
    return summe;
}

} // namespace

std::uint64_t vokale(std::string_view text) noexcept { return bytes::vokale(text.data(), text.size()); }
std::uint64_t leerzeichen(std::string_view text) noexcept { return bytes::leerzeichen(text.data(), text.size()); }

std::string zeichenText(std::uint64_t n) { return zahlMit(n, " Zeichen"); }
std::string vokaleText(std::uint64_t n) { return zahlMit(n, " Vokale"); }
std::string woerterText(std::uint64_t n) { return zahlMit(n, " W\xC3\xB6rter"); }

std::string textlaenge1Zeile(const Zeilenspeicher& speicher) { return zeichenText(speicher.TXT(1).size()); }

std::string_view erste5Zeichen(const Zeilenspeicher& speicher) noexcept { return speicher.TXT(1).substr(0, 5); }

std::string_view letzte10Zeichen(const Zeilenspeicher& speicher) noexcept
{
    const std::string_view zeile = speicher.TXT(1);
    return zeile.substr(zeile.size() > 10 ? zeile.size() - 10 : 0);
}

std::string vokalmenge(const Zeilenspeicher& speicher) { return vokaleText(vokale(speicher.TXT(1))); }

std::string wortmenge(const Zeilenspeicher& speicher) { return woerterText(leerzeichen(speicher.TXT(1)) + 1); }

std::string textlaengeGesamt(const Zeilenspeicher& speicher)
{
    std::uint64_t summe = 0;
    const std::size_t n = speicher.ZEILENZAHL();
    for (std::size_t z = 1; z <= n; ++z)
        summe += speicher.TXT(z).size();
    return zeichenText(summe);
}

std::string vokalmengeGesamt(const Zeilenspeicher& speicher)
{
    return vokaleText(ueberAlleSlots(speicher, bytes::vokale));
}

std::string wortmengeGesamt(const Zeilenspeicher& speicher)
{
    return woerterText(ueberAlleSlots(speicher, bytes::leerzeichen) + speicher.ZEILENZAHL());
}

} // namespace textmodell
