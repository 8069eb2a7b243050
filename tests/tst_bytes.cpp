// SPDX-License-Identifier: GPL-3.0-or-later
// The vector passes, the codes' writer, and the store's whole-text results
// and both transformations, against a plain reading of the rules, over
// random bytes: every byte value, every kind of line end, lines shorter and
// longer than a slot, lengths on both sides of the 64-byte blocks, regions
// too small for the whole text, on every vector width.

#include "regeln.h"
#include "testzeilen.h"
#include "umwandeln.h"

#include "textmodell/analysen.h"
#include "textmodell/bytes.h"
#include "textmodell/codes.h"
#include "textmodell/parallel.h"

#include <QtTest>

#include <hwy/targets.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <random>

using namespace textmodell;

namespace {

// Random bytes with many line ends, so CR LF pairs fall on block edges.
std::string zufallsbytes(std::mt19937& zufall, std::size_t n, int zeilenendenJe256)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(n, '\0');
    for (char& c : s) {
        const int b = byte(zufall);
        if (b < zeilenendenJe256)
            c = "\r\n"[b % 2];
        else
            c = static_cast<char>(byte(zufall));
    }
    return s;
}

} // namespace

class TestBytes : public QObject {
    Q_OBJECT

private slots:
    void wieDieRegeln_data();
    void wieDieRegeln();
    void codesEinerZeile_data();
    void codesEinerZeile();
    void codesVielerZeilen_data();
    void codesVielerZeilen();
    void gesamtWieReferenz_data();
    void gesamtWieReferenz();
};

// Every vector width this processor runs, not only the widest, which is the
// one the program picks: another machine picks another.
void TestBytes::wieDieRegeln_data()
{
    QTest::addColumn<qint64>("ziel");
    QTest::addColumn<int>("laenge");
    QTest::addColumn<int>("zeilenendenJe256");
    for (const std::int64_t ziel : hwy::SupportedAndGeneratedTargets())
        for (const int laenge : {0, 1, 63, 64, 65, 127, 128, 129, 1000, 70000})
            for (const int dichte : {0, 4, 128, 256})
                QTest::addRow("%s, %d bytes, %d/256 line ends", hwy::TargetName(ziel), laenge, dichte)
                    << qint64{ziel} << laenge << dichte;
}

void TestBytes::wieDieRegeln()
{
    QFETCH(qint64, ziel);
    QFETCH(int, laenge);
    QFETCH(int, zeilenendenJe256);
    hwy::SetSupportedTargetsForTest(ziel);
    const auto zurueck = qScopeGuard([] { hwy::SetSupportedTargetsForTest(0); });
    std::mt19937 zufall(static_cast<unsigned>(laenge * 1000 + zeilenendenJe256));
    for (int runde = 0; runde < 20; ++runde) {
        const std::string s = zufallsbytes(zufall, static_cast<std::size_t>(laenge), zeilenendenJe256);
        // Every offset into the buffer, so vector loads start unaligned too.
        for (std::size_t ab = 0; ab < std::min<std::size_t>(s.size(), 3); ++ab) {
            const char* p = s.data() + ab;
            const std::size_t n = s.size() - ab;
            const std::string_view t(p, n);
            const std::vector<std::uint64_t> enden = regeln::zeilenenden(t);
            std::uint64_t endbytes = 0, codelaenge = 0;
            for (const char c : t) {
                const bool ende = c == '\r' || c == '\n';
                endbytes += ende ? 1 : 0;
                codelaenge += ende ? 0 : regeln::code(c).size();
            }
            QCOMPARE(bytes::vokale(p, n), regeln::vokale(t));
            QCOMPARE(bytes::leerzeichen(p, n), regeln::leerzeichen(t));
            QCOMPARE(bytes::zeilenenden(p, n), enden.size());
            QCOMPARE(bytes::zeilenendbytes(p, n), endbytes);
            QCOMPARE(bytes::codelaenge(p, n), codelaenge);

            std::vector<std::uint64_t> positionen(n + bytes::NACHLAUF);
            const std::size_t k = bytes::nachZeilenenden(p, n, positionen.data());
            QCOMPARE(k, enden.size());
            positionen.resize(k); // past the end: undefined
            QCOMPARE(positionen, enden);

            std::string gross(p, n);
            bytes::grossbuchstaben(gross.data(), n);
            QCOMPARE(gross, regeln::grossbuchstaben(std::string(t)));
        }
    }
}

// The codes of bytes, CR and LF giving none, not cut.
std::string codesUngeschnitten(std::string_view bytes)
{
    std::string codes;
    for (const char c : bytes)
        if (c != '\r' && c != '\n')
            codes += regeln::code(c);
    return codes;
}

// A region of `platz` bytes with guard bytes behind it, so that a store past
// the region shows without the address sanitizer too.
class Region {
public:
    explicit Region(std::size_t platz) : bytes_(platz + WACHE, '#'), platz_(platz) {}
    char* daten() { return bytes_.data(); }
    std::size_t platz() const { return platz_; }
    bool unberuehrtDahinter() const { return bytes_.compare(platz_, WACHE, std::string(WACHE, '#')) == 0; }

private:
    static constexpr std::size_t WACHE = 64;
    std::string bytes_;
    std::size_t platz_;
};

// Each line's codes by the rules: from its first `schnitt` bytes, cut after
// `hoechstens`.
std::vector<std::string> sollCodes(std::string_view text, const std::vector<std::uint64_t>& anfang, std::size_t schnitt,
                                   std::size_t hoechstens)
{
    std::vector<std::string> soll;
    for (std::size_t k = 0; k + 1 < anfang.size(); ++k) {
        const std::string_view zeile = text.substr(anfang[k], anfang[k + 1] - anfang[k]);
        soll.push_back(codesUngeschnitten(zeile.substr(0, schnitt)).substr(0, hoechstens));
    }
    return soll;
}

// The lines starting at anfang[von] (anfang holds the end of the last one
// too), read from the text at p, which holds `groesse` bytes from position
// `versatz` on.
codes::Zeilenlauf lauf(const char* p, std::size_t groesse, std::uint64_t versatz,
                       const std::vector<std::uint64_t>& anfang, std::size_t von, std::size_t schnitt,
                       std::size_t hoechstens)
{
    return {p, groesse, versatz, anfang.data() + von, anfang.size() - 1 - von, schnitt, hoechstens};
}

// One line through the writer: every length up to past the bytes that can
// show, from every offset, at the very end of its bytes (a buffer of exactly
// their size, so that the address sanitizer sees any read past it) and with
// bytes behind them, into room exactly as long as its codes.
void TestBytes::codesEinerZeile_data()
{
    QTest::addColumn<qint64>("ziel");
    QTest::addColumn<QByteArray>("bytes");
    std::mt19937 zufall(7);
    const std::string zufaellig = zufallsbytes(zufall, 4096, 16);
    QByteArray alle(512, '\0'); // every byte value, twice, in no order
    for (int i = 0; i < alle.size(); ++i)
        alle[i] = static_cast<char>((i * 167 + 13) % 256);
    const std::pair<const char*, QByteArray> arten[] = {
        {"random with CR and LF", QByteArray::fromStdString(zufaellig)},
        {"every byte value", alle},
        // Three bytes a code: 85 of them fill a slot exactly.
        {"capitals", QByteArray(400, 'A')},
        {"three-digit codes", QByteArray(400, '\xC8')},
        {"one-digit codes", QByteArray(400, '\x05')},
        {"line ends only", QByteArray(400, '\n')},
    };
    for (const std::int64_t ziel : hwy::SupportedAndGeneratedTargets())
        for (const auto& [name, bytes] : arten)
            QTest::addRow("%s, %s", hwy::TargetName(ziel), name) << qint64{ziel} << bytes;
}

void TestBytes::codesEinerZeile()
{
    QFETCH(qint64, ziel);
    QFETCH(QByteArray, bytes);
    hwy::SetSupportedTargetsForTest(ziel);
    const auto zurueck = qScopeGuard([] { hwy::SetSupportedTargetsForTest(0); });
    std::vector<std::size_t> laengen(131);
    std::iota(laengen.begin(), laengen.end(), 0);
    laengen.insert(laengen.end(), {200, 255, 256, 300});
    for (const std::size_t n : laengen)
        for (std::size_t ab = 0; ab < 4; ++ab)
            for (const bool amEnde : {true, false}) {
                const std::size_t lesbar = amEnde ? n : n + 20;
                const auto puffer = std::make_unique<char[]>(ab + lesbar + 1);
                char* const quelle = puffer.get() + ab;
                std::memcpy(quelle, bytes.constData() + ab * 16, lesbar);
                const std::vector<std::uint64_t> anfang{0, n};
                // Cut at a slot, and not at all.
                for (const std::size_t hoechstens : {regeln::SLOT, std::string::npos}) {
                    const std::string soll =
                        sollCodes(std::string_view(quelle, n), anfang, hoechstens, hoechstens).front();
                    const auto zeilen = lauf(quelle, lesbar, 0, anfang, 0, hoechstens, hoechstens);
                    QCOMPARE(codes::laenge(zeilen), soll.size());
                    Region region(soll.size());
                    std::uint64_t nach = 1;
                    const codes::Stand stand = codes::schreiben(zeilen, {region.daten(), region.platz(), &nach, 0});
                    QCOMPARE(stand.zeilen, std::size_t{1});
                    QCOMPARE(stand.laenge, soll.size());
                    QCOMPARE(nach, std::uint64_t{0});
                    QCOMPARE(std::string_view(region.daten(), stand.laenge), std::string_view(soll));
                    QVERIFY(region.unberuehrtDahinter());
                }
            }
}

// Where each line starts: after every LF, and after every CR not followed
// by LF; and at the end, where the last line ends.
std::vector<std::uint64_t> zeilenanfaengeVon(const std::string& s)
{
    std::vector<std::uint64_t> anfang{0};
    for (const std::uint64_t ende : regeln::zeilenenden(s))
        if (ende < s.size()) // a line end at the very end starts no line
            anfang.push_back(ende);
    if (!s.empty())
        anfang.push_back(s.size());
    return anfang;
}

void TestBytes::codesVielerZeilen_data()
{
    QTest::addColumn<qint64>("ziel");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("schnitt");
    QTest::addColumn<qint64>("hoechstens");
    std::mt19937 zufall(7);
    std::string kurze, lange;
    for (int i = 0; i < 300; ++i)
        kurze += std::string(zufall() % 21, static_cast<char>('a' + zufall() % 26)) + "\n";
    for (std::size_t n = 64; n <= 130; n += 11)
        lange += "ab\nc\r\n" + std::string(n, 'z') + "\n\nx\n";
    std::string jedeStelle, crlf;
    for (std::size_t n = 0; n < 40; ++n)
        jedeStelle += std::string(n % 9, '\xC8') + "\n";
    for (std::size_t n = 0; n < 70; ++n)
        crlf += std::string(n % 5, 'q') + "\r\n";
    const std::vector<std::pair<const char*, std::string>> arten = {
        {"short lines", kurze},
        {"long lines between short ones", lange},
        {"a line start at every offset", jedeStelle},
        {"CR LF across blocks", crlf},
        {"random bytes", zufallsbytes(zufall, 6000, 3)},
        {"empty lines", std::string(100, '\n')},
        {"CR only", std::string(100, '\r')},
        {"last line without line end", kurze + "ende"},
        {"one long line", std::string(300, 'y')},
    };
    // The cuts of the program, a result not cut, a slot showing fewer
    // bytes, and a cut that most lines reach.
    constexpr auto SLOT = static_cast<qint64>(regeln::SLOT);
    constexpr qint64 NIE = -1;
    const std::pair<qint64, qint64> schnitte[] = {{SLOT, SLOT}, {SLOT, NIE}, {20, SLOT}, {NIE, 7}};
    for (const std::int64_t ziel : hwy::SupportedAndGeneratedTargets())
        for (const auto& [name, text] : arten)
            for (const auto& [schnitt, hoechstens] : schnitte)
                QTest::addRow("%s, %s, %lld/%lld", hwy::TargetName(ziel), name, schnitt, hoechstens)
                    << qint64{ziel} << QByteArray(text.data(), static_cast<qsizetype>(text.size())) << schnitt
                    << hoechstens;
}

// A run of lines through the writer: each line's codes cut, one after the
// other, and where each starts; the text alone in its buffer so that
// reading past it shows; into room exactly as long as the codes, into more,
// and piece after piece into regions smaller than the whole, each piece as
// many whole lines as fit.
void TestBytes::codesVielerZeilen()
{
    QFETCH(qint64, ziel);
    QFETCH(QByteArray, text);
    QFETCH(qint64, schnitt);
    QFETCH(qint64, hoechstens);
    hwy::SetSupportedTargetsForTest(ziel);
    const auto zurueck = qScopeGuard([] { hwy::SetSupportedTargetsForTest(0); });
    const auto gezeigt = static_cast<std::size_t>(schnitt);
    const auto h = static_cast<std::size_t>(hoechstens);
    for (std::size_t ab = 0; ab < 4; ++ab) {
        const std::string s = std::string(ab, '\n') + text.toStdString();
        const std::vector<std::uint64_t> anfang = zeilenanfaengeVon(s);
        const std::size_t anzahl = anfang.size() - 1;
        const std::vector<std::string> soll = sollCodes(s, anfang, gezeigt, h);
        std::string alle;
        std::vector<std::uint64_t> sollAnfang;
        std::size_t laengste = 0;
        for (std::size_t k = 0; k < anzahl; ++k) {
            sollAnfang.push_back(alle.size() + 5);
            alle += soll[k];
            laengste = std::max<std::size_t>(laengste, anfang[k + 1] - anfang[k]);
        }
        const auto quelle = std::make_unique<char[]>(s.size());
        std::memcpy(quelle.get(), s.data(), s.size());
        codes::Zeilenlauf zeilen = lauf(quelle.get(), s.size(), 0, anfang, 0, gezeigt, h);
        QCOMPARE(codes::laenge(zeilen), alle.size());

        // All at once, the longest line known, and not.
        zeilen.laengste = laengste;
        for (const std::size_t mehr : {std::size_t{0}, std::size_t{300}}) {
            Region region(alle.size() + mehr);
            std::vector<std::uint64_t> nach(anzahl, 0);
            const codes::Stand stand = codes::schreiben(zeilen, {region.daten(), region.platz(), nach.data(), 5});
            QCOMPARE(stand.zeilen, anzahl);
            QCOMPARE(stand.laenge, alle.size());
            QCOMPARE(std::string_view(region.daten(), stand.laenge), std::string_view(alle));
            QCOMPARE(nach, sollAnfang);
            QVERIFY(region.unberuehrtDahinter());
            zeilen.laengste = static_cast<std::size_t>(-1);
        }

        // Piece after piece, each from the text as far as it reaches from
        // its first line on, as a caller reading it in blocks has it.
        for (const std::size_t platz :
             {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{255}, std::size_t{256}, std::size_t{1000}}) {
            Region region(platz);
            std::vector<std::uint64_t> nach(anzahl, 0);
            std::string geschrieben;
            std::size_t j = 0;
            while (j < anzahl) {
                const std::uint64_t von = anfang[j];
                const codes::Zeilenlauf rest = lauf(quelle.get() + von, s.size() - von, von, anfang, j, gezeigt, h);
                const codes::Stand stand =
                    codes::schreiben(rest, {region.daten(), platz, nach.data() + j, geschrieben.size() + 5});
                std::size_t passt = 0, laenge = 0;
                while (j + passt < anzahl && laenge + soll[j + passt].size() <= platz)
                    laenge += soll[j + passt++].size();
                QCOMPARE(stand.zeilen, passt);
                QCOMPARE(stand.laenge, laenge);
                QVERIFY(region.unberuehrtDahinter());
                geschrieben.append(region.daten(), stand.laenge);
                j += stand.zeilen;
                if (stand.zeilen == 0)
                    break; // the next line's codes are longer than the room
            }
            if (j < anzahl) {
                QVERIFY(platz < h);
                continue;
            }
            QCOMPARE(geschrieben, alle);
            QCOMPARE(nach, sollAnfang);
        }
    }
}

void TestBytes::gesamtWieReferenz_data()
{
    QTest::addColumn<qint64>("ziel");
    QTest::addColumn<int>("laenge");
    QTest::addColumn<int>("zeilenendenJe256");
    // Few line ends give lines far longer than a slot.
    for (const std::int64_t ziel : hwy::SupportedAndGeneratedTargets())
        for (const int dichte : {0, 1, 3, 20, 200})
            QTest::addRow("%s, %d/256 line ends", hwy::TargetName(ziel), dichte) << qint64{ziel} << 20000 << dichte;
}

void TestBytes::gesamtWieReferenz()
{
    QFETCH(qint64, ziel);
    QFETCH(int, laenge);
    QFETCH(int, zeilenendenJe256);
    hwy::SetSupportedTargetsForTest(ziel);
    // Small pieces, so that lines whose codes reach a piece's end are many.
    parallel::stueckgroesseSetzen(4096);
    const auto zurueck = qScopeGuard([] {
        hwy::SetSupportedTargetsForTest(0);
        parallel::stueckgroesseSetzen(0);
    });
    std::mt19937 zufall(static_cast<unsigned>(zeilenendenJe256));
    for (int runde = 0; runde < 10; ++runde) {
        const std::string s = zufallsbytes(zufall, static_cast<std::size_t>(laenge), zeilenendenJe256);
        const regeln::Text inhalte = regeln::gespeichert(regeln::zerlegen(s));
        Zeilenspeicher speicher;
        speicher.fuellen(ausBytes(s));
        QCOMPARE(speicher.ZEILENZAHL(), inhalte.size());

        const regeln::Ergebnisse soll = regeln::ergebnisse(inhalte);
        QCOMPARE(textlaengeGesamt(speicher), soll.laengeGesamt);
        QCOMPARE(vokalmengeGesamt(speicher), soll.vokaleGesamt);
        QCOMPARE(wortmengeGesamt(speicher), soll.woerterGesamt);

        umwandeln::grossbuchstaben(speicher);
        const regeln::Text gross = regeln::gross(inhalte);
        for (std::size_t z = 0; z < inhalte.size(); ++z)
            QCOMPARE(std::string(speicher.TXT(z + 1)), gross[z]);

        umwandeln::ascii(speicher);
        const regeln::Text codes = regeln::ascii(gross);
        QCOMPARE(speicher.ZEILENZAHL(), codes.size());
        for (std::size_t z = 0; z < codes.size(); ++z)
            QCOMPARE(std::string(speicher.TXT(z + 1)), codes[z]);
    }
}

QTEST_APPLESS_MAIN(TestBytes)
#include "tst_bytes.moc"
