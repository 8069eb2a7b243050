// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the bytes of a text held in the user's file were when it was opened:
// a checksum (XXH3, 64 bits) of each block of BLOCK bytes by offset, the
// last one shorter, taken as the open reads the file. Another program may
// rewrite the file at the same size and set its time back (as `rsync -t`,
// `cp -p` or a restored backup do); only its bytes then tell. Every pass
// that reads the text again sums each block it reads whole, in order, and a
// block that differs ends it with "File "…" has changed since it was
// opened" before its result is used.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace textmodell {

class Pruefsummen {
public:
    // 64 KiB: small enough that a first-line command sums one block of 16
    // pages for the 255 bytes it reads, large enough that a pass sums each
    // block in one call (a summed block costs some 3 µs, its end some
    // 0.1 µs) and that the sums take 1/8192 of the text (128 KiB a GiB),
    // beside an index of some 25 MiB a GiB.
    static constexpr std::size_t BLOCK = std::size_t{64} << 10;

    // The sums of a text of `groesse` bytes in the file shown as `name`,
    // all still to be taken (Lauf::bauen()).
    Pruefsummen(std::uint64_t groesse, std::string name);

    std::uint64_t groesse() const noexcept { return groesse_; }
    const std::string& name() const noexcept { return name_; }

    // The bytes one pass reads, given in order by offset from one thread:
    // each block whose bytes all came is summed once its last byte comes,
    // and the sum is taken (bauen) or checked.
    class Lauf {
    public:
        // Checks the blocks of `summen` that start at `ab` or later.
        explicit Lauf(const Pruefsummen& summen, std::uint64_t ab = 0);
        // Takes every block's sum into `summen`: its bytes must come from
        // byte 0 to its end.
        static Lauf bauen(Pruefsummen& summen);
        ~Lauf();
        Lauf(Lauf&& anderer) noexcept;
        Lauf& operator=(Lauf&&) = delete;
        Lauf(const Lauf&) = delete;
        Lauf& operator=(const Lauf&) = delete;

        // The `laenge` bytes at `p`, which are bytes [ab, ab + laenge) of
        // the text. Throws Fehler("File "…" has changed since it was
        // opened") at a block that differs. Bytes that do not follow those
        // before leave the block they fall in unchecked.
        void weiter(std::uint64_t ab, const char* p, std::size_t laenge);
        // The byte the next call is expected to start at.
        std::uint64_t stand() const noexcept { return stand_; }

    private:
        struct Zustand;
        Lauf(const Pruefsummen& summen, Pruefsummen* bau, std::uint64_t ab);
        void block(std::size_t j, std::uint64_t summe) const;

        const Pruefsummen* summen_;
        Pruefsummen* bau_;
        std::uint64_t stand_;
        // All bytes of the block that stand_ lies in, from its start, came.
        bool ganz_;
        std::unique_ptr<Zustand> zustand_; // the sum of a block begun
    };

    // Checks the blocks that hold bytes [ab, ab + laenge), reading them at
    // `text`, which shows all bytes of the text (its mapping). Throws as
    // Lauf::weiter() does.
    void pruefen(const char* text, std::uint64_t ab, std::uint64_t laenge) const;

private:
    std::vector<std::uint64_t> summen_;
    std::uint64_t groesse_;
    std::string name_;
};

} // namespace textmodell
