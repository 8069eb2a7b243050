// SPDX-License-Identifier: GPL-3.0-or-later
// The vector passes, and the store's whole-text results and both
// transformations, against a plain reading of the rules, over random bytes:
// every byte value, every kind of line end, lines shorter and longer than a
// slot, lengths on both sides of the 64-byte blocks, on every vector width.

#include "regeln.h"
#include "testzeilen.h"
#include "umwandeln.h"

#include "textmodell/analysen.h"
#include "textmodell/bytes.h"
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
    void codesWieDieRegeln_data();
    void codesWieDieRegeln();
    void stromWieDieRegeln_data();
    void stromWieDieRegeln();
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

// The codes writer on its own: every length up to past a 128-byte line's
// reach, from every offset, at the very end of its bytes (a buffer of exactly
// their size, so that the address sanitizer sees any read past it) and with
// bytes behind them, each into a buffer of exactly the reach it may write.
void TestBytes::codesWieDieRegeln_data()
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

void TestBytes::codesWieDieRegeln()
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
                const std::string soll = codesUngeschnitten(std::string_view(quelle, n));
                // Cut at a slot, and not at all.
                for (const std::size_t hoechstens : {regeln::SLOT, std::string::npos}) {
                    const std::size_t erwartet = std::min(soll.size(), hoechstens);
                    const auto ziel = std::make_unique<char[]>(std::max<std::size_t>(bytes::codesReichweite(n), 1));
                    const std::size_t laenge = bytes::codesSchreiben(quelle, n, lesbar, ziel.get(), hoechstens);
                    QCOMPARE(laenge, erwartet);
                    QCOMPARE(std::string_view(ziel.get(), laenge), std::string_view(soll).substr(0, erwartet));
                }
            }
}

// Where each line starts: after every LF, and after every CR not followed
// by LF.
std::vector<std::uint64_t> zeilenanfaengeVon(const std::string& s)
{
    std::vector<std::uint64_t> anfang{0};
    for (const std::uint64_t ende : regeln::zeilenenden(s))
        if (ende < s.size()) // a line end at the very end starts no line
            anfang.push_back(ende);
    return anfang;
}

void TestBytes::stromWieDieRegeln_data()
{
    QTest::addColumn<qint64>("ziel");
    QTest::addColumn<QByteArray>("text");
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
        {"empty lines", std::string(100, '\n')},
        {"CR only", std::string(100, '\r')},
        {"last line without line end", kurze + "ende"},
        {"one long line", std::string(300, 'y')},
    };
    for (const std::int64_t ziel : hwy::SupportedAndGeneratedTargets())
        for (const auto& [name, text] : arten)
            QTest::addRow("%s, %s", hwy::TargetName(ziel), name)
                << qint64{ziel} << QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A run of lines through the stream: each line's codes cut to a slot, one
// after the other, and where each starts; from every offset of a group, at
// the very end of the buffer, and into room exactly as long as the codes.
void TestBytes::stromWieDieRegeln()
{
    QFETCH(qint64, ziel);
    QFETCH(QByteArray, text);
    hwy::SetSupportedTargetsForTest(ziel);
    const auto zurueck = qScopeGuard([] { hwy::SetSupportedTargetsForTest(0); });
    for (std::size_t ab = 0; ab < 4; ++ab) {
        const std::string s = std::string(ab, '\n') + text.toStdString();
        const std::vector<std::uint64_t> anfang = zeilenanfaengeVon(s);
        std::string soll;
        std::vector<std::uint64_t> sollAnfang;
        for (std::size_t k = 0; k < anfang.size(); ++k) {
            const std::size_t e = k + 1 < anfang.size() ? anfang[k + 1] : s.size();
            sollAnfang.push_back(soll.size() + 5);
            soll += codesUngeschnitten(std::string_view(s).substr(anfang[k], e - anfang[k])).substr(0, regeln::SLOT);
        }
        // The text alone in its buffer, so that reading past it shows.
        const auto quelle = std::make_unique<char[]>(s.size());
        std::memcpy(quelle.get(), s.data(), s.size());
        for (const std::size_t mehr : {std::size_t{0}, std::size_t{300}}) {
            const std::size_t platz = soll.size() + mehr;
            const auto puffer = std::make_unique<char[]>(std::max<std::size_t>(platz, 1));
            std::vector<std::uint64_t> nach(anfang.size(), 0);
            const bytes::Stromzeilen lauf{anfang.data(), anfang.size(), 0, nach.data(), 5};
            const std::size_t laenge =
                bytes::codesStrom(quelle.get(), s.size(), s.size(), puffer.get(), platz, lauf, regeln::SLOT);
            QCOMPARE(laenge, soll.size());
            QCOMPARE(std::string_view(puffer.get(), laenge), std::string_view(soll));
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
