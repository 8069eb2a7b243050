// SPDX-License-Identifier: GPL-3.0-or-later
// The vector versions of the byte passes, compiled once for every target
// Highway knows and chosen at run time. The bytes past the last whole vector
// go through the same vector code, from a copy padded with zeros (or, for
// counting, the last whole vector again, without the lanes counted). The
// codes' writer is in codes.cpp.

#include "textmodell/bytes.h"

#include <cstring>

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
    for (; i < n; ++i) {
        const unsigned b = u8(p)[i];
        summe += b == '\n' || b == '\r' ? 0 : 2 + (b >= 10 ? 1 : 0) + (b >= 100 ? 1 : 0);
    }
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
} // namespace textmodell::bytes
#endif
