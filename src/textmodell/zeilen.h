// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of a text: one buffer of bytes and an index of where each line
// starts. A line is a view into the buffer, never a copy; its bytes are kept
// exactly as they came (no decoding, the byte 0 included).

#include "textmodell/speicherblock.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

namespace textmodell {

class Zeilen {
public:
    Zeilen() = default;

    // Splits bytes into lines at CR LF, LF and a lone CR. The line ends
    // belong to no line; text after the last line end is a last line; a line
    // end at the very end adds no empty line; no bytes give no lines.
    static std::shared_ptr<Zeilen> zerlegen(Speicherblock bytes);

    // Lines laid out one after another with no line ends in between, as the
    // transformations build them: line i is bytes [anfang[i], anfang[i+1]),
    // for i below `anzahl` (anfang has at least anzahl + 1 entries).
    Zeilen(Speicherblock bytes, Feld<std::uint64_t> anfang, std::size_t anzahl) noexcept
        : bytes_(std::move(bytes)), anfang_(std::move(anfang)), anzahl_(anzahl)
    {
    }

    std::size_t anzahl() const noexcept { return anzahl_; }

    // Line i, counted from 0 (i < anzahl()).
    std::string_view zeile(std::size_t i) const noexcept
    {
        const char* p = bytes_.daten();
        std::size_t a = anfang_[i];
        std::size_t e = anfang_[i + 1];
        // The only CR and LF bytes in the range are the line's own end.
        if (e > a && p[e - 1] == '\n')
            --e;
        if (e > a && p[e - 1] == '\r')
            --e;
        return {p + a, e - a};
    }

    // All bytes, line ends included. Every byte that is not a line end
    // belongs to exactly one line.
    std::string_view bytes() const noexcept { return {bytes_.daten(), bytes_.groesse()}; }
    char* bytesAendern() noexcept { return bytes_.daten(); }

    // True when no line is longer than `laenge` bytes.
    bool keineLaengerAls(std::size_t laenge) const noexcept { return laengsteSpanne() <= laenge; }

private:
    Speicherblock bytes_;
    Feld<std::uint64_t> anfang_;
    std::size_t anzahl_ = 0;
    // The longest line with its line end, found when first asked for.
    std::size_t laengsteSpanne() const noexcept;
    mutable std::size_t laengsteSpanne_ = 0;
    mutable bool laengsteBekannt_ = false;
};

inline constexpr std::size_t UNGESCHNITTEN = std::numeric_limits<std::size_t>::max();

// Lines as somebody sees them: a shared Zeilen, each line cut after
// `schnitt` bytes. Copying a Zeilenansicht copies no line.
class Zeilenansicht {
public:
    Zeilenansicht() : zeilen_(std::make_shared<Zeilen>()) {}
    explicit Zeilenansicht(std::shared_ptr<Zeilen> zeilen, std::size_t schnitt = UNGESCHNITTEN)
        : zeilen_(std::move(zeilen)), schnitt_(schnitt)
    {
    }

    std::size_t anzahl() const noexcept { return zeilen_->anzahl(); }
    std::string_view zeile(std::size_t i) const noexcept { return zeilen_->zeile(i).substr(0, schnitt_); }
    std::size_t schnitt() const noexcept { return schnitt_; }

    const std::shared_ptr<Zeilen>& zeilen() const noexcept { return zeilen_; }

private:
    std::shared_ptr<Zeilen> zeilen_;
    std::size_t schnitt_ = UNGESCHNITTEN;
};

} // namespace textmodell
