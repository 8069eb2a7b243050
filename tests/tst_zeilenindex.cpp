// SPDX-License-Identifier: GPL-3.0-or-later
// The packed line index against a flat one: lines of every width a group
// can take (up to lines longer than 4 GiB), around the bounds of groups, a
// million empty lines; built line after line and in pieces on several
// threads, then put together; read line by line and in runs. And a text
// opened where it lies, whose index is packed: the same lines as in memory,
// however its line ends fall on the parts it is indexed in.

#include "dateien.h"
#include "testzeilen.h"

#include "textdatei/textdatei.h"
#include "textmodell/parallel.h"
#include "textmodell/speicherbudget.h"
#include "textmodell/zeilenindex.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <random>
#include <vector>

using namespace textmodell;

using Laengen = std::vector<std::uint64_t>;
Q_DECLARE_METATYPE(Laengen)

namespace {

constexpr std::size_t G = Zeilenindex::GRUPPE;

// Each row's lengths, each line's with its line end.
Laengen wiederholt(std::size_t n, std::uint64_t laenge) { return Laengen(n, laenge); }

Laengen zufaellig(std::size_t n, unsigned saat)
{
    // Mostly short, now and then long: most groups one byte a line, some
    // two, a few four.
    std::mt19937_64 zufall(saat);
    Laengen l(n);
    for (auto& x : l) {
        const auto w = zufall() % 1000;
        x = w < 950 ? zufall() % 200 : w < 995 ? zufall() % 70000 : zufall() % (std::uint64_t{1} << 33);
    }
    return l;
}

// A line of `lang` bytes at place `r` of a group of short lines, for every
// width a group takes and its limits.
Laengen einLanger(std::uint64_t lang, std::size_t r)
{
    Laengen l = wiederholt(3 * G, 40);
    l[G + r] = lang;
    return l;
}

Zeilenindex nacheinander(const Laengen& laengen, std::uint64_t anfang)
{
    Zeilenindex::Bau bau(anfang);
    for (const std::uint64_t x : laengen)
        bau.laenge(x);
    return bau.fertig();
}

// Pieces, each built on a thread of its own and appended in order: of
// whole groups, as the writers of the codes cut them (`ganze`), or anywhere.
Zeilenindex inStuecken(const Laengen& laengen, std::uint64_t anfang, unsigned saat, bool ganze)
{
    std::mt19937 zufall(saat);
    std::vector<std::size_t> grenzen{0};
    while (grenzen.back() < laengen.size()) {
        const std::size_t weiter = ganze ? G * (1 + zufall() % 5) : zufall() % (3 * G);
        grenzen.push_back(std::min(laengen.size(), grenzen.back() + weiter));
    }
    std::vector<std::uint64_t> ab(grenzen.size(), anfang);
    for (std::size_t k = 1; k < grenzen.size(); ++k) {
        ab[k] = ab[k - 1];
        for (std::size_t i = grenzen[k - 1]; i < grenzen[k]; ++i)
            ab[k] += laengen[i];
    }
    std::vector<Zeilenindex> teile(grenzen.size() - 1);
    parallel::stuecke(teile.size(), [&](std::size_t k) {
        Zeilenindex::Bau bau(ab[k]);
        for (std::size_t i = grenzen[k]; i < grenzen[k + 1]; ++i)
            bau.bis(bau.ende() + laengen[i]);
        teile[k] = bau.fertig();
    });
    Zeilenindex index;
    for (Zeilenindex& teil : teile)
        index.anhaengen(std::move(teil));
    return index;
}

} // namespace

class TstZeilenindex : public QObject {
    Q_OBJECT

private slots:
    void gegenFlach_data();
    void gegenFlach();
    void anhaengen();

    void geoeffnetWieImSpeicher_data();
    void geoeffnetWieImSpeicher();
};

void TstZeilenindex::gegenFlach_data()
{
    QTest::addColumn<Laengen>("laengen");
    QTest::addColumn<quint64>("anfang");

    QTest::newRow("keine Zeilen") << Laengen{} << quint64{0};
    QTest::newRow("eine leere Zeile") << Laengen{0} << quint64{0};
    QTest::newRow("eine Zeile, 1 Byte") << Laengen{1} << quint64{0};
    QTest::newRow("ab Byte 12345") << zufaellig(1000, 7) << quint64{12345};
    for (const std::size_t n : {G - 1, G, G + 1, 2 * G - 1, 2 * G, 2 * G + 1})
        QTest::addRow("%zu Zeilen", n) << zufaellig(n, static_cast<unsigned>(n)) << quint64{0};
    // The widths' limits: one byte holds up to 255, two up to 65535, four
    // up to 2^32 - 1; at the first, a middle and the last place of a group.
    for (const std::uint64_t lang :
         {std::uint64_t{255}, std::uint64_t{256}, std::uint64_t{65534}, std::uint64_t{65535}, std::uint64_t{65536},
          std::uint64_t{0xFFFFFFFF}, std::uint64_t{1} << 32, (std::uint64_t{5} << 32) + 3})
        for (const std::size_t r : {std::size_t{0}, G / 2, G - 1})
            QTest::addRow("eine Zeile von %llu Bytes an Platz %zu", static_cast<unsigned long long>(lang), r)
                << einLanger(lang, r) << quint64{0};
    QTest::newRow("eine Million leerer Zeilen, mit LF") << wiederholt(1'000'000, 1) << quint64{0};
    QTest::newRow("eine Million leerer Codezeilen") << wiederholt(1'000'000, 0) << quint64{0};
    for (const unsigned saat : {1U, 2U, 3U})
        QTest::addRow("gemischt, Saat %u", saat) << zufaellig(200'000, saat) << quint64{0};
}

void TstZeilenindex::gegenFlach()
{
    QFETCH(Laengen, laengen);
    QFETCH(quint64, anfang);
    const std::size_t n = laengen.size();
    std::vector<std::uint64_t> flach(n + 1, anfang);
    for (std::size_t i = 0; i < n; ++i)
        flach[i + 1] = flach[i] + laengen[i];

    for (const unsigned saat : {0U, 1U, 2U, 3U, 4U}) {
        const Zeilenindex index =
            saat == 0 ? nacheinander(laengen, anfang) : inStuecken(laengen, anfang, saat, saat % 2 == 1);
        QCOMPARE(index.anzahl(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const Zeilenindex::Spanne s = index.spanne(i);
            if (s.anfang != flach[i] || s.laenge != laengen[i] || index.anfang(i) != flach[i])
                QFAIL(qPrintable(QStringLiteral("line %1 of %2, built %3").arg(i).arg(n).arg(saat)));
        }
        QCOMPARE(index.anfang(n), flach[n]);

        // Runs: all at once, from and to every kind of place, and many
        // random ones.
        std::vector<std::uint64_t> lauf(n + 1);
        const auto pruefen = [&](std::size_t a, std::size_t e) {
            index.lesen(a, e, lauf.data());
            if (!std::equal(lauf.begin(), lauf.begin() + static_cast<std::ptrdiff_t>(e - a + 1),
                            flach.begin() + static_cast<std::ptrdiff_t>(a)))
                QFAIL(qPrintable(QStringLiteral("run %1 to %2 of %3").arg(a).arg(e).arg(n)));
        };
        pruefen(0, n);
        pruefen(n, n);
        std::mt19937 zufall(saat);
        for (int k = 0; k < 200 && n > 0; ++k) {
            std::size_t a = zufall() % (n + 1);
            if (k % 4 == 0)
                a = std::min(n, a / G * G + (k % 8 == 0 ? 0 : G - 1));
            pruefen(a, a + zufall() % (n - a + 1));
        }
    }
}

void TstZeilenindex::anhaengen()
{
    // Only lines that start where the index ends.
    Zeilenindex gruppe = nacheinander(wiederholt(G, 3), 0);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, gruppe.anhaengen(nacheinander(wiederholt(5, 3), 3 * G + 1)));
    QCOMPARE(gruppe.anzahl(), G);

    // An empty piece changes nothing, an empty index takes a piece whole.
    Zeilenindex ganz = nacheinander(wiederholt(G, 2), 10);
    ganz.anhaengen(Zeilenindex::Bau(10 + 2 * G).fertig());
    QCOMPARE(ganz.anzahl(), G);
    QCOMPARE(ganz.anfang(G), std::uint64_t{10 + 2 * G});
    Zeilenindex leer;
    leer.anhaengen(std::move(ganz));
    QCOMPARE(leer.anzahl(), G);
    QCOMPARE(leer.anfang(G - 1), std::uint64_t{10 + 2 * (G - 1)});
}

void TstZeilenindex::geoeffnetWieImSpeicher_data()
{
    QTest::addColumn<QByteArray>("text");

    // The packed index is built from parts of 64 KiB of each piece read: a
    // line end across a part's bound is still one line end.
    constexpr qsizetype TEIL = 64 << 10;
    const auto mitEndeBei = [&](qsizetype bei, const QByteArray& ende) {
        QByteArray t(3 * TEIL, 'x');
        for (qsizetype i = 50; i + 2 < t.size(); i += 50)
            t[i] = '\n';
        t.replace(bei, ende.size(), ende);
        return t;
    };
    for (const qsizetype bei : {TEIL - 2, TEIL - 1, TEIL, 2 * TEIL - 1}) {
        QTest::addRow("CR LF bei %lld", static_cast<long long>(bei)) << mitEndeBei(bei, "\r\n");
        QTest::addRow("CR allein bei %lld", static_cast<long long>(bei)) << mitEndeBei(bei, "\r");
        QTest::addRow("CR CR LF bei %lld", static_cast<long long>(bei)) << mitEndeBei(bei, "\r\r\n");
    }
    QTest::newRow("nur CR LF") << QByteArray(3 * TEIL, '\r').replace("\r\r", "\r\n");
    QTest::newRow("nur CR") << QByteArray(3 * TEIL + 1, '\r');
    QTest::newRow("CR am Ende") << mitEndeBei(3 * TEIL - 1, "\r");
    QTest::newRow("ohne letztes Zeilenende") << mitEndeBei(3 * TEIL - 1, "y");
    QTest::newRow("eine Million leerer Zeilen") << QByteArray(1'000'000, '\n');
    QTest::newRow("Zeilen ueber 64 KiB") << (QByteArray(70000, 'a') + '\n' + QByteArray(65535, 'b') + "\r\n"
                                             + QByteArray(65536, 'c') + '\r' + QByteArray(300, 'd'));
}

void TstZeilenindex::geoeffnetWieImSpeicher()
{
    QFETCH(QByteArray, text);
    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    const QString pfad = ordner.filePath(QStringLiteral("text.txt"));
    QVERIFY(schreiben(pfad, text));
    const std::shared_ptr<Zeilen> imSpeicher = Zeilen::zerlegen(blockAus({text.constData(), std::size_t(text.size())}));

    // Pieces of four parts: the rows above fall on the bounds of the
    // parts of the first; the longer texts are read in several pieces.
    parallel::stueckgroesseSetzen(std::size_t{4} << 16);
    speicherbudgetSetzen(1);
    const Zeilenansicht geoeffnet = textdatei::laden(pfad);
    speicherbudgetSetzen(0);
    parallel::stueckgroesseSetzen(0);

    const Zeilen& z = *geoeffnet.zeilen();
    QVERIFY2(z.gepackt(), "a text opened where it lies has a packed index");
    QCOMPARE(z.anzahl(), imSpeicher->anzahl());
    for (std::size_t i = 0; i <= z.anzahl(); ++i)
        if (z.anfang(i) != imSpeicher->anfang(i) || (i < z.anzahl() && z.zeile(i) != imSpeicher->zeile(i)))
            QFAIL(qPrintable(QStringLiteral("line %1").arg(i)));
    QCOMPARE(z.zeichen(), imSpeicher->zeichen());
    QCOMPARE(z.laengsteSpanne(), imSpeicher->laengsteSpanne());

    // Read in runs as the passes do, from a line other than the first.
    Zeilenfolge folge(z, 1000);
    for (std::size_t i = z.anzahl() / 3; i < z.anzahl(); ++i)
        if (folge.zeile(i) != imSpeicher->zeile(i)
            || folge.spanne(i) != imSpeicher->anfang(i + 1) - imSpeicher->anfang(i))
            QFAIL(qPrintable(QStringLiteral("line %1 in a run").arg(i)));

    // Pieces for writers of whole groups.
    const std::vector<std::size_t> grenzen = zeilenstuecke(z, 10'000, Zeilenindex::GRUPPE);
    QCOMPARE(grenzen.front(), std::size_t{0});
    QCOMPARE(grenzen.back(), z.anzahl());
    for (std::size_t k = 1; k + 1 < grenzen.size(); ++k) {
        QVERIFY(grenzen[k] > grenzen[k - 1]);
        QCOMPARE(grenzen[k] % Zeilenindex::GRUPPE, std::size_t{0});
    }
}

QTEST_GUILESS_MAIN(TstZeilenindex)
#include "tst_zeilenindex.moc"
