// SPDX-License-Identifier: GPL-3.0-or-later
// The vector versions of the byte passes, compiled once for every target
// Highway knows and chosen at run time. Short ends go to the loops that take
// one byte at a time.

#include "textmodell/bytes.h"
#include "textmodell/bytes_einzeln.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "textmodell/bytes.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace textmodell::bytes::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// At most 64 lanes, so that the masks of one 64-byte block fit a uint64_t.
using D = hn::CappedTag<std::uint8_t, 64>;

inline const std::uint8_t* u8(const char* p) { return reinterpret_cast<const std::uint8_t*>(p); }

// Counts the bytes for which `treffer` holds over whole vectors and returns
// the count; `i` is left at the first byte not looked at. Per-lane byte
// counters are added up every 255 vectors, before they can overflow.
template <class Treffer>
std::uint64_t zaehlen(const char* p, std::size_t n, std::size_t& i, Treffer treffer)
{
    const D d;
    const hn::Repartition<std::uint64_t, D> d64;
    const std::size_t N = hn::Lanes(d);
    std::uint64_t summe = 0;
    i = 0;
    while (i + N <= n) {
        auto zaehler = hn::Zero(d);
        for (std::size_t runde = 0; runde < 255 && i + N <= n; ++runde, i += N)
            zaehler = hn::Sub(zaehler, hn::VecFromMask(d, treffer(d, hn::LoadU(d, u8(p) + i))));
        summe += hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(zaehler)));
    }
    return summe;
}

std::uint64_t Vokale(const char* p, std::size_t n)
{
    std::size_t i;
    const std::uint64_t k = zaehlen(p, n, i, [](D d, auto v) {
        // Setting bit 5 turns 'A' into 'a' and so on, and turns no other
        // byte into a lower-case vowel.
        const auto klein = hn::Or(v, hn::Set(d, 0x20));
        return hn::Or(hn::Or(hn::Eq(klein, hn::Set(d, 'a')), hn::Eq(klein, hn::Set(d, 'e'))),
                      hn::Or(hn::Or(hn::Eq(klein, hn::Set(d, 'i')), hn::Eq(klein, hn::Set(d, 'o'))),
                             hn::Eq(klein, hn::Set(d, 'u'))));
    });
    return k + einzeln::vokale(p + i, n - i);
}

std::uint64_t Leerzeichen(const char* p, std::size_t n)
{
    std::size_t i;
    const std::uint64_t k = zaehlen(p, n, i, [](D d, auto v) { return hn::Eq(v, hn::Set(d, ' ')); });
    return k + einzeln::leerzeichen(p + i, n - i);
}

std::uint64_t Zeilenendbytes(const char* p, std::size_t n)
{
    std::size_t i;
    const std::uint64_t k =
        zaehlen(p, n, i, [](D d, auto v) { return hn::Or(hn::Eq(v, hn::Set(d, '\n')), hn::Eq(v, hn::Set(d, '\r'))); });
    return k + einzeln::zeilenendbytes(p + i, n - i);
}

// The line ends in the 64 bytes at p, as bits: every LF, and every CR not
// followed by LF (`naechstesLf`: the byte after the block is an LF).
inline std::uint64_t endenImBlock(const std::uint8_t* p, bool naechstesLf)
{
    const D d;
    const std::size_t N = hn::Lanes(d);
    std::uint64_t lf = 0, cr = 0;
    for (std::size_t j = 0; j < 64; j += N) {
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

template <bool schreiben>
std::size_t zeilenendenBloecke(const char* p, std::size_t n, std::uint64_t* ziel, std::size_t& i)
{
    std::size_t k = 0;
    for (i = 0; i + 64 <= n; i += 64) {
        std::uint64_t enden = endenImBlock(u8(p) + i, i + 64 < n && p[i + 64] == '\n');
        if constexpr (schreiben) {
            // Most blocks hold few line ends: write four positions without
            // asking how many there are (the surplus is overwritten by the
            // next block or lands in the slack), and loop only beyond that.
            const auto anzahl = static_cast<std::size_t>(hwy::PopCount(enden));
            constexpr std::uint64_t WAECHTER = std::uint64_t{1} << 63;
            for (std::size_t r = 0; r < NACHLAUF; ++r) {
                ziel[k + r] = i + static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(enden | WAECHTER)) + 1;
                enden &= enden - 1;
            }
            for (std::size_t r = NACHLAUF; r < anzahl; ++r) {
                ziel[k + r] = i + static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(enden)) + 1;
                enden &= enden - 1;
            }
            k += anzahl;
        } else {
            k += static_cast<std::size_t>(hwy::PopCount(enden));
        }
    }
    return k;
}

std::size_t Zeilenenden(const char* p, std::size_t n)
{
    std::size_t i;
    const std::size_t k = zeilenendenBloecke<false>(p, n, nullptr, i);
    return k + einzeln::zeilenenden(p + i, n - i);
}

std::size_t NachZeilenenden(const char* p, std::size_t n, std::uint64_t* ziel)
{
    std::size_t i;
    const std::size_t k = zeilenendenBloecke<true>(p, n, ziel, i);
    const std::size_t rest = einzeln::nachZeilenenden(p + i, n - i, ziel + k);
    for (std::size_t r = k; r < k + rest; ++r)
        ziel[r] += i;
    return k + rest;
}

void Grossbuchstaben(char* p, std::size_t n)
{
    const D d;
    const std::size_t N = hn::Lanes(d);
    auto* q = reinterpret_cast<std::uint8_t*>(p);
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto v = hn::LoadU(d, q + i);
        // 'a' to 'z' are the bytes below 26 once 'a' is subtracted (with
        // wrap-around): those that the minimum with 25 leaves unchanged.
        const auto abstand = hn::Sub(v, hn::Set(d, 'a'));
        const auto istKlein = hn::Eq(hn::Min(abstand, hn::Set(d, 25)), abstand);
        hn::StoreU(hn::IfThenElse(istKlein, hn::Sub(v, hn::Set(d, 32)), v), d, q + i);
    }
    einzeln::grossbuchstaben(p + i, n - i);
}

std::uint64_t Codelaenge(const char* p, std::size_t n)
{
    const D d;
    const hn::Repartition<std::uint64_t, D> d64;
    const std::size_t N = hn::Lanes(d);
    std::uint64_t summe = 0;
    std::size_t i = 0;
    while (i + N <= n) {
        // Each lane adds at most 4 per vector: 63 vectors fit a byte.
        auto zaehler = hn::Zero(d);
        for (std::size_t runde = 0; runde < 63 && i + N <= n; ++runde, i += N) {
            const auto v = hn::LoadU(d, u8(p) + i);
            // 2, plus 1 from 10 on, plus 1 from 100 on (a mask is 0xFF;
            // v is at least x where the maximum with x leaves it unchanged).
            const auto ab10 = hn::Eq(hn::Max(v, hn::Set(d, 10)), v);
            const auto ab100 = hn::Eq(hn::Max(v, hn::Set(d, 100)), v);
            const auto laenge = hn::Sub(hn::Sub(hn::Set(d, 2), hn::VecFromMask(d, ab10)), hn::VecFromMask(d, ab100));
            const auto ende = hn::Or(hn::Eq(v, hn::Set(d, '\n')), hn::Eq(v, hn::Set(d, '\r')));
            zaehler = hn::Add(zaehler, hn::IfThenZeroElse(ende, laenge));
        }
        summe += hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(zaehler)));
    }
    return summe + einzeln::codelaenge(p + i, n - i);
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
