// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/analysen.h"

#include "textmodell/bytes.h"
#include "textmodell/parallel.h"
#include "textmodell/stueckweise.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace textmodell {

namespace {

// Counts bytes, vowels and words of stored lines and cuts two short views out of slot 1. Every
// analysis passes its work to geprueft, which checks the text before and after. The first-line
// analyses read TXT(1) directly. The whole-text ones start from a total over all bytes and
// subtract what lies past the slots' cut; inStuecken spreads that work over pieces of lines, and
// the partial sums are added once all pieces are done. zahlMit turns a count into the shown text.
std::string zahlMit(std::uint64_t n, std::string_view einheit)
{
    std::string text = std::to_string(n);
    text += einheit;
    return text;
}

// Adds up what proStueck(a, e, bytes) gives for each piece of lines [a, e),
// whose bytes `bytes` holds, in parallel.
template <class ProStueck>
std::uint64_t inStuecken(const Zeilen& zeilen, Fortschritt* fortschritt, ProStueck proStueck)
{
    const std::vector<std::size_t> grenzen = zeilenstuecke(zeilen, parallel::stueckgroesse());
    const std::size_t stuecke = grenzen.size() - 1;
    std::vector<std::uint64_t> teile(stuecke);
    Fortschrittszaehler zaehler(fortschritt, stuecke);
    zeilenstueckweise(
        zeilen, grenzen,
        [&](std::size_t k, Stueckbytes bytes) { teile[k] = proStueck(grenzen[k], grenzen[k + 1], bytes); },
        zaehler.nach(1));
    std::uint64_t summe = 0;
    for (const std::uint64_t t : teile)
        summe += t;
    return summe;
}

// Counts with `zaehler` over the bytes of slots 1 to ZEILENZAHL, on every
// core: line ends are never counted, each piece counts all its bytes at once
// and takes its own long lines' cut-off tails back out.
template <class Zaehler>
std::uint64_t ueberAlleSlotsParallel(const Zeilenspeicher& speicher, Fortschritt* fortschritt, Zaehler zaehler)
{
    const Zeilen& zeilen = speicher.zeilen();
    const std::size_t schnitt = speicher.alsListe().schnitt();
    const bool kurz = zeilen.keineLaengerAls(schnitt);
    return inStuecken(zeilen, fortschritt, [&](std::size_t a, std::size_t e, Stueckbytes bytes) {
        std::uint64_t summe = zaehler(bytes.daten, bytes.laenge);
        if (!kurz) {
            Zeilenfolge folge(zeilen);
            for (std::size_t i = a; i < e; ++i) {
                if (folge.spanne(i) <= schnitt)
                    continue;
                const std::string_view zeile = folge.zeileIn(i, bytes.daten, bytes.versatz);
                if (zeile.size() > schnitt)
                    summe -= zaehler(zeile.data() + schnitt, zeile.size() - schnitt);
            }
        }
        return summe;
    });
}

} // namespace

std::uint64_t vokale(std::string_view text) noexcept { return bytes::vokale(text.data(), text.size()); }
std::uint64_t leerzeichen(std::string_view text) noexcept { return bytes::leerzeichen(text.data(), text.size()); }

std::string zeichenText(std::uint64_t n) { return zahlMit(n, " Zeichen"); }
std::string vokaleText(std::uint64_t n) { return zahlMit(n, " Vokale"); }
// The two escaped bytes are the UTF-8 form of the umlaut, whatever encoding the source is read in.
std::string woerterText(std::uint64_t n) { return zahlMit(n, " W\xC3\xB6rter"); }

namespace {

// What `analyse` gives, checked before and after: a text read from a file
// that changed meanwhile gives no result. The passes over the whole text
// check each block they read against its sum as they read it.
template <class Analyse>
auto geprueft(const Zeilenspeicher& speicher, Analyse analyse)
{
    speicher.zeilen().pruefen();
    auto ergebnis = analyse();
    speicher.zeilen().pruefen();
    return ergebnis;
}

// The same for slot 1, whose bytes and line end (which tell its length)
// lie in the first block of a text on disk, the first line starting at
// byte 0: that block is checked against its sum.
template <class Analyse>
auto ersteZeileGeprueft(const Zeilenspeicher& speicher, Analyse analyse)
{
    return geprueft(speicher, [&] {
        const Zeilen& zeilen = speicher.zeilen();
        if (speicher.ZEILENZAHL() > 0) {
            const std::uint64_t anfang = zeilen.anfang(0);
            zeilen.bloeckePruefen(anfang, std::min<std::uint64_t>(zeilen.anfang(1) - anfang, SLOTLAENGE + 2));
        }
        return analyse();
    });
}

} // namespace

std::string textlaenge1Zeile(const Zeilenspeicher& speicher)
{
    return ersteZeileGeprueft(speicher, [&] { return zeichenText(speicher.TXT(1).size()); });
}

std::string_view erste5Zeichen(const Zeilenspeicher& speicher)
{
    return ersteZeileGeprueft(speicher, [&] { return speicher.TXT(1).substr(0, 5); });
}

std::string_view letzte10Zeichen(const Zeilenspeicher& speicher)
{
    return ersteZeileGeprueft(speicher, [&] {
        const std::string_view zeile = speicher.TXT(1);
        return zeile.substr(zeile.size() > 10 ? zeile.size() - 10 : 0);
    });
}

std::string vokalmenge(const Zeilenspeicher& speicher)
{
    return ersteZeileGeprueft(speicher, [&] { return vokaleText(vokale(speicher.TXT(1))); });
}

std::string wortmenge(const Zeilenspeicher& speicher)
{
    return ersteZeileGeprueft(speicher, [&] { return woerterText(leerzeichen(speicher.TXT(1)) + 1); });
}

std::string textlaengeGesamt(const Zeilenspeicher& speicher, Fortschritt* fortschritt)
{
    return geprueft(speicher, [&] {
        // The bytes of all lines are known; only lines longer than a slot
        // give back what lies past their cut.
        const Zeilen& zeilen = speicher.zeilen();
        const std::size_t schnitt = speicher.alsListe().schnitt();
        std::uint64_t summe = zeilen.zeichen();
        if (!zeilen.keineLaengerAls(schnitt))
            summe -= inStuecken(zeilen, fortschritt, [&](std::size_t a, std::size_t e, Stueckbytes bytes) {
                std::uint64_t ueberstand = 0;
                Zeilenfolge folge(zeilen);
                for (std::size_t i = a; i < e; ++i) {
                    if (folge.spanne(i) <= schnitt)
                        continue;
                    const std::size_t laenge = folge.zeileIn(i, bytes.daten, bytes.versatz).size();
                    if (laenge > schnitt)
                        ueberstand += laenge - schnitt;
                }
                return ueberstand;
            });
        return zeichenText(summe);
    });
}

std::string vokalmengeGesamt(const Zeilenspeicher& speicher, Fortschritt* fortschritt)
{
    return geprueft(speicher, [&] { return vokaleText(ueberAlleSlotsParallel(speicher, fortschritt, bytes::vokale)); });
}

std::string wortmengeGesamt(const Zeilenspeicher& speicher, Fortschritt* fortschritt)
{
    return geprueft(speicher, [&] {
        return woerterText(ueberAlleSlotsParallel(speicher, fortschritt, bytes::leerzeichen) + speicher.ZEILENZAHL());
    });
}

} // namespace textmodell
