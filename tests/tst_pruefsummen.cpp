// SPDX-License-Identifier: GPL-3.0-or-later
// The checksums of a text on disk: a block summed in pieces, as passes cut
// it, gives the sum it gives in one, on every vector width the processor
// has; a pass that reads the bytes in any pieces finds a changed byte
// wherever it lies in a block it reads whole, and only there.

#include "textmodell/fehler.h"
#include "textmodell/pruefsummen.h"
#include "textmodell/xxh3.h"

#include <QtTest>

#include <random>
#include <string>
#include <vector>

using namespace textmodell;

namespace {

constexpr std::size_t BLOCK = Pruefsummen::BLOCK;

std::string zufallsbytes(std::mt19937& zufall, std::size_t n)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(byte(zufall));
    return s;
}

// Bytes [von, bis) of `text` to `lauf`, in pieces of random sizes, some
// far below a block, some beyond one.
void inStuecken(Pruefsummen::Lauf& lauf, const std::string& text, std::size_t von, std::size_t bis,
                std::mt19937& zufall)
{
    std::uniform_int_distribution<std::size_t> klein(1, 300), gross(1, 3 * BLOCK);
    std::bernoulli_distribution welche(0.5);
    for (std::size_t a = von; a < bis;) {
        const std::size_t n = std::min(bis - a, welche(zufall) ? klein(zufall) : gross(zufall));
        lauf.weiter(a, text.data() + a, n);
        a += n;
    }
}

bool meldetAenderung(const std::function<void()>& pass)
{
    try {
        pass();
    } catch (const Fehler& f) {
        return QString::fromUtf8(f.what()) == "File \"t.txt\" has changed since it was opened";
    }
    return false;
}

} // namespace

class TstPruefsummen : public QObject {
    Q_OBJECT

private slots:
    void inStueckenWieGanz_data();
    void inStueckenWieGanz();
    void geaendertesByte_data();
    void geaendertesByte();
};

void TstPruefsummen::inStueckenWieGanz_data()
{
    QTest::addColumn<int>("breite");
    QTest::newRow("the platform's base") << 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        QTest::newRow("AVX2") << 1;
    if (__builtin_cpu_supports("avx512f"))
        QTest::newRow("AVX-512") << 2;
#endif
}

void TstPruefsummen::inStueckenWieGanz()
{
    QFETCH(int, breite);
    const xxh3::Breite* xxh = &xxh3::GRUND;
#if defined(__x86_64__)
    xxh = breite == 1 ? &xxh3::AVX2 : breite == 2 ? &xxh3::AVX512 : xxh;
#endif
    std::mt19937 zufall(breite);
    void* zustand = xxh->neu();
    QVERIFY(zustand);
    // Lengths on both sides of the stripes and buffers XXH3 works in.
    for (const std::size_t n : {0, 1, 3, 4, 8, 9, 16, 17, 128, 129, 240, 241, 1023, 1024, 1025, 65536, 65549}) {
        const std::string bytes = zufallsbytes(zufall, n);
        const std::uint64_t ganz = xxh->ganz(bytes.data(), n);
        for (int versuch = 0; versuch < 8; ++versuch) {
            xxh->anfangen(zustand);
            std::uniform_int_distribution<std::size_t> stueck(0, std::max<std::size_t>(n / 3, 1));
            for (std::size_t a = 0; a < n;) {
                const std::size_t m = std::min(n - a, stueck(zufall));
                xxh->weiter(zustand, bytes.data() + a, m);
                a += m;
            }
            QCOMPARE(xxh->ende(zustand), ganz);
        }
        if (breite != 0)
            QCOMPARE(ganz, xxh3::GRUND.ganz(bytes.data(), n));
    }
    xxh->frei(zustand);
}

void TstPruefsummen::geaendertesByte_data()
{
    QTest::addColumn<qulonglong>("stelle"); // the byte changed
    QTest::addColumn<qulonglong>("ab");     // where the pass starts
    QTest::addColumn<bool>("gemeldet");
    const qulonglong b = BLOCK;
    QTest::newRow("first byte") << 0ULL << 0ULL << true;
    QTest::newRow("last of the first block") << b - 1 << 0ULL << true;
    QTest::newRow("first of the second block") << b << 0ULL << true;
    QTest::newRow("in the middle") << 2 * b + 77 << 0ULL << true;
    QTest::newRow("last byte, in the short last block") << 3 * b + b / 2 - 1 << 0ULL << true;
    QTest::newRow("pass from a block's start") << 2 * b + 77 << 2 * b << true;
    // The block begun before the pass's first byte is not read whole.
    QTest::newRow("pass from inside the block") << 2 * b + 77 << 2 * b + 1 << false;
    QTest::newRow("pass from behind the block") << b - 1 << b << false;
}

// A text of three and a half blocks whose sums were taken in random
// pieces; one byte changed, then read again in other pieces, by a pass
// from `ab` to the end and by a check of the blocks around the byte.
void TstPruefsummen::geaendertesByte()
{
    QFETCH(qulonglong, stelle);
    QFETCH(qulonglong, ab);
    QFETCH(bool, gemeldet);
    std::mt19937 zufall(static_cast<unsigned>(stelle + ab));
    std::string text = zufallsbytes(zufall, 3 * BLOCK + BLOCK / 2);
    Pruefsummen summen(text.size(), "t.txt");
    {
        Pruefsummen::Lauf bau = Pruefsummen::Lauf::bauen(summen);
        inStuecken(bau, text, 0, text.size(), zufall);
        QCOMPARE(bau.stand(), qulonglong(text.size()));
    }
    for (int versuch = 0; versuch < 4; ++versuch) {
        Pruefsummen::Lauf lauf(summen, ab);
        inStuecken(lauf, text, ab, text.size(), zufall);
    }
    summen.pruefen(text.data(), 0, text.size());

    text[stelle] = static_cast<char>(text[stelle] ^ 0x20);
    for (int versuch = 0; versuch < 4; ++versuch)
        QCOMPARE(meldetAenderung([&] {
                     Pruefsummen::Lauf lauf(summen, ab);
                     inStuecken(lauf, text, ab, text.size(), zufall);
                 }),
                 gemeldet);
    QVERIFY(meldetAenderung([&] { summen.pruefen(text.data(), stelle, 1); }));
    // The blocks before and after the changed one are as they were.
    const std::size_t block = stelle / BLOCK * BLOCK;
    QVERIFY(!meldetAenderung([&] { summen.pruefen(text.data(), 0, block); }));
    QVERIFY(!meldetAenderung([&] { summen.pruefen(text.data(), block + BLOCK, text.size()); }));
}

QTEST_GUILESS_MAIN(TstPruefsummen)
#include "tst_pruefsummen.moc"
