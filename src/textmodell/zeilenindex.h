// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A packed index of where lines start, for a text whose bytes live on disk:
// the lines go in groups of GRUPPE, each group keeps where its first line
// starts and the length of each of its lines (its line end included) in as
// few bytes as its longest line needs. Lines of a log or of the codes (no
// longer than 255 bytes) take one byte each, and a group's start and place
// 1/8 byte a line more; a flat index takes 8.
//
// Random access decodes the part of one group; a pass over many lines reads
// their starts in a run (lesen()) and pays no decode a line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace textmodell {

class Zeilenindexbau;

class Zeilenindex {
public:
    static constexpr std::size_t GRUPPE = 128;

    Zeilenindex() = default;

    std::size_t anzahl() const noexcept { return anzahl_; }
    // Start of line i (i <= anzahl(): the last is where the last line ends).
    std::uint64_t anfang(std::size_t i) const noexcept;
    // Start and length of line i (i < anzahl()), in one decode.
    struct Spanne {
        std::uint64_t anfang = 0;
        std::uint64_t laenge = 0;
    };
    Spanne spanne(std::size_t i) const noexcept;
    // The starts of lines a to e, both included (e - a + 1 entries), into
    // `ziel`; a <= e <= anzahl().
    void lesen(std::size_t a, std::size_t e, std::uint64_t* ziel) const noexcept;
    // Bytes of memory the index holds.
    std::size_t speicher() const noexcept;

    // The lines of `teil` after these; `teil` starts where these end, and
    // is emptied. Takes over its memory when these fill whole groups (a
    // writer of pieces that hold whole groups copies nothing), else builds
    // its groups anew.
    void anhaengen(Zeilenindex&& teil);
    // Room for the groups of `zeilen` lines, before pieces are appended.
    void reservieren(std::size_t zeilen);

    // Builds an index line after line.
    using Bau = Zeilenindexbau;

private:
    friend class Zeilenindexbau;

    // Bytes of a group's lengths go into blocks of this size; a group never
    // spans two, so that a block may be added without moving the others,
    // and the blocks of a piece taken over as they are.
    static constexpr std::size_t BLOCK = std::size_t{64} << 10;

    // A group's `laengen` bytes, each length `breite` bytes wide (1, 2, 4 or
    // 8), go to the end; returns where they start.
    void gruppeAnhaengen(std::uint64_t anfang, const std::uint8_t* laengen, unsigned breiteCode, std::size_t zeilen);
    const std::uint8_t* gruppendaten(std::size_t g, unsigned& breiteCode) const noexcept
    {
        const std::uint64_t lage = lage_[g];
        breiteCode = static_cast<unsigned>(lage & 3);
        const std::uint64_t ort = lage >> 2;
        return bloecke_[ort / BLOCK].get() + ort % BLOCK;
    }

    std::vector<std::uint64_t> gruppenanfang_; // start of each group's first line
    std::vector<std::uint64_t> lage_;          // where its lengths lie << 2 | width code
    std::vector<std::unique_ptr<std::uint8_t[]>> bloecke_;
    std::size_t belegt_ = 0;     // bytes used in the last block
    std::size_t blockbytes_ = 0; // bytes all blocks take
    // The last block no bigger than what it holds, when no more groups come.
    void knapp();
    std::size_t anzahl_ = 0;
    std::uint64_t ende_ = 0; // where the last line ends
};

// Builds a Zeilenindex line after line.
class Zeilenindexbau {
public:
    // The first line starts at `anfang`.
    explicit Zeilenindexbau(std::uint64_t anfang = 0) noexcept : ende_(anfang) { index_.ende_ = anfang; }
    // One more line, `laenge` bytes long with its line end.
    void laenge(std::uint64_t laenge)
    {
        offen_[offene_++] = laenge;
        ende_ += laenge;
        if (offene_ == Zeilenindex::GRUPPE)
            gruppeSchliessen();
    }
    // One more line, which ends where the next would start: at `ende`.
    void bis(std::uint64_t ende) { laenge(ende - ende_); }
    // Lines that end at enden[j] + versatz, for j below k, in order.
    void bisAlle(const std::uint64_t* enden, std::size_t k, std::uint64_t versatz);
    std::uint64_t ende() const noexcept { return ende_; }
    std::size_t anzahl() const noexcept { return index_.anzahl_ + offene_; }
    // The longest line with its line end, once fertig() has been called.
    std::uint64_t laengste() const noexcept { return laengste_; }
    Zeilenindex fertig();

private:
    void gruppeSchliessen();

    Zeilenindex index_;
    std::uint64_t offen_[Zeilenindex::GRUPPE] = {};
    std::size_t offene_ = 0;
    std::uint64_t ende_;
    std::uint64_t laengste_ = 0;
};

} // namespace textmodell
