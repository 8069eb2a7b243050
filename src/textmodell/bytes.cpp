// SPDX-License-Identifier: GPL-3.0-or-later
// The vector versions of the byte passes, compiled once for every target
// Highway knows and chosen at run time. The bytes past the last whole vector
// go through the same vector code, from a copy padded with zeros (or, for
// counting, the last whole vector again, without the lanes counted). Without
// vectors, the codes use tables.

#include "textmodell/bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#ifndef TEXTMODELL_BYTES_CODEMASKEN
#define TEXTMODELL_BYTES_CODEMASKEN
namespace textmodell::bytes {
namespace {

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

} // namespace
} // namespace textmodell::bytes
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "textmodell/bytes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace textmodell::bytes::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// At most 64 lanes, so that the masks of one 64-byte block fit a uint64_t.
using D = hn::CappedTag<std::uint8_t, 64>;
constexpr std::size_t BLOCK = 64;

inline const std::uint8_t* u8(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }
inline std::uint8_t* u8w(char* p) { return reinterpret_cast<std::uint8_t*>(p); }

// The `rest` bytes at p (fewer than a block) at the start of `puffer`, the
// others zero. Highway 1.0.3 has no partial load that never reads past its
// bytes on every target (MaskedLoad may fault where the mask is false), so
// the last bytes are copied.
inline void restKopieren(const char* p, std::size_t rest, std::uint8_t (&puffer)[BLOCK])
{
    std::memset(puffer, 0, BLOCK);
    std::memcpy(puffer, p, rest);
}

// Adds up, over all bytes, the values `wert` gives each lane of a vector
// (at most `hoechstens` each). The lanes' byte counters are added up before
// they can overflow.
template <unsigned hoechstens, class Wert>
std::uint64_t summieren(const char* p, std::size_t n, Wert wert)
{
    const D d;
    const hn::Repartition<std::uint64_t, D> d64;
    const std::size_t N = hn::Lanes(d);
    constexpr std::size_t RUNDEN = 255 / hoechstens;
    std::uint64_t summe = 0;
    std::size_t i = 0;
    while (i + N <= n) {
        auto zaehler = hn::Zero(d);
        for (std::size_t runde = 0; runde < RUNDEN && i + N <= n; ++runde, i += N)
            zaehler = hn::Add(zaehler, wert(d, hn::LoadU(d, u8(p) + i)));
        summe += hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(zaehler)));
    }
    if (i < n && i > 0) {
        // The last vector's worth of bytes, without those counted already:
        // no copy, which would cost more than the bytes on short lines.
        const auto v = hn::IfThenZeroElse(hn::FirstN(d, i + N - n), wert(d, hn::LoadU(d, u8(p) + n - N)));
        summe += hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(v)));
    } else if (i < n) {
        alignas(BLOCK) std::uint8_t rest[BLOCK];
        restKopieren(p + i, n - i, rest);
        const auto v = hn::IfThenElseZero(hn::FirstN(d, n - i), wert(d, hn::Load(d, rest)));
        summe += hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(v)));
    }
    return summe;
}

// 1 in each lane where `treffer` holds.
template <class Treffer>
std::uint64_t zaehlen(const char* p, std::size_t n, Treffer treffer)
{
    return summieren<1>(p, n, [&](D d, auto v) { return hn::IfThenElseZero(treffer(d, v), hn::Set(d, 1)); });
}

template <class DT, class V>
auto istZeilenendbyte(DT d, V v)
{
    return hn::Or(hn::Eq(v, hn::Set(d, '\n')), hn::Eq(v, hn::Set(d, '\r')));
}

std::uint64_t Vokale(const char* p, std::size_t n)
{
    return zaehlen(p, n, [](D d, auto v) {
        // Setting bit 5 turns 'A' into 'a' and so on, and turns no other
        // byte into a lower-case vowel.
        const auto klein = hn::Or(v, hn::Set(d, 0x20));
        return hn::Or(hn::Or(hn::Eq(klein, hn::Set(d, 'a')), hn::Eq(klein, hn::Set(d, 'e'))),
                      hn::Or(hn::Or(hn::Eq(klein, hn::Set(d, 'i')), hn::Eq(klein, hn::Set(d, 'o'))),
                             hn::Eq(klein, hn::Set(d, 'u'))));
    });
}

std::uint64_t Leerzeichen(const char* p, std::size_t n)
{
    return zaehlen(p, n, [](D d, auto v) { return hn::Eq(v, hn::Set(d, ' ')); });
}

std::uint64_t Zeilenendbytes(const char* p, std::size_t n)
{
    return zaehlen(p, n, [](D d, auto v) { return istZeilenendbyte(d, v); });
}

#if HWY_TARGET == HWY_SCALAR
// Flags (0x80) of the bytes of w that are k or more, and that are k.
inline std::uint64_t abWert(std::uint64_t w, std::uint8_t k)
{
    constexpr std::uint64_t EINS = 0x0101010101010101U;
    constexpr std::uint64_t HOCH = 0x80 * EINS;
    return (((w & ~HOCH) + (0x80U - k) * EINS) | w) & HOCH;
}
inline std::uint64_t gleich(std::uint64_t w, std::uint8_t k)
{
    constexpr std::uint64_t EINS = 0x0101010101010101U;
    const std::uint64_t x = w ^ (k * EINS);
    return ~(((x & ~(0x80 * EINS)) + 0x7F * EINS) | x) & (0x80 * EINS);
}

// The sum of the eight bytes of w, through four 16-bit sums.
inline std::uint64_t bytesumme(std::uint64_t w)
{
    constexpr std::uint64_t JEDES_ZWEITE = 0x00FF00FF00FF00FFU;
    const std::uint64_t paare = (w & JEDES_ZWEITE) + ((w >> 8) & JEDES_ZWEITE);
    return (paare * 0x0001000100010001U) >> 48;
}

// Lanes of one byte cost far more than a look-up a byte; eight bytes in
// one word (every code 2, one more from 10 and from 100 on, less the line
// ends' 3) cost less than eight look-ups.
std::uint64_t Codelaenge(const char* p, std::size_t n)
{
    std::uint64_t summe = 0;
    std::size_t i = 0;
    while (i + 8 <= n) {
        // Per byte at most 2 and 1 a word: 127 words before a byte overflows.
        std::uint64_t mehr = 0, enden = 0;
        for (int runde = 0; runde < 127 && i + 8 <= n; ++runde, i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            mehr += (abWert(w, 10) >> 7) + (abWert(w, 100) >> 7);
            enden += (gleich(w, '\n') | gleich(w, '\r')) >> 7;
            summe += 16;
        }
        summe += bytesumme(mehr) - 3 * bytesumme(enden);
    }
    for (; i < n; ++i)
        summe += codelaengeIm(CODEWOERTER[u8(p)[i]]);
    return summe;
}
#else
std::uint64_t Codelaenge(const char* p, std::size_t n)
{
    // 2, plus 1 from 10 on, plus 1 from 100 on (a mask's lanes are 0xFF,
    // -1); line ends 0.
    return summieren<4>(p, n, [](D d, auto v) {
        const auto ab10 = hn::VecFromMask(d, hn::Gt(v, hn::Set(d, 9)));
        const auto ab100 = hn::VecFromMask(d, hn::Gt(v, hn::Set(d, 99)));
        const auto laenge = hn::Sub(hn::Sub(hn::Set(d, 2), ab10), ab100);
        return hn::IfThenZeroElse(istZeilenendbyte(d, v), laenge);
    });
}
#endif

#if HWY_TARGET == HWY_SCALAR
std::size_t CodesSchreiben(const char* p, std::size_t n, std::size_t /*lesbar*/, char* ziel, std::size_t hoechstens)
{
    std::size_t laenge = 0;
    for (std::size_t i = 0; i < n && laenge < hoechstens; ++i) {
        const std::uint64_t wort = CODEWOERTER[static_cast<std::uint8_t>(p[i])];
        std::memcpy(ziel + laenge, &wort, 4);
        laenge += codelaengeIm(wort);
    }
    return laenge < hoechstens ? laenge : hoechstens;
}

std::size_t CodesStrom(const char* p, std::size_t n, std::size_t /*lesbar*/, char* ziel, std::size_t platz,
                       const Stromzeilen& zeilen, std::size_t hoechstens)
{
    // Line by line: looking for the next line's start at every byte costs
    // more than the byte's look-up.
    std::size_t laenge = 0;
    for (std::size_t j = 0; j < zeilen.anzahl; ++j) {
        const std::size_t a = zeilen.anfaenge[j] - zeilen.textVersatz;
        const std::size_t e = j + 1 < zeilen.anzahl ? zeilen.anfaenge[j + 1] - zeilen.textVersatz : n;
        zeilen.nach[j] = zeilen.zielVersatz + laenge;
        std::size_t k = 0;
        for (std::size_t i = a; i < e; ++i) {
            const std::uint64_t wort = CODEWOERTER[static_cast<std::uint8_t>(p[i])];
            const std::size_t stelle = laenge + k;
            if (stelle + 4 <= platz)
                std::memcpy(ziel + stelle, &wort, 4);
            else if (stelle < platz)
                std::memcpy(ziel + stelle, &wort, std::min<std::size_t>(4, platz - stelle));
            k += codelaengeIm(wort);
        }
        laenge += std::min(k, hoechstens); // a line's codes end at the cut
    }
    return laenge;
}
#else
// The end of a stream of codes `laenge` long: lines without bytes that
// start there, and the cut of the last line that has some.
inline std::size_t stromEnde(const Stromzeilen& zeilen, std::size_t j, std::size_t laenge, std::size_t vorige,
                             std::size_t hoechstens)
{
    if (j > 0 && laenge - vorige > hoechstens)
        laenge = vorige + hoechstens;
    for (; j < zeilen.anzahl; ++j)
        zeilen.nach[j] = zeilen.zielVersatz + laenge;
    return laenge;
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

// The codes of up to ZLANES bytes (the first `gueltig` lanes of x), four
// words at a time, `gruppen` of them, at ziel; returns their length. Each
// store takes 16 bytes: what lies past the codes is overwritten by the
// next. `index` gets each group's length bits, `anfang` where its codes
// start.
template <class V>
HWY_INLINE std::size_t codesBlock(V x, std::size_t gueltig, std::size_t gruppen, char* ziel,
                                  std::uint8_t (&index)[ZLANES], std::size_t (&anfang)[ZLANES / 4])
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
    for (std::size_t g = 0; g < 4 && g < gruppen; ++g)
        gruppe(block<0>(woerter[g]), g);
    if constexpr (BREIT)
        for (std::size_t g = 4; g < gruppen; ++g)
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

std::size_t CodesSchreiben(const char* p, std::size_t n, std::size_t lesbar, char* ziel, std::size_t hoechstens)
{
    std::uint8_t index[ZLANES];
    std::size_t anfang[ZLANES / 4];
    std::size_t laenge = 0;
    for (std::size_t i = 0; i < n; i += ZLANES) {
        const std::size_t gueltig = std::min(ZLANES, n - i);
        laenge += codesBlock(chunkLaden(p, i, n, lesbar), gueltig, (gueltig + 3) / 4, ziel + laenge, index, anfang);
        if (laenge >= hoechstens)
            return hoechstens;
    }
    return laenge;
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

// One block of the stream at offset i, at ziel + laenge, or aside where
// its stores would reach past `platz`; returns its length.
HWY_INLINE std::size_t stromBlock(const char* p, std::size_t i, std::size_t n, std::size_t lesbar, char* ziel,
                                  std::size_t laenge, std::size_t platz, std::uint8_t (&index)[ZLANES],
                                  std::size_t (&anfang)[ZLANES / 4])
{
    const std::size_t gueltig = std::min(ZLANES, n - i);
    const auto x = chunkLaden(p, i, n, lesbar);
    if (laenge + 4 * ZLANES <= platz)
        return codesBlock(x, gueltig, ZLANES / 4, ziel + laenge, index, anfang);
    alignas(32) char beiseite[4 * ZLANES];
    const std::size_t k = codesBlock(x, gueltig, ZLANES / 4, beiseite, index, anfang);
    if (laenge < platz)
        std::memcpy(ziel + laenge, beiseite, std::min(k, platz - laenge));
    return k;
}

std::size_t CodesStrom(const char* p, std::size_t n, std::size_t lesbar, char* ziel, std::size_t platz,
                       const Stromzeilen& zeilen, std::size_t hoechstens)
{
    std::uint8_t index[ZLANES];
    std::size_t anfang[ZLANES / 4];
    std::size_t laenge = 0, vorige = 0, j = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::size_t k = stromBlock(p, i, n, lesbar, ziel, laenge, platz, index, anfang);
        const std::size_t bis = std::min(n, i + ZLANES);
        bool neu = false;
        for (; j < zeilen.anzahl && zeilen.anfaenge[j] - zeilen.textVersatz < bis; ++j) {
            const std::size_t o = zeilen.anfaenge[j] - zeilen.textVersatz - i;
            const std::size_t stelle = laenge + stelleImBlock(o, index, anfang);
            if (j > 0 && stelle - vorige > hoechstens) {
                // The line before passed the cut: its codes end there, and
                // the block starts again at this line.
                laenge = vorige + hoechstens;
                i += o;
                neu = true;
                break;
            }
            vorige = stelle;
            zeilen.nach[j] = zeilen.zielVersatz + stelle;
        }
        if (!neu) {
            laenge += k;
            i = bis;
        }
    }
    return stromEnde(zeilen, j, laenge, vorige, hoechstens);
}
#endif

// The line ends in the 64 bytes at p, as bits: every LF, and every CR not
// followed by LF (`naechstesLf`: the byte after the block is an LF).
inline std::uint64_t endenImBlock(const std::uint8_t* p, bool naechstesLf)
{
    const D d;
    const std::size_t N = hn::Lanes(d);
    std::uint64_t lf = 0, cr = 0;
    for (std::size_t j = 0; j < BLOCK; j += N) {
        const auto v = hn::LoadU(d, p + j);
        std::uint8_t bitsLf[8] = {}, bitsCr[8] = {};
        hn::StoreMaskBits(d, hn::Eq(v, hn::Set(d, '\n')), bitsLf);
        hn::StoreMaskBits(d, hn::Eq(v, hn::Set(d, '\r')), bitsCr);
        for (std::size_t b = 0; b * 8 < N; ++b) {
            lf |= std::uint64_t{bitsLf[b]} << (j + 8 * b);
            cr |= std::uint64_t{bitsCr[b]} << (j + 8 * b);
        }
    }
    const std::uint64_t lfDanach = (lf >> 1) | (std::uint64_t{naechstesLf} << 63);
    return lf | (cr & ~lfDanach);
}

// Counts the line ends, and with `schreiben` writes the position after
// each at ziel. The last bytes are a block padded with zeros, which are no
// line ends: a CR there is a line end, as a CR at the very end is.
template <bool schreiben>
std::size_t zeilenendenBloecke(const char* p, std::size_t n, std::uint64_t* ziel)
{
    std::size_t k = 0;
    auto block = [&](std::uint64_t enden, std::size_t i) {
        const auto anzahl = static_cast<std::size_t>(hwy::PopCount(enden));
        if constexpr (schreiben) {
            // Most blocks hold few line ends: write four positions without
            // asking how many there are (the surplus is overwritten by the
            // next block or lands in the slack), and loop only beyond that.
            constexpr std::uint64_t WAECHTER = std::uint64_t{1} << 63;
            for (std::size_t r = 0; r < NACHLAUF; ++r) {
                ziel[k + r] = i + static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(enden | WAECHTER)) + 1;
                enden &= enden - 1;
            }
            for (std::size_t r = NACHLAUF; r < anzahl; ++r) {
                ziel[k + r] = i + static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(enden)) + 1;
                enden &= enden - 1;
            }
        }
        k += anzahl;
    };
    std::size_t i = 0;
    for (; i + BLOCK <= n; i += BLOCK)
        block(endenImBlock(u8(p) + i, i + BLOCK < n && p[i + BLOCK] == '\n'), i);
    if (i < n) {
        alignas(BLOCK) std::uint8_t rest[BLOCK];
        restKopieren(p + i, n - i, rest);
        block(endenImBlock(rest, false), i);
    }
    return k;
}

std::size_t Zeilenenden(const char* p, std::size_t n) { return zeilenendenBloecke<false>(p, n, nullptr); }

std::size_t NachZeilenenden(const char* p, std::size_t n, std::uint64_t* ziel)
{
    return zeilenendenBloecke<true>(p, n, ziel);
}

void Grossbuchstaben(char* p, std::size_t n)
{
    const D d;
    const std::size_t N = hn::Lanes(d);
    // 'a' to 'z' are the bytes below 26 once 'a' is subtracted (with
    // wrap-around).
    auto gross = [&](auto v) {
        const auto istKlein = hn::Lt(hn::Sub(v, hn::Set(d, 'a')), hn::Set(d, 26));
        return hn::IfThenElse(istKlein, hn::Sub(v, hn::Set(d, 32)), v);
    };
    auto* q = reinterpret_cast<std::uint8_t*>(p);
    std::size_t i = 0;
    for (; i + N <= n; i += N)
        hn::StoreU(gross(hn::LoadU(d, q + i)), d, q + i);
    if (i < n) {
        alignas(BLOCK) std::uint8_t rest[BLOCK];
        restKopieren(p + i, n - i, rest);
        hn::Store(gross(hn::Load(d, rest)), d, rest);
        std::memcpy(p + i, rest, n - i);
    }
}

} // namespace textmodell::bytes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace textmodell::bytes {

HWY_EXPORT(Vokale);
HWY_EXPORT(Leerzeichen);
HWY_EXPORT(Zeilenendbytes);
HWY_EXPORT(Zeilenenden);
HWY_EXPORT(NachZeilenenden);
HWY_EXPORT(Grossbuchstaben);
HWY_EXPORT(Codelaenge);
HWY_EXPORT(CodesSchreiben);
HWY_EXPORT(CodesStrom);

std::uint64_t vokale(const char* p, std::size_t n) noexcept { return HWY_DYNAMIC_DISPATCH(Vokale)(p, n); }
std::uint64_t leerzeichen(const char* p, std::size_t n) noexcept { return HWY_DYNAMIC_DISPATCH(Leerzeichen)(p, n); }
std::uint64_t zeilenendbytes(const char* p, std::size_t n) noexcept
{
    return HWY_DYNAMIC_DISPATCH(Zeilenendbytes)(p, n);
}
std::size_t zeilenenden(const char* p, std::size_t n) noexcept { return HWY_DYNAMIC_DISPATCH(Zeilenenden)(p, n); }
std::size_t nachZeilenenden(const char* p, std::size_t n, std::uint64_t* ziel) noexcept
{
    return HWY_DYNAMIC_DISPATCH(NachZeilenenden)(p, n, ziel);
}
void grossbuchstaben(char* p, std::size_t n) noexcept { HWY_DYNAMIC_DISPATCH(Grossbuchstaben)(p, n); }
std::uint64_t codelaenge(const char* p, std::size_t n) noexcept { return HWY_DYNAMIC_DISPATCH(Codelaenge)(p, n); }
std::size_t codesSchreiben(const char* p, std::size_t n, std::size_t lesbar, char* ziel,
                           std::size_t hoechstens) noexcept
{
    return HWY_DYNAMIC_DISPATCH(CodesSchreiben)(p, n, lesbar, ziel, hoechstens);
}
std::size_t codesStrom(const char* p, std::size_t n, std::size_t lesbar, char* ziel, std::size_t platz,
                       const Stromzeilen& zeilen, std::size_t hoechstens) noexcept
{
    return HWY_DYNAMIC_DISPATCH(CodesStrom)(p, n, lesbar, ziel, platz, zeilen, hoechstens);
}

} // namespace textmodell::bytes
#endif
