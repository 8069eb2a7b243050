// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of a text: one buffer of bytes and an index of where each line
// starts. A line is a view into the buffer, never a copy; its bytes are kept
// exactly as they came (no decoding, the byte 0 included).

#include "textmodell/fortschritt.h"
#include "textmodell/speicherblock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace textmodell {

// Where each line starts; shared by lines that differ only in their bytes.
using Zeilenanfaenge = Feld<std::uint64_t>;

class Zeilen {
public:
    Zeilen() = default;

    // Splits bytes into lines at CR LF, LF and a lone CR. The line ends
    // belong to no line; text after the last line end is a last line; a line
    // end at the very end adds no empty line; no bytes give no lines.
    static std::shared_ptr<Zeilen> zerlegen(Speicherblock bytes);

    // Fills up to `platz` bytes at `ziel` and returns how many; 0 when there
    // are no more.
    using Leser = std::function<std::size_t(char* ziel, std::size_t platz)>;

    // The same lines as zerlegen() gives for up to `groesse` bytes read with
    // `lesen`, piece by piece, each piece split on a second thread while the
    // next one is read. Asks `fortschritt` after each piece (in bytes).
    // When the bytes do not fit the memory budget and they come from a file
    // (`quelle`), the file is mapped and split where it lies instead.
    static std::shared_ptr<Zeilen> lesenUndZerlegen(std::size_t groesse, const Leser& lesen,
                                                    Fortschritt* fortschritt = nullptr,
                                                    const Dateiquelle* quelle = nullptr);

    // Lines laid out one after another with no line ends in between, as the
    // transformations build them: line i is bytes [anfang[i], anfang[i+1]),
    // for i below `anzahl` (anfang has at least anzahl + 1 entries).
    Zeilen(Speicherblock bytes, Zeilenanfaenge anfang, std::size_t anzahl);
    // The same, when it is known that no line is longer than `hoechstens`
    // and how many bytes all line ends take.
    Zeilen(Speicherblock bytes, Zeilenanfaenge anfang, std::size_t anzahl, std::size_t hoechstens,
           std::uint64_t zeilenendbytes);
    // Lines that start where those of `wie` start, in other bytes of the
    // same size: the index is shared, not copied.
    Zeilen(Speicherblock bytes, const Zeilen& wie) noexcept
        : bytes_(std::move(bytes)), anfangBesitz_(wie.anfangBesitz_), anfang_(wie.anfang_), anzahl_(wie.anzahl_),
          laengsteSpanne_(wie.laengsteSpanne_), zeilenendbytes_(wie.zeilenendbytes_)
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

    // True when no line is longer than `laenge` bytes.
    bool keineLaengerAls(std::size_t laenge) const noexcept { return laengsteSpanne_ <= laenge; }
    // No line, its line end included, is longer than this.
    std::size_t laengsteSpanne() const noexcept { return laengsteSpanne_; }

    // The bytes of all lines, their line ends not counted.
    std::uint64_t zeichen() const noexcept { return (anzahl_ ? anfang_[anzahl_] : 0) - zeilenendbytes_; }

    // Start of line i, and for i == anzahl() the end of the last one.
    std::uint64_t anfang(std::size_t i) const noexcept { return anfang_[i]; }
    // All anzahl() + 1 of them.
    const std::uint64_t* anfaenge() const noexcept { return anfang_; }

    // For lines on disk: a pass that has read lines [a, e) lets their bytes
    // and their part of the index leave memory. Nothing for lines in memory.
    void freigeben(std::size_t a, std::size_t e) const noexcept
    {
        if (e <= a)
            return;
        bytes_.freigeben(anfang_[a], anfang_[e] - anfang_[a]);
        if (anfangBesitz_)
            anfangBesitz_->freigeben(a, e - a);
    }
    // Before a pass reads lines [a, e): their pages now (lines on disk).
    void holen(std::size_t a, std::size_t e) const noexcept
    {
        if (e <= a || !aufPlatte())
            return;
        if (anfangBesitz_)
            anfangBesitz_->holen(a, e - a + 1);
        bytes_.holen(anfang_[a], anfang_[e] - anfang_[a]);
    }
    void bytesHolen(std::uint64_t ab, std::uint64_t laenge) const noexcept { bytes_.holen(ab, laenge); }
    // The same for bytes [ab, ab + laenge), for a pass over the bytes alone.
    void bytesFreigeben(std::uint64_t ab, std::uint64_t laenge) const noexcept { bytes_.freigeben(ab, laenge); }
    // True when the bytes or the index live on disk.
    bool aufPlatte() const noexcept { return bytes_.aufPlatte() || (anfangBesitz_ && anfangBesitz_->aufPlatte()); }
    // Throws Fehler("File "…" has changed since it was opened") when the
    // lines are read from a file that somebody has changed meanwhile.
    void pruefen() const { bytes_.pruefen(); }
    // True when the lines are read from the file with this device and node
    // (volume and file index on Windows): a save over it must not write it
    // while reading it.
    bool liestAus(std::uint64_t geraet, std::uint64_t knoten) const noexcept { return bytes_.zeigt(geraet, knoten); }
    // Lines read from a file move to a spill file of their own, bytes and
    // addresses unchanged, so that the file may be written; false where the
    // system cannot. Safe while other threads read the lines. Asks
    // `fortschritt` as it copies: a stop changes nothing.
    bool loesen(Fortschritt* fortschritt) const { return const_cast<Speicherblock&>(bytes_).loesen(fortschritt); }

private:
    Speicherblock bytes_;
    std::shared_ptr<const Zeilenanfaenge> anfangBesitz_;
    const std::uint64_t* anfang_ = nullptr;
    std::size_t anzahl_ = 0;
    // No line with its line end is longer (set once, so that threads may
    // read it together).
    std::size_t laengsteSpanne_ = 0;
    std::uint64_t zeilenendbytes_ = 0;
};

// The lines cut into pieces of about `stueck` bytes each, for a pass on
// several threads: piece k holds lines [grenzen[k], grenzen[k + 1]); the
// last entry is zeilen.anzahl().
std::vector<std::size_t> zeilenstuecke(const Zeilen& zeilen, std::size_t stueck);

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
