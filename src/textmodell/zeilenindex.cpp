// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/zeilenindex.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace textmodell {

namespace {

// Width code c: lengths of 1 << c bytes.
constexpr std::size_t breite(unsigned code) noexcept { return std::size_t{1} << code; }

// Length r of a group whose lengths are stored as T, widened to 64 bits. It is copied out with
// memcpy because a group follows the one before it without padding, so a wide T may lie at an odd
// address.
template <class T>
std::uint64_t laengeBei(const std::uint8_t* p, std::size_t r) noexcept
{
    T wert;
    std::memcpy(&wert, p + r * sizeof(T), sizeof(T));
    return wert;
}

template <class T>
std::uint64_t summe(const std::uint8_t* p, std::size_t bis) noexcept
{
    std::uint64_t s = 0;
    for (std::size_t r = 0; r < bis; ++r)
        s += laengeBei<T>(p, r);
    return s;
}

// Lines r to bis of a group: ziel[k] is where line r + k ends, counted on
// from `ab`, where line r starts.
template <class T>
std::uint64_t aufzaehlen(const std::uint8_t* p, std::size_t r, std::size_t bis, std::uint64_t ab,
                         std::uint64_t* ziel) noexcept
{
    for (std::size_t k = r; k < bis; ++k) {
        ab += laengeBei<T>(p, k);
        *ziel++ = ab;
    }
    return ab;
}

// Turns a group's width code into a type once, so that the loops inside `f` run without a branch
// for each length. `f` gets a zero of that type and uses only its decltype; it must return the
// same type for all four.
template <class F>
decltype(auto) mitBreite(unsigned code, F f)
{
    switch (code) {
    case 0:
        return f(std::uint8_t{});
    case 1:
        return f(std::uint16_t{});
    case 2:
        return f(std::uint32_t{});
    default:
        return f(std::uint64_t{});
    }
}

} // namespace

std::uint64_t Zeilenindex::anfang(std::size_t i) const noexcept
{
    // Past the last line there may be no group to look into; the end of the text is kept apart.
    if (i >= anzahl_)
        return ende_;
    const std::size_t g = i / GRUPPE;
    unsigned code = 0;
    const std::uint8_t* p = gruppendaten(g, code);
    const std::size_t r = i % GRUPPE;
    return gruppenanfang_[g] + mitBreite(code, [&](auto t) { return summe<decltype(t)>(p, r); });
}

// Start and length from one look at the group. Unlike anfang(), this has no answer for i ==
// anzahl_: the line must exist.
Zeilenindex::Spanne Zeilenindex::spanne(std::size_t i) const noexcept
{
    const std::size_t g = i / GRUPPE;
    unsigned code = 0;
    const std::uint8_t* p = gruppendaten(g, code);
    const std::size_t r = i % GRUPPE;
    return mitBreite(code, [&](auto t) {
        using T = decltype(t);
        return Spanne{gruppenanfang_[g] + summe<T>(p, r), laengeBei<T>(p, r)};
    });
}

void Zeilenindex::lesen(std::size_t a, std::size_t e, std::uint64_t* ziel) const noexcept
{
    std::uint64_t ab = anfang(a);
    *ziel++ = ab;
    // Each round takes what is left of one group. From line GRUPPE - 2 to GRUPPE + 3, the first
    // writes 2 entries and the second 3, after the one written above. `ab` carries over, as one
    // group's end is the next one's start.
    while (a < e) {
        const std::size_t g = a / GRUPPE;
        const std::size_t r = a % GRUPPE;
        const std::size_t bis = std::min(GRUPPE, r + (e - a));
        unsigned code = 0;
        const std::uint8_t* p = gruppendaten(g, code);
        ab = mitBreite(code, [&](auto t) { return aufzaehlen<decltype(t)>(p, r, bis, ab, ziel); });
        ziel += bis - r;
        a += bis - r;
    }
}

std::size_t Zeilenindex::speicher() const noexcept
{
    return (gruppenanfang_.capacity() + lage_.capacity() + bloecke_.capacity()) * sizeof(std::uint64_t) + blockbytes_;
}

void Zeilenindex::reservieren(std::size_t zeilen)
{
    const std::size_t gruppen = (zeilen + GRUPPE - 1) / GRUPPE;
    gruppenanfang_.reserve(gruppen);
    lage_.reserve(gruppen);
}

void Zeilenindex::knapp()
{
    // Only the last block can have room left. It keeps its full BLOCK of addresses though its
    // memory shrinks, so the places noted in lage_ stay valid.
    if (!bloecke_.empty() && belegt_ < BLOCK) {
        auto kleiner = std::make_unique_for_overwrite<std::uint8_t[]>(belegt_);
        std::memcpy(kleiner.get(), bloecke_.back().get(), belegt_);
        bloecke_.back() = std::move(kleiner);
        blockbytes_ -= BLOCK - belegt_;
    }
    // Nothing more goes into it.
    belegt_ = BLOCK;
    gruppenanfang_.shrink_to_fit();
    lage_.shrink_to_fit();
}

void Zeilenindex::gruppeAnhaengen(std::uint64_t anfang, const std::uint8_t* laengen, unsigned breiteCode,
                                  std::size_t zeilen)
{
    const std::size_t n = zeilen * breite(breiteCode);
    // A group never straddles two blocks, so its lengths can be read through one pointer; the rest
    // of the old block stays unused.
    if (bloecke_.empty() || belegt_ + n > BLOCK) {
        bloecke_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(BLOCK));
        blockbytes_ += BLOCK;
        belegt_ = 0;
    }
    const std::uint64_t ort = (bloecke_.size() - 1) * BLOCK + belegt_;
    std::memcpy(bloecke_.back().get() + belegt_, laengen, n);
    belegt_ += n;
    gruppenanfang_.push_back(anfang);
    // The place and the width code share one entry, the code in the low two bits: place 100 with
    // code 1 gives 401.
    lage_.push_back(ort << 2 | breiteCode);
}

void Zeilenindex::anhaengen(Zeilenindex&& teil)
{
    if (anzahl_ && teil.anzahl_ && teil.gruppenanfang_.front() != ende_)
        throw std::logic_error("a packed index grows by lines right after its own");
    if (teil.anzahl_ == 0) {
        teil = Zeilenindex();
        return;
    }
    // Lines are found by i / GRUPPE, so every group but the last must be full. An open one forces
    // all lengths of `teil` to be packed again; after a whole number of groups its blocks are
    // merely moved.
    if (anzahl_ % GRUPPE != 0) {
        // The open last group and the lines of `teil`, grouped anew.
        const std::size_t g = gruppenanfang_.size() - 1;
        Zeilenindexbau bau(gruppenanfang_[g]);
        const auto laengenVon = [&](const Zeilenindex& index, std::size_t gruppe, std::size_t zeilen) {
            unsigned code = 0;
            const std::uint8_t* p = index.gruppendaten(gruppe, code);
            mitBreite(code, [&](auto t) {
                for (std::size_t r = 0; r < zeilen; ++r)
                    bau.laenge(laengeBei<decltype(t)>(p, r));
                return 0;
            });
        };
        laengenVon(*this, g, anzahl_ - g * GRUPPE);
        for (std::size_t k = 0; k < teil.gruppenanfang_.size(); ++k)
            laengenVon(teil, k, std::min(GRUPPE, teil.anzahl_ - k * GRUPPE));
        // The open group now lives on in the rebuilt `teil`, which starts where that group
        // started, so its old entry has to go.
        gruppenanfang_.pop_back();
        lage_.pop_back();
        anzahl_ = g * GRUPPE;
        teil = bau.fertig();
    }
    // Whole groups so far: the blocks of `teil` follow these, where they lie.
    const std::uint64_t verschub = bloecke_.size() * BLOCK;
    gruppenanfang_.insert(gruppenanfang_.end(), teil.gruppenanfang_.begin(), teil.gruppenanfang_.end());
    // Shifted by two like the place itself, the offset leaves the width code untouched.
    for (const std::uint64_t lage : teil.lage_)
        lage_.push_back(lage + (verschub << 2));
    for (auto& block : teil.bloecke_)
        bloecke_.push_back(std::move(block));
    blockbytes_ += teil.blockbytes_;
    // The blocks taken over may be no bigger than they are full.
    belegt_ = BLOCK;
    anzahl_ += teil.anzahl_;
    ende_ = teil.ende_;
    teil = Zeilenindex();
}

void Zeilenindexbau::gruppeSchliessen()
{
    if (offene_ == 0)
        return;
    // The longest line decides the width for the whole group: with a longest of 255 each length
    // takes 1 byte, with 256 each takes 2.
    const std::uint64_t hoechste = *std::max_element(offen_, offen_ + offene_);
    laengste_ = std::max(laengste_, hoechste);
    unsigned code = 3;
    if (hoechste <= 0xFF)
        code = 0;
    else if (hoechste <= 0xFFFF)
        code = 1;
    else if (hoechste <= 0xFFFFFFFF)
        code = 2;
    std::uint8_t gepackt[Zeilenindex::GRUPPE * sizeof(std::uint64_t)];
    mitBreite(code, [&](auto t) {
        using T = decltype(t);
        for (std::size_t r = 0; r < offene_; ++r) {
            const auto wert = static_cast<T>(offen_[r]);
            std::memcpy(gepackt + r * sizeof(T), &wert, sizeof(T));
        }
        return 0;
    });
    // Only the end is carried along, so the start is counted back: an end of 1000 and lengths 10,
    // 20 and 30 give 940.
    std::uint64_t anfang = ende_;
    for (std::size_t r = 0; r < offene_; ++r)
        anfang -= offen_[r];
    index_.gruppeAnhaengen(anfang, gepackt, code, offene_);
    index_.anzahl_ += offene_;
    index_.ende_ = ende_;
    offene_ = 0;
}

// `enden` must ascend and count from `versatz`. ende_ lasts between calls, so a line begun in an
// earlier piece gets its full length: with ende_ 90, versatz 100 and ends 5 and 12, the lengths
// are 15 and 7.
void Zeilenindexbau::bisAlle(const std::uint64_t* enden, std::size_t k, std::uint64_t versatz)
{
    // A group's worth at a time, without a look at the group's end a line.
    for (std::size_t j = 0; j < k;) {
        const std::size_t m = std::min(k - j, Zeilenindex::GRUPPE - offene_);
        std::uint64_t vorher = ende_;
        for (std::size_t r = 0; r < m; ++r) {
            const std::uint64_t ende = enden[j + r] + versatz;
            offen_[offene_ + r] = ende - vorher;
            vorher = ende;
        }
        offene_ += m;
        ende_ = vorher;
        j += m;
        if (offene_ == Zeilenindex::GRUPPE)
            gruppeSchliessen();
    }
}

Zeilenindex Zeilenindexbau::fertig()
{
    gruppeSchliessen();
    index_.knapp();
    Zeilenindex fertig = std::move(index_);
    index_ = Zeilenindex();
    // The builder can go on with the lines that follow: its next index starts where this one ends,
    // as anhaengen() demands.
    index_.ende_ = ende_;
    return fertig;
}

} // namespace textmodell
