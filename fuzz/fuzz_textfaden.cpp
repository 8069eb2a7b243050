// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes through everything a file goes through, in memory:
// reading (all at once, and in reads whose sizes the input picks), filling
// the line store, the eight analyses, both transformations, and saving into
// memory through the block writer that saving to a file uses. One input in
// 256, picked by its bytes so that a finding repeats, also goes through a
// real file: written, opened, saved and read back. Every step is checked
// against a plain reference written straight from the rules, so the fast
// paths of the core have something obvious to agree with. A disagreement
// aborts.
//
// The passes run in pieces small enough that their edges fall inside the
// inputs, on one thread, which runs the same pieces as several do. Reading
// and saving have a path of their own for several threads: the sampled
// inputs take it too, in memory and through the file.

#include "dateien.h"
#include "regeln.h"
#include "umwandeln.h"

#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/parallel.h"
#include "textmodell/zeilenspeicher.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// Set by the corpus run, which takes every input through a file.
bool fuzzImmerMitDatei = false;

using textmodell::Zeilen;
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

// The lines a view shows are `zeilen`, byte for byte.
bool gleich(const Zeilenansicht& ansicht, const Text& zeilen)
{
    if (ansicht.anzahl() != zeilen.size())
        return false;
    for (std::size_t i = 0; i < zeilen.size(); ++i)
        if (ansicht.zeile(i) != zeilen[i])
            return false;
    return true;
}

// The store holds `inhalte`, slot by slot and as the list it shows.
void pruefeInhalt(const Zeilenspeicher& speicher, const Text& inhalte)
{
    PRUEFEN(speicher.ZEILENZAHL() == inhalte.size());
    for (std::size_t n = 1; n <= inhalte.size(); ++n) {
        PRUEFEN(speicher.TXT(n).size() <= 255);
        PRUEFEN(speicher.TXT(n) == inhalte[n - 1]);
    }
    PRUEFEN(speicher.TXT(speicher.ZEILENZAHL() + 1).empty());
    PRUEFEN(gleich(speicher.alsListe(), inhalte));
}

// ... and the eight analyses report on it what the rules say.
void pruefeSpeicher(const Zeilenspeicher& speicher, const Text& inhalte)
{
    pruefeInhalt(speicher, inhalte);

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

// What a save writes: each line and CR LF.
std::string gespeichert(const Text& zeilen)
{
    std::string bytes;
    for (const std::string& z : zeilen) {
        bytes += z;
        bytes += "\r\n";
    }
    return bytes;
}

class Speichersenke : public textdatei::Senke {
public:
    void schreiben(const char* p, std::size_t n) override { bytes.append(p, n); }
    std::string bytes;
};

// Saves the lines into memory: block after block, or with a second thread
// filling the blocks.
void pruefeSpeichern(const Zeilenansicht& liste, const Text& zeilen, std::size_t threads = 1)
{
    textmodell::parallel::threadzahlSetzen(threads);
    Speichersenke senke;
    textdatei::schreiben(senke, liste);
    PRUEFEN(senke.bytes == gespeichert(zeilen));
    textmodell::parallel::threadzahlSetzen(1);
}

// Reads `bytes` as a file is read, in reads of 1 to 32 bytes as the bytes
// themselves say: on one thread, or with a second one indexing.
void pruefeLesen(std::string_view bytes, const Text& zeilen, std::size_t threads = 1)
{
    textmodell::parallel::threadzahlSetzen(threads);
    std::size_t ab = 0;
    const auto liste = Zeilen::lesenUndZerlegen(bytes.size(), [&](char* ziel, std::size_t platz) {
        const std::size_t n =
            std::min({platz, bytes.size() - ab, std::size_t{1} + static_cast<unsigned char>(bytes[ab]) % 32});
        std::memcpy(ziel, bytes.data() + ab, n);
        ab += n;
        return n;
    });
    PRUEFEN(gleich(Zeilenansicht(liste), zeilen));
    textmodell::parallel::threadzahlSetzen(1);
}

const QTemporaryDir& ordner()
{
    static const QTemporaryDir dir;
    if (!dir.isValid())
        verletzt("a temporary folder", __LINE__);
    return dir;
}

// The input as a file: opened, then saved and opened again.
void pruefeDatei(std::string_view bytes, const Text& zeilen)
{
    textmodell::parallel::threadzahlSetzen(3);
    const QString eingabe = ordner().filePath(QStringLiteral("eingabe.txt"));
    PRUEFEN(schreiben(eingabe, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))));
    const Zeilenansicht liste = textdatei::laden(eingabe);
    PRUEFEN(gleich(liste, zeilen));

    const QString pfad = ordner().filePath(QStringLiteral("gespeichert.txt"));
    textdatei::speichern(pfad, liste);
    const QByteArray ist = lesen(pfad);
    PRUEFEN(std::string_view(ist.constData(), static_cast<std::size_t>(ist.size())) == gespeichert(zeilen));
    PRUEFEN(gleich(textdatei::laden(pfad), zeilen));
    textmodell::parallel::threadzahlSetzen(1);
}

// One input in 256, by a hash of its bytes. Such an input starts about eight
// threads and costs about six inputs on one thread under the sanitizer: at
// one in 64 they took a tenth of the run.
bool mitDatei(std::string_view bytes)
{
    std::uint32_t h = 2166136261u;
    for (const char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return fuzzImmerMitDatei || h % 256 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse)
{
    textmodell::parallel::threadzahlSetzen(1);
    textmodell::parallel::stueckgroesseSetzen(24);
    const std::string_view bytes(reinterpret_cast<const char*>(daten), groesse);
    const Text zeilen = regeln::zerlegen(bytes);
    const Text inhalte = regeln::gespeichert(zeilen);

    // Reading.
    textmodell::Speicherblock block(groesse);
    if (groesse)
        std::memcpy(block.daten(), daten, groesse);
    const Zeilenansicht liste(Zeilen::zerlegen(std::move(block)));
    PRUEFEN(gleich(liste, zeilen));
    pruefeLesen(bytes, zeilen);

    // Saving what the list shows: the lines in full.
    pruefeSpeichern(liste, zeilen);

    // The store and the analyses; the decimal codes of the bytes as read, and
    // the codes of those codes. The codes of codes are digits and bars only,
    // whose analyses the first codes have run already: there only the slots
    // are compared.
    {
        Zeilenspeicher speicher;
        speicher.fuellen(liste);
        pruefeSpeicher(speicher, inhalte);
        umwandeln::ascii(speicher);
        const Text codes = regeln::ascii(inhalte);
        pruefeSpeicher(speicher, codes);
        umwandeln::ascii(speicher);
        pruefeInhalt(speicher, regeln::ascii(codes));
    }

    // Capitals, then saving the store written back, then the codes of the
    // capitals (the slots only, as above).
    {
        Zeilenspeicher speicher;
        speicher.fuellen(liste);
        umwandeln::grossbuchstaben(speicher);
        const Text gross = regeln::gross(inhalte);
        pruefeSpeicher(speicher, gross);
        // The lines the list showed before keep their bytes.
        PRUEFEN(gleich(liste, zeilen));
        pruefeSpeichern(speicher.alsListe(), gross);
        umwandeln::ascii(speicher);
        pruefeInhalt(speicher, regeln::ascii(gross));
    }

    if (mitDatei(bytes)) {
        pruefeLesen(bytes, zeilen, 2);
        pruefeSpeichern(liste, zeilen, 2);
        pruefeDatei(bytes, zeilen);
    }
    return 0;
}
