// SPDX-License-Identifier: GPL-3.0-or-later
// The codes writer, compiled once for every target Highway knows and chosen
// at run time. One loop cuts the lines into runs and applies the cut; what
// differs between targets is how a run's codes are made: with vectors 16 or
// 32 bytes at a time across the line ends (which give no codes), without
// them a look-up a byte, line by line.

#include "textmodell/codes.h"

#include "textmodell/bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#ifndef TEXTMODELL_CODES_EINMAL
#define TEXTMODELL_CODES_EINMAL
namespace textmodell::codes {
namespace {

// The cut, and the one place it is applied: codes that start at `anfang`
// and would end at `ende` end there, or `hoechstens` bytes after their
// start if that comes first.
constexpr std::size_t schnittende(std::size_t anfang, std::size_t ende, std::size_t hoechstens) noexcept
{
    return ende - anfang > hoechstens ? anfang + hoechstens : ende;
}

// What the cut leaves of a line's bytes: every code takes at least 2
// bytes, so only its first sichtbareBytes() can show; one takes at most 4,
// so a line of no more than ungeschnittenBis() bytes, its line end counted,
// never reaches the cut.
constexpr std::size_t sichtbareBytes(std::size_t hoechstens) noexcept { return hoechstens / 2 + 1; }
constexpr std::size_t ungeschnittenBis(std::size_t hoechstens) noexcept { return hoechstens / 4; }

// The bytes of a line its codes come from at most: those the slot shows,
// and of them those that can show in the codes.
constexpr std::size_t codebytes(const Zeilenlauf& z) noexcept
{
    return std::min(z.schnitt, sichtbareBytes(z.hoechstens));
}

// Lines of which the writer looks at at most this many before it starts a
// run, so that a small region never costs a look at the whole text.
constexpr std::size_t LAUFZEILEN = 4096;

// The codes of four bytes come from four words [hundreds, tens, ones, '|'],
// each code the last 2 to 4 bytes of its word. A byte of the index tells in
// 2 bits per word how many (0: none, else one more than the bits); for each
// index a shuffle puts those bytes one after the other, and the sum says how
// many they are. 4 KiB: they stay in the first-level cache.
struct Codemasken {
    std::array<std::array<std::uint8_t, 16>, 256> masken{};
    std::array<std::uint8_t, 256> summen{};
};

constexpr Codemasken codemaskenBauen()
{
    Codemasken m;
    for (unsigned index = 0; index < 256; ++index) {
        unsigned k = 0;
        for (unsigned wort = 0; wort < 4; ++wort) {
            const unsigned bits = (index >> (2 * wort)) & 3;
            const unsigned laenge = bits == 0 ? 0 : bits + 1;
            for (unsigned b = 4 - laenge; b < 4; ++b)
                m.masken[index][k++] = static_cast<std::uint8_t>(4 * wort + b);
        }
        m.summen[index] = static_cast<std::uint8_t>(k);
        for (; k < 16; ++k) // overwritten by what follows; any valid lane
            m.masken[index][k] = 15;
    }
    return m;
}

alignas(64) constexpr Codemasken CODEMASKEN = codemaskenBauen();

// One run of lines for a target's writer: the n bytes at p (of which
// `lesbar` may be read) hold its lines, which start at anfaenge[k] -
// anfaenge[0]; the last one ends at n. Their codes go to `platz` bytes at
// ziel, where each line's start goes to nach[k], counted from zielVersatz.
struct Lauf {
    const char* p;
    std::size_t n;
    std::size_t lesbar;
    const std::uint64_t* anfaenge;
    std::size_t anzahl;
    char* ziel;
    std::size_t platz;
    std::uint64_t* nach;
    std::uint64_t zielVersatz;
    std::size_t hoechstens;
};

} // namespace
} // namespace textmodell::codes
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "textmodell/codes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace textmodell::codes::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

inline const std::uint8_t* u8(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }

#if HWY_TARGET == HWY_SCALAR
// Without vectors: each byte's code in the first four bytes of a word, its
// length in the others; one load a byte, from 2 KiB.
constexpr bool KLEIN = std::endian::native == std::endian::little;

constexpr std::array<std::uint64_t, 256> codewoerterBauen()
{
    std::array<std::uint64_t, 256> woerter{};
    for (unsigned b = 0; b < 256; ++b) {
        if (b == '\n' || b == '\r')
            continue;
        const std::array<unsigned, 4> zeichen = {'0' + b / 100, '0' + b / 10 % 10, '0' + b % 10, '|'};
        const unsigned erstes = b >= 100 ? 0 : b >= 10 ? 1 : 2;
        const unsigned laenge = 4 - erstes;
        std::uint64_t wort = std::uint64_t{laenge} << (KLEIN ? 32 : 0);
        for (unsigned i = 0; i < laenge; ++i)
            wort |= std::uint64_t{zeichen[erstes + i]} << (8 * (KLEIN ? i : 7 - i));
        woerter[b] = wort;
    }
    return woerter;
}

constexpr std::array<std::uint64_t, 256> CODEWOERTER = codewoerterBauen();

// The length of the code in a word of CODEWOERTER.
constexpr std::size_t codelaengeIm(std::uint64_t wort) { return KLEIN ? wort >> 32 : wort & 0xFFFFFFFFU; }

// Line by line: looking for the next line's start at every byte costs more
// than the byte's look-up. Each code is stored as four bytes, the surplus
// overwritten by the next, and never past the region.
Stand lauf(const Lauf& l)
{
    // In locals: a store through char* could change anything behind a
    // reference, which would then be read again after every store.
    const auto* const p = u8(l.p);
    const std::uint64_t* const anfaenge = l.anfaenge;
    const std::size_t anzahl = l.anzahl, n = l.n, platz = l.platz, hoechstens = l.hoechstens;
    char* const ziel = l.ziel;
    const std::uint64_t basis = anfaenge[0];
    std::size_t laenge = 0;
    for (std::size_t j = 0; j < anzahl; ++j) {
        const std::size_t a = anfaenge[j] - basis;
        const std::size_t e = j + 1 < anzahl ? anfaenge[j + 1] - basis : n;
        std::size_t k = laenge;
        for (std::size_t i = a; i < e; ++i) {
            const std::uint64_t wort = CODEWOERTER[p[i]];
            if (k + 4 <= platz)
                std::memcpy(ziel + k, &wort, 4);
            else if (k < platz)
                std::memcpy(ziel + k, &wort, platz - k);
            k += codelaengeIm(wort);
        }
        const std::size_t ende = schnittende(laenge, k, hoechstens);
        if (ende > platz)
            return {j, laenge};
        l.nach[j] = l.zielVersatz + laenge;
        laenge = ende;
    }
    return {anzahl, laenge};
}
#else
inline std::uint8_t* u8w(char* p) { return reinterpret_cast<std::uint8_t*>(p); }

// The is-a-line-end mask of v.
template <class DT, class V>
auto istZeilenendbyte(DT d, V v)
{
    return hn::Or(hn::Eq(v, hn::Set(d, '\n')), hn::Eq(v, hn::Set(d, '\r')));
}

using D128 = hn::Full128<std::uint8_t>;
// The digits are worked out two blocks at a time where vectors are that
// wide; the shuffles work on one 16-byte block anyway.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
constexpr bool BREIT = true;
using DZ = hn::Full256<std::uint8_t>;
#else
constexpr bool BREIT = false;
using DZ = D128;
#endif
constexpr std::size_t ZLANES = BREIT ? 32 : 16;

// Each byte's decimal digits as characters, the hundreds '0' too, and the
// 2 length bits: none for CR, LF and lanes past the bytes.
template <class V>
HWY_INLINE void ziffern(V x, V& hunderter, V& zehner, V& einer, V& bits, std::size_t gueltig)
{
    const DZ d;
    const hn::Repartition<std::uint16_t, DZ> d16;
    // x / 10 as (x * 6554) >> 16 on 16-bit lanes, exact for every byte.
    const auto x16 = hn::BitCast(d16, x);
    const auto k = hn::Set(d16, 6554);
    const auto geradeZehntel = hn::MulHigh(hn::And(x16, hn::Set(d16, 0xFF)), k);
    const auto ungeradeZehntel = hn::MulHigh(hn::ShiftRight<8>(x16), k);
    const auto zehntel = hn::BitCast(d, hn::Or(geradeZehntel, hn::ShiftLeft<8>(ungeradeZehntel)));
    // From 10, 100, 200 on: 0xFF, else 0. The tenths are small enough for
    // a signed comparison, which x86 has for bytes.
    const hn::RebindToSigned<DZ> di;
    const auto zehntelI = hn::BitCast(di, zehntel);
    const auto ab10 = hn::BitCast(d, hn::VecFromMask(di, hn::Gt(zehntelI, hn::Zero(di))));
    const auto ab100 = hn::BitCast(d, hn::VecFromMask(di, hn::Gt(zehntelI, hn::Set(di, 9))));
    const auto ab200 = hn::BitCast(d, hn::VecFromMask(di, hn::Gt(zehntelI, hn::Set(di, 19))));
    const auto null = hn::Set(d, '0');
    const auto zehn = hn::Set(d, 10);
    hunderter = hn::Sub(hn::Sub(null, ab100), ab200);
    zehner = hn::Sub(hn::Sub(hn::Add(zehntel, null), hn::And(ab100, zehn)), hn::And(ab200, zehn));
    const auto zweifach = hn::Add(zehntel, zehntel);
    const auto achtfach = hn::Add(hn::Add(zweifach, zweifach), hn::Add(zweifach, zweifach));
    einer = hn::Add(hn::Sub(x, hn::Add(achtfach, zweifach)), null);
    bits = hn::Sub(hn::Sub(hn::Set(d, 1), ab10), ab100);
    bits = hn::IfThenZeroElse(istZeilenendbyte(d, x), bits);
    bits = hn::IfThenElseZero(hn::FirstN(d, gueltig), bits);
}

// The length bits of four bytes at a time as one index byte, in the first
// byte of each 32-bit lane.
template <class V>
HWY_INLINE V indizes(V bits)
{
    const hn::Repartition<std::uint32_t, DZ> d32;
    const auto b32 = hn::BitCast(d32, bits);
    const auto halb = hn::Or(b32, hn::ShiftRight<6>(b32));
    return hn::BitCast(DZ(), hn::Or(halb, hn::ShiftRight<12>(halb)));
}

// The 16-byte block `b` of v.
template <int b, class V>
HWY_INLINE hn::Vec<D128> block(V v)
{
    if constexpr (BREIT)
        return b == 0 ? hn::LowerHalf(D128(), v) : hn::UpperHalf(D128(), v);
    else
        return v;
}

// The codes of ZLANES bytes (the first `gueltig` lanes of x), four words
// at a time, at ziel; returns their length. Each store takes 16 bytes: what
// lies past the codes is overwritten by the next. `index` gets each group's
// length bits, `anfang` where its codes start.
template <class V>
HWY_INLINE std::size_t codesBlock(V x, std::size_t gueltig, char* ziel, std::uint8_t (&index)[ZLANES],
                                  std::size_t (&anfang)[ZLANES / 4])
{
    const DZ d;
    const hn::Repartition<std::uint16_t, DZ> d16;
    V hunderter, zehner, einer, bits;
    ziffern(x, hunderter, zehner, einer, bits, gueltig);
    hn::StoreU(indizes(bits), d, index);
    // The words [hundreds, tens, ones, '|'], four to a block.
    const auto strich = hn::Set(d, '|');
    const auto vorn = hn::BitCast(d16, hn::InterleaveLower(d, hunderter, zehner));
    const auto hinten = hn::BitCast(d16, hn::InterleaveLower(d, einer, strich));
    const auto vorn2 = hn::BitCast(d16, hn::InterleaveUpper(d, hunderter, zehner));
    const auto hinten2 = hn::BitCast(d16, hn::InterleaveUpper(d, einer, strich));
    const V woerter[4] = {hn::BitCast(d, hn::InterleaveLower(d16, vorn, hinten)),
                          hn::BitCast(d, hn::InterleaveUpper(d16, vorn, hinten)),
                          hn::BitCast(d, hn::InterleaveLower(d16, vorn2, hinten2)),
                          hn::BitCast(d, hn::InterleaveUpper(d16, vorn2, hinten2))};
    std::size_t laenge = 0;
    auto gruppe = [&](hn::Vec<D128> wort, std::size_t g) {
        const unsigned i = index[4 * g];
        const auto maske = hn::Load(D128(), CODEMASKEN.masken[i].data());
        hn::StoreU(hn::TableLookupBytes(wort, maske), D128(), u8w(ziel + laenge));
        anfang[g] = laenge;
        laenge += CODEMASKEN.summen[i];
    };
    for (std::size_t g = 0; g < 4; ++g)
        gruppe(block<0>(woerter[g]), g);
    if constexpr (BREIT)
        for (std::size_t g = 4; g < 8; ++g)
            gruppe(block<1>(woerter[g - 4]), g);
    return laenge;
}

// The bytes at p + i, a whole vector, from a copy padded with zeros where
// they reach past the `lesbar` bytes.
HWY_INLINE hn::Vec<DZ> chunkLaden(const char* p, std::size_t i, std::size_t n, std::size_t lesbar)
{
    const DZ d;
    if (i + ZLANES <= lesbar)
        return hn::LoadU(d, u8(p) + i);
    alignas(32) std::uint8_t kopie[ZLANES] = {};
    std::memcpy(kopie, p + i, std::min(ZLANES, n - i));
    return hn::Load(d, kopie);
}

// Where the codes of the byte at offset o of a block start, from the
// block's groups.
HWY_INLINE std::size_t stelleImBlock(std::size_t o, const std::uint8_t (&index)[ZLANES],
                                     const std::size_t (&anfang)[ZLANES / 4])
{
    const std::size_t g = o / 4;
    const unsigned davor = index[4 * g] & ((1U << (2 * (o % 4))) - 1);
    return anfang[g] + CODEMASKEN.summen[davor];
}

// One block of the n bytes at p (`lesbar` readable) at offset i, at ziel +
// laenge, or aside where its stores would reach past `platz`; returns its
// length.
HWY_INLINE std::size_t laufBlock(const char* p, std::size_t i, std::size_t n, std::size_t lesbar, char* ziel,
                                 std::size_t laenge, std::size_t platz, std::uint8_t (&index)[ZLANES],
                                 std::size_t (&anfang)[ZLANES / 4])
{
    const std::size_t gueltig = std::min(ZLANES, n - i);
    const auto x = chunkLaden(p, i, n, lesbar);
    if (laenge + 4 * ZLANES <= platz)
        return codesBlock(x, gueltig, ziel + laenge, index, anfang);
    alignas(32) char beiseite[4 * ZLANES];
    const std::size_t k = codesBlock(x, gueltig, beiseite, index, anfang);
    if (laenge < platz)
        std::memcpy(ziel + laenge, beiseite, std::min(k, platz - laenge));
    return k;
}

// Block after block across the run's line ends, each line's start found
// from the groups' lengths. A line whose codes pass the cut ends there,
// and the next block starts at the next line. Whether a line fits is known
// where the next one starts: a line has no more bytes than can show, so
// little is written aside past the region before that.
Stand lauf(const Lauf& l)
{
    // In locals: a store through char* could change anything behind a
    // reference, which would then be read again after every store.
    const char* const p = l.p;
    const std::uint64_t* const anfaenge = l.anfaenge;
    const std::size_t anzahl = l.anzahl, n = l.n, lesbar = l.lesbar, platz = l.platz, hoechstens = l.hoechstens;
    char* const ziel = l.ziel;
    std::uint64_t* const nach = l.nach;
    const std::uint64_t zielVersatz = l.zielVersatz;
    std::uint8_t index[ZLANES];
    std::size_t anfang[ZLANES / 4];
    const std::uint64_t basis = anfaenge[0];
    // The codes so far, where the last line begun starts, the lines begun.
    std::size_t laenge = 0, vorige = 0, j = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t k = laufBlock(p, i, n, lesbar, ziel, laenge, platz, index, anfang);
        const std::size_t bis = std::min(n, i + ZLANES);
        bool neu = false;
        for (; j < anzahl && anfaenge[j] - basis < bis; ++j) {
            const std::size_t o = anfaenge[j] - basis - i;
            const std::size_t stelle = laenge + stelleImBlock(o, index, anfang);
            if (j > 0) {
                // The line before ends here, or at its cut.
                const std::size_t ende = schnittende(vorige, stelle, hoechstens);
                if (ende > platz)
                    return {j - 1, vorige};
                if (ende < stelle) {
                    laenge = ende;
                    i += o;
                    neu = true;
                    break;
                }
            }
            vorige = stelle;
            nach[j] = zielVersatz + stelle;
        }
        if (!neu) {
            laenge += k;
            i = bis;
        }
    }
    // The last line that has bytes ends at its cut; lines without any after
    // it start and end there.
    if (j > 0) {
        laenge = schnittende(vorige, laenge, hoechstens);
        if (laenge > platz)
            return {j - 1, vorige};
    }
    for (; j < anzahl; ++j)
        nach[j] = zielVersatz + laenge;
    return {anzahl, laenge};
}
#endif

// The writer: runs of lines whose bytes can all show, each through lauf()
// at once; a line with more bytes than can show is a run of its own, cut to
// those that can.
Stand Schreiben(const Zeilenlauf& z, const Codeziel& ziel)
{
    const std::size_t ganz = codebytes(z);
    const bool alleGanz = z.laengste <= ganz;
    Stand stand;
    while (stand.zeilen < z.anzahl) {
        const std::size_t j = stand.zeilen;
        std::size_t bis = alleGanz ? z.anzahl : j;
        while (bis < z.anzahl && bis - j < LAUFZEILEN && z.anfaenge[bis + 1] - z.anfaenge[bis] <= ganz)
            ++bis;
        const std::size_t zeilen = bis > j ? bis - j : 1;
        const std::size_t a = z.anfaenge[j] - z.textVersatz;
        const std::size_t n = bis > j ? z.anfaenge[bis] - z.anfaenge[j] : ganz;
        const Stand s = lauf({z.text + a, n, z.lesbar - a, z.anfaenge + j, zeilen, ziel.daten + stand.laenge,
                              ziel.platz - stand.laenge, ziel.nach + j, ziel.versatz + stand.laenge, z.hoechstens});
        stand.zeilen += s.zeilen;
        stand.laenge += s.laenge;
        if (s.zeilen < zeilen)
            break;
    }
    return stand;
}

} // namespace textmodell::codes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace textmodell::codes {

HWY_EXPORT(Schreiben);

Stand schreiben(const Zeilenlauf& zeilen, const Codeziel& ziel) noexcept
{
    return HWY_DYNAMIC_DISPATCH(Schreiben)(zeilen, ziel);
}

std::uint64_t laenge(const Zeilenlauf& z) noexcept
{
    if (z.anzahl == 0)
        return 0;
    auto ort = [&](std::size_t k) { return z.text + (z.anfaenge[k] - z.textVersatz); };
    std::uint64_t summe = bytes::codelaenge(ort(0), z.anfaenge[z.anzahl] - z.anfaenge[0]);
    const std::size_t ungeschnitten = std::min(ungeschnittenBis(z.hoechstens), z.schnitt);
    if (z.laengste <= ungeschnitten)
        return summe;
    const std::size_t ganz = codebytes(z);
    for (std::size_t k = 0; k < z.anzahl; ++k) {
        const std::uint64_t spanne = z.anfaenge[k + 1] - z.anfaenge[k];
        if (spanne <= ungeschnitten)
            continue;
        // What lies past the bytes that can show, and past the cut.
        const std::size_t genutzt = static_cast<std::size_t>(std::min<std::uint64_t>(spanne, ganz));
        if (genutzt < spanne)
            summe -= bytes::codelaenge(ort(k) + genutzt, spanne - genutzt);
        const std::uint64_t vorn = bytes::codelaenge(ort(k), genutzt);
        summe -= vorn - schnittende(0, vorn, z.hoechstens);
    }
    return summe;
}

} // namespace textmodell::codes
#endif
