// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes through everything a file goes through: reading (from
// memory and from a file), filling the line store, the eight analyses, both
// transformations, and saving and reopening. Every step is checked against
// a plain reference written straight from the rules, so the fast paths of
// the core have something obvious to agree with. A disagreement aborts.

#include "dateien.h"
#include "regeln.h"
#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/fehler.h"
#include "textmodell/umwandlungen.h"
#include "textmodell/zeilenspeicher.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using textmodell::Zeilenansicht;
using textmodell::Zeilenspeicher;

namespace {

[[noreturn]] void verletzt(const char* bedingung, int zeile)
{
    std::fprintf(stderr, "fuzz_textfaden.cpp:%d: check failed: %s\n", zeile, bedingung);
    std::abort();
}

#define PRUEFEN(bedingung)                                                                                             \
    do {                                                                                                               \
        if (!(bedingung))                                                                                              \
            verletzt(#bedingung, __LINE__);                                                                            \
    } while (0)

using regeln::Text;

// --- Comparing the core with the references. ---

Text zeilenVon(const Zeilenansicht& ansicht)
{
    Text zeilen;
    for (std::size_t i = 0; i < ansicht.anzahl(); ++i)
        zeilen.emplace_back(ansicht.zeile(i));
    return zeilen;
}

void pruefeSpeicher(const Zeilenspeicher& speicher, const Text& inhalte)
{
    PRUEFEN(speicher.ZEILENZAHL() == inhalte.size());
    for (std::size_t n = 1; n <= inhalte.size(); ++n) {
        PRUEFEN(speicher.TXT(n).size() <= 255);
        PRUEFEN(speicher.TXT(n) == inhalte[n - 1]);
    }
    PRUEFEN(speicher.TXT(speicher.ZEILENZAHL() + 1).empty());
    PRUEFEN(zeilenVon(speicher.alsListe()) == inhalte);

    const regeln::Ergebnisse soll = regeln::ergebnisse(inhalte);
    PRUEFEN(textmodell::textlaenge1Zeile(speicher) == soll.laenge);
    PRUEFEN(textmodell::erste5Zeichen(speicher) == soll.erste5);
    PRUEFEN(textmodell::letzte10Zeichen(speicher) == soll.letzte10);
    PRUEFEN(textmodell::vokalmenge(speicher) == soll.vokale);
    PRUEFEN(textmodell::wortmenge(speicher) == soll.woerter);
    PRUEFEN(textmodell::textlaengeGesamt(speicher) == soll.laengeGesamt);
    PRUEFEN(textmodell::vokalmengeGesamt(speicher) == soll.vokaleGesamt);
    PRUEFEN(textmodell::wortmengeGesamt(speicher) == soll.woerterGesamt);
}

const QTemporaryDir& ordner()
{
    static const QTemporaryDir dir;
    if (!dir.isValid())
        verletzt("a temporary folder", __LINE__);
    return dir;
}

// Saves the lines, checks the file's bytes (each line and CR LF) and that
// reopening it gives the same lines. Each save reserves a large write buffer,
// which under AddressSanitizer costs more than everything else an input
// does; two saves an input are enough: the lines in full, and the store
// written back (cut) after the capitals.
void pruefeSpeichern(const Zeilenansicht& liste, const Text& zeilen)
{
    const QString pfad = ordner().filePath(QStringLiteral("gespeichert.txt"));
    textdatei::speichern(pfad, liste);
    std::string soll;
    for (const std::string& z : zeilen)
        soll += z + "\r\n";
    const QByteArray ist = lesen(pfad);
    PRUEFEN(std::string_view(ist.constData(), static_cast<std::size_t>(ist.size())) == soll);
    PRUEFEN(zeilenVon(textdatei::laden(pfad)) == zeilen);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse)
{
    const std::string_view bytes(reinterpret_cast<const char*>(daten), groesse);
    const Text zeilen = regeln::zerlegen(bytes);
    const Text inhalte = regeln::gespeichert(zeilen);

    // Reading, from memory and from a file.
    textmodell::Speicherblock block(groesse);
    if (groesse)
        std::memcpy(block.daten(), daten, groesse);
    const Zeilenansicht ausSpeicher(textmodell::Zeilen::zerlegen(std::move(block)));
    PRUEFEN(zeilenVon(ausSpeicher) == zeilen);

    const QString eingabe = ordner().filePath(QStringLiteral("eingabe.txt"));
    PRUEFEN(schreiben(eingabe, QByteArray(reinterpret_cast<const char*>(daten), static_cast<qsizetype>(groesse))));
    const Zeilenansicht liste = textdatei::laden(eingabe);
    PRUEFEN(zeilenVon(liste) == zeilen);

    // Saving what the list shows: the lines in full.
    pruefeSpeichern(liste, zeilen);

    // The store and the analyses; the decimal codes of the bytes as read, and
    // the codes of those codes.
    {
        Zeilenspeicher speicher;
        speicher.fuellen(liste);
        pruefeSpeicher(speicher, inhalte);
        textmodell::ascii(speicher);
        const Text codes = regeln::ascii(inhalte);
        pruefeSpeicher(speicher, codes);
        textmodell::ascii(speicher);
        pruefeSpeicher(speicher, regeln::ascii(codes));
    }

    // Capitals (they change the bytes in place, so on lines of their own),
    // then saving the store written back, then the codes of the capitals.
    {
        Zeilenspeicher speicher;
        speicher.fuellen(ausSpeicher);
        pruefeSpeicher(speicher, inhalte);
        textmodell::grossbuchstaben(speicher);
        const Text gross = regeln::gross(inhalte);
        for (std::size_t n = 1; n <= inhalte.size(); ++n) {
            const std::string_view vorher = inhalte[n - 1], nachher = speicher.TXT(n);
            PRUEFEN(vorher.size() == nachher.size());
            for (std::size_t i = 0; i < vorher.size(); ++i) {
                const auto v = static_cast<unsigned char>(vorher[i]);
                const auto w = static_cast<unsigned char>(nachher[i]);
                PRUEFEN(v == w || (v >= 97 && v <= 122 && w == v - 32));
            }
        }
        pruefeSpeicher(speicher, gross);
        pruefeSpeichern(speicher.alsListe(), gross);
        textmodell::ascii(speicher);
        pruefeSpeicher(speicher, regeln::ascii(gross));
    }
    return 0;
}
