// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/pruefsummen.h"

#include "textmodell/fehler.h"
#include "textmodell/xxh3.h"

#include <algorithm>
#include <new>
#include <utility>

namespace textmodell {

// Keeps one XXH3 sum for each block of a text and compares later reads against them, with the hash
// variant chosen once from what the processor supports. A Lauf receives bytes in pieces of any
// size, cuts them at block edges and passes each finished sum to block(), which stores or compares
// it. pruefen() needs no such running state, since it sums whole blocks straight from the mapping.
const xxh3::Breite& xxh3::breite() noexcept
{
#if defined(__x86_64__)
    static const Breite& gewaehlt = __builtin_cpu_supports("avx512f") ? AVX512
                                    : __builtin_cpu_supports("avx2")  ? AVX2
                                                                      : GRUND;
    return gewaehlt;
#else
    return GRUND;
#endif
}

// The sum of a block begun in one piece of a pass and ended in another.
struct Pruefsummen::Lauf::Zustand {
    // xxh is declared before zustand and so is set first, which neu() relies on here.
    Zustand() : xxh(xxh3::breite()), zustand(xxh.neu())
    {
        if (!zustand)
            throw std::bad_alloc();
    }
    ~Zustand() { xxh.frei(zustand); }
    Zustand(const Zustand&) = delete;
    Zustand& operator=(const Zustand&) = delete;

    const xxh3::Breite& xxh;
    void* zustand;
};

// Rounds up, so that a shorter last block gets a sum too: 65537 bytes give two entries, 0 bytes
// none.
Pruefsummen::Pruefsummen(std::uint64_t groesse, std::string name)
    : summen_(static_cast<std::size_t>((groesse + BLOCK - 1) / BLOCK)), groesse_(groesse), name_(std::move(name))
{
}

Pruefsummen::Lauf::Lauf(const Pruefsummen& summen, std::uint64_t ab) : Lauf(summen, nullptr, ab) {}

Pruefsummen::Lauf Pruefsummen::Lauf::bauen(Pruefsummen& summen) { return {summen, &summen, 0}; }

Pruefsummen::Lauf::Lauf(const Pruefsummen& summen, Pruefsummen* bau, std::uint64_t ab)
    : summen_(&summen), bau_(bau), stand_(ab), ganz_(ab % BLOCK == 0), zustand_(std::make_unique<Zustand>())
{
}

// Defined here because unique_ptr can delete a Zustand only where that type is complete.
Pruefsummen::Lauf::~Lauf() = default;
Pruefsummen::Lauf::Lauf(Lauf&& anderer) noexcept = default;

void Pruefsummen::Lauf::block(std::size_t j, std::uint64_t summe) const
{
    if (bau_)
        bau_->summen_[j] = summe;
    else if (summen_->summen_[j] != summe)
        throw Fehler(geaendert(summen_->name_));
}

void Pruefsummen::Lauf::weiter(std::uint64_t ab, const char* p, std::size_t laenge)
{
    if (laenge == 0)
        return;
    // A jump abandons the sum begun, and the new block counts only if the jump lands on its first
    // byte.
    if (ab != stand_) {
        stand_ = ab;
        ganz_ = ab % BLOCK == 0;
    }
    const std::uint64_t groesse = summen_->groesse_;
    while (laenge > 0 && stand_ < groesse) {
        const std::uint64_t anfang = stand_ / BLOCK * BLOCK;
        const std::uint64_t ende = std::min(anfang + BLOCK, groesse);
        const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(laenge, ende - stand_));
        const auto j = static_cast<std::size_t>(stand_ / BLOCK);
        // A run that starts at byte 100000 passes over the rest of block 1 and sums from 131072
        // on, where block 2 starts.
        if (ganz_) {
            if (stand_ == anfang && m == ende - anfang) {
                // A whole block in one piece, as most come.
                block(j, zustand_->xxh.ganz(p, m));
            } else {
                if (stand_ == anfang)
                    zustand_->xxh.anfangen(zustand_->zustand);
                zustand_->xxh.weiter(zustand_->zustand, p, m);
                if (stand_ + m == ende)
                    block(j, zustand_->xxh.ende(zustand_->zustand));
            }
        }
        stand_ += m;
        p += m;
        laenge -= m;
        if (stand_ == ende)
            ganz_ = true;
    }
}

void Pruefsummen::pruefen(const char* text, std::uint64_t ab, std::uint64_t laenge) const
{
    if (laenge == 0 || ab >= groesse_)
        return;
    const std::uint64_t bis = std::min(groesse_, ab + laenge);
    const xxh3::Breite& xxh = xxh3::breite();
    // Starts at the block's edge because a sum covers the whole block: 10 bytes at 70000 mean
    // reading from 65536 up to 131072 or the text's end.
    for (std::uint64_t anfang = ab / BLOCK * BLOCK; anfang < bis; anfang += BLOCK) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, groesse_ - anfang));
        if (summen_[static_cast<std::size_t>(anfang / BLOCK)] != xxh.ganz(text + anfang, n))
            throw Fehler(geaendert(name_));
    }
}

} // namespace textmodell
