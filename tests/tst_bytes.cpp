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
