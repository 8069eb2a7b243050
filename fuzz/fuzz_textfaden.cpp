// Arbitrary bytes through everything a file goes through: reading (from
// memory and from a file), filling the line store, the eight analyses, both
// transformations, and saving and reopening. Every step is checked against
// a plain reference written straight from the rules, so the fast paths of
// the core have something obvious to agree with. A disagreement aborts.

#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/fehler.h"
#include "textmodell/umwandlungen.h"
#include "textmodell/zeilenspeicher.h"

#include <QByteArray>
#include <QFile>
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

#define PRUEFEN(bedingung)                                                                         \
    do {                                                                                           \
        if (!(bedingung))                                                                          \
            verletzt(#bedingung, __LINE__);                                                        \
    } while (0)

using Text = std::vector<std::string>;

// --- The references, one rule each, as plainly as possible. ---

// A line ends at CR LF, a lone LF or a lone CR; text after the last line end
// is a last line.
Text zerlegenReferenz(std::string_view bytes)
{
    Text zeilen;
    std::string zeile;
    bool offen = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            zeilen.push_back(zeile);
            zeile.clear();
            offen = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            zeile += c;
            offen = true;
        }
    }
    if (offen)
        zeilen.push_back(zeile);
    return zeilen;
}

// What the store holds: every line cut to 255 bytes.
Text gespeichertReferenz(const Text& zeilen)
{
    Text inhalte;
    for (const std::string& z : zeilen)
        inhalte.push_back(z.substr(0, 255));
    return inhalte;
}

std::string zahl(unsigned long long n, const char* einheit)
{
    char puffer[64];
    std::snprintf(puffer, sizeof puffer, "%llu%s", n, einheit);
    return puffer;
}

bool istVokal(char c) { return std::string_view("AEIOUaeiou").find(c) != std::string_view::npos; }

unsigned long long vokaleIn(const std::string& s)
{
    unsigned long long n = 0;
    for (const char c : s)
        if (istVokal(c))
            ++n;
    return n;
}

unsigned long long leerzeichenIn(const std::string& s)
{
    unsigned long long n = 0;
    for (const char c : s)
        if (c == ' ')
            ++n;
    return n;
}

// Copy(s, start, anzahl) with positions from 1: a start of 1 or less means 1,
// one beyond the end gives nothing, the count is cut to what remains.
std::string kopie(const std::string& s, long long start, long long anzahl)
{
    const auto laenge = static_cast<long long>(s.size());
    if (start < 1)
        start = 1;
    if (start > laenge)
        return {};
    if (anzahl > laenge - start + 1)
        anzahl = laenge - start + 1;
    return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(anzahl));
}

struct Ergebnisse {
    std::string laenge, erste5, letzte10, vokale, woerter;
    std::string laengeGesamt, vokaleGesamt, woerterGesamt;
};

Ergebnisse ergebnisseReferenz(const Text& inhalte)
{
    const std::string erste = inhalte.empty() ? std::string{} : inhalte[0];
    const auto l = static_cast<long long>(erste.size());
    unsigned long long laenge = 0, vokale = 0, leer = 0;
    for (const std::string& s : inhalte) {
        laenge += s.size();
        vokale += vokaleIn(s);
        leer += leerzeichenIn(s);
    }
    return {
        zahl(erste.size(), " Zeichen"),
        kopie(erste, 1, 5),
        kopie(erste, l - 9, 10),
        zahl(vokaleIn(erste), " Vokale"),
        zahl(leerzeichenIn(erste) + 1, " W\xC3\xB6rter"),
        zahl(laenge, " Zeichen"),
        zahl(vokale, " Vokale"),
        zahl(leer + inhalte.size(), " W\xC3\xB6rter"),
    };
}

Text grossReferenz(Text inhalte)
{
    for (std::string& s : inhalte)
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    return inhalte;
}

Text asciiReferenz(const Text& inhalte)
{
    Text codes;
    for (const std::string& s : inhalte) {
        std::string code;
        for (const char c : s)
            code += std::to_string(static_cast<unsigned char>(c)) + "|";
        codes.push_back(code.substr(0, 255));
    }
    return codes;
}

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
    PRUEFEN(zeilenVon(speicher.zurueckschreiben()) == inhalte);

    const Ergebnisse soll = ergebnisseReferenz(inhalte);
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

QByteArray dateiInhalt(const QString& pfad)
{
    QFile f(pfad);
    PRUEFEN(f.open(QIODevice::ReadOnly));
    return f.readAll();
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
    const QByteArray ist = dateiInhalt(pfad);
    PRUEFEN(std::string_view(ist.constData(), static_cast<std::size_t>(ist.size())) == soll);
    PRUEFEN(zeilenVon(textdatei::laden(pfad)) == zeilen);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse)
{
    const std::string_view bytes(reinterpret_cast<const char*>(daten), groesse);
    const Text zeilen = zerlegenReferenz(bytes);
    const Text inhalte = gespeichertReferenz(zeilen);

    // Reading, from memory and from a file.
    textmodell::Speicherblock block(groesse);
    if (groesse)
        std::memcpy(block.daten(), daten, groesse);
    const Zeilenansicht ausSpeicher(textmodell::Zeilen::zerlegen(std::move(block)));
    PRUEFEN(zeilenVon(ausSpeicher) == zeilen);

    const QString eingabe = ordner().filePath(QStringLiteral("eingabe.txt"));
    {
        QFile f(eingabe);
        PRUEFEN(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        PRUEFEN(f.write(reinterpret_cast<const char*>(daten), static_cast<qint64>(groesse))
                == static_cast<qint64>(groesse));
    }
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
        const Text codes = asciiReferenz(inhalte);
        pruefeSpeicher(speicher, codes);
        textmodell::ascii(speicher);
        pruefeSpeicher(speicher, asciiReferenz(codes));
    }

    // Capitals (they change the bytes in place, so on lines of their own),
    // then saving the store written back, then the codes of the capitals.
    {
        Zeilenspeicher speicher;
        speicher.fuellen(ausSpeicher);
        pruefeSpeicher(speicher, inhalte);
        textmodell::grossbuchstaben(speicher);
        const Text gross = grossReferenz(inhalte);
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
        pruefeSpeichern(speicher.zurueckschreiben(), gross);
        textmodell::ascii(speicher);
        pruefeSpeicher(speicher, asciiReferenz(gross));
    }
    return 0;
}
