// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of a text: one buffer of bytes and an index of where each line
// starts. A line is a view into the buffer, never a copy; its bytes are kept
// exactly as they came (no decoding, the byte 0 included).

#include "textmodell/fortschritt.h"
#include "textmodell/pruefsummen.h"
#include "textmodell/speicherblock.h"
#include "textmodell/zeilenindex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace textmodell {

// Where each line starts, 8 bytes a line, for a text in memory; a text on
// disk keeps a packed Zeilenindex. Either is shared by lines that differ
// only in their bytes.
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
    // The same with a packed index (its count of lines is anzahl()), and
    // for bytes mapped from the user's file the checksums of its blocks.
    Zeilen(Speicherblock bytes, Zeilenindex index, std::size_t hoechstens, std::uint64_t zeilenendbytes,
           std::shared_ptr<const Pruefsummen> pruefsummen = {});
    // Lines that start where those of `wie` start, in other bytes of the
    // same size: the index is shared, not copied.
    Zeilen(Speicherblock bytes, const Zeilen& wie) noexcept
        : bytes_(std::move(bytes)), anfangBesitz_(wie.anfangBesitz_), anfang_(wie.anfang_), gepackt_(wie.gepackt_),
          anzahl_(wie.anzahl_), laengsteSpanne_(wie.laengsteSpanne_), zeilenendbytes_(wie.zeilenendbytes_)
    {
    }

    std::size_t anzahl() const noexcept { return anzahl_; }

    // Line i, counted from 0 (i < anzahl()).
    std::string_view zeile(std::size_t i) const noexcept
    {
        if (anfang_)
            return zeileZwischen(anfang_[i], anfang_[i + 1]);
        const Zeilenindex::Spanne s = gepackt_->spanne(i);
        return zeileZwischen(s.anfang, s.anfang + s.laenge);
    }
    // The line whose bytes with its line end are [a, e).
    std::string_view zeileZwischen(std::uint64_t a, std::uint64_t e) const noexcept
    {
        return zeileIn(bytes_.daten(), 0, a, e);
    }
    // The same line in `p`, which holds the text's bytes from byte `versatz`
    // on, bytes [a, e) among them.
    static std::string_view zeileIn(const char* p, std::uint64_t versatz, std::uint64_t a, std::uint64_t e) noexcept
    {
        // The only CR and LF bytes in the range are the line's own end.
        if (e > a && p[e - 1 - versatz] == '\n')
            --e;
        if (e > a && p[e - 1 - versatz] == '\r')
            --e;
        return {p + (a - versatz), static_cast<std::size_t>(e - a)};
    }

    // All bytes, line ends included. Every byte that is not a line end
    // belongs to exactly one line.
    std::string_view bytes() const noexcept { return {bytes_.daten(), bytes_.groesse()}; }

    // True when no line is longer than `laenge` bytes.
    bool keineLaengerAls(std::size_t laenge) const noexcept { return laengsteSpanne_ <= laenge; }
    // No line, its line end included, is longer than this.
    std::size_t laengsteSpanne() const noexcept { return laengsteSpanne_; }

    // The bytes of all lines, their line ends not counted.
    std::uint64_t zeichen() const noexcept { return (anzahl_ ? anfang(anzahl_) : 0) - zeilenendbytes_; }

    // Start of line i, and for i == anzahl() the end of the last one. For a
    // pass over many lines, Zeilenfolge reads them faster.
    std::uint64_t anfang(std::size_t i) const noexcept
    {
        return anfang_ ? anfang_[i] : gepackt_ ? gepackt_->anfang(i) : 0;
    }
    // All anzahl() + 1 of them, for a flat index; nullptr for a packed one.
    const std::uint64_t* anfaenge() const noexcept { return anfang_; }
    // The starts of lines a to e, both included, into `ziel`.
    void anfaengeLesen(std::size_t a, std::size_t e, std::uint64_t* ziel) const noexcept
    {
        if (anfang_)
            std::copy(anfang_ + a, anfang_ + e + 1, ziel);
        else if (gepackt_)
            gepackt_->lesen(a, e, ziel);
    }
    // Bytes the index takes, wherever it lives.
    std::size_t indexbytes() const noexcept
    {
        return gepackt_ ? gepackt_->speicher() : anfangBesitz_ ? anfangBesitz_->anzahl() * sizeof(std::uint64_t) : 0;
    }
    // The packed index, or nullptr for a flat one.
    const Zeilenindex* gepackt() const noexcept { return gepackt_.get(); }

    // For lines on disk: a pass that has read lines [a, e) lets their bytes
    // and their part of the index leave memory. Nothing for lines in memory.
    void freigeben(std::size_t a, std::size_t e) const noexcept
    {
        if (e <= a)
            return;
        const std::uint64_t von = anfang(a);
        bytes_.freigeben(von, anfang(e) - von);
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
        const std::uint64_t von = anfang(a);
        bytes_.holen(von, anfang(e) - von);
    }
    void bytesHolen(std::uint64_t ab, std::uint64_t laenge) const noexcept { bytes_.holen(ab, laenge); }
    // Copies bytes [ab, ab + laenge) to `ziel`, for a pass that reads each
    // byte once: lines on disk are read from their file, not mapped. Throws
    // as Speicherblock::lesen() when the read fails.
    void bytesLesen(std::uint64_t ab, char* ziel, std::size_t laenge) const
    {
        bytes_.lesen(static_cast<std::size_t>(ab), ziel, laenge);
    }
    // The same for bytes [ab, ab + laenge), for a pass over the bytes alone.
    void bytesFreigeben(std::uint64_t ab, std::uint64_t laenge) const noexcept { bytes_.freigeben(ab, laenge); }
    // True when the bytes live on disk.
    bool bytesAufPlatte() const noexcept { return bytes_.aufPlatte(); }
    // True when the bytes or the index live on disk.
    bool aufPlatte() const noexcept
    {
        return bytes_.aufPlatte() || gepackt_ || (anfangBesitz_ && anfangBesitz_->aufPlatte());
    }
    // Throws Fehler("File "…" has changed since it was opened") when the
    // lines are read from a file that somebody has cut below their end
    // meanwhile, Lesefehler("Unable to read file "…"") when a page of their
    // bytes or of a flat index on disk could not be read
    // (Speicherblock::pruefen()). A file that grew or got a newer time (a
    // log written on) passes: whether their bytes are still those it holds
    // only the checksums tell, which every pass checks for what it reads.
    void pruefen() const
    {
        bytes_.pruefen();
        if (anfangBesitz_)
            anfangBesitz_->pruefen();
    }
    // True when bytes of `zeile`, a line of these (or a part of one), lie
    // where the bytes read as zeros in place of pages that could not be
    // read: a file that shrank while it is shown, or a disk that failed. A
    // check of two numbers, for every row the list draws.
    bool verloren(std::string_view zeile) const noexcept
    {
        const std::size_t ab = bytes_.verlorenAb();
        if (ab == Abbildung::KEINER_VERLOREN)
            return false;
        const auto anfang = reinterpret_cast<std::uintptr_t>(bytes_.daten());
        const auto von = reinterpret_cast<std::uintptr_t>(zeile.data());
        if (von < anfang || von - anfang > bytes_.groesse())
            return false;
        // A line end lost is no line end: its zeros are part of the line.
        return von - anfang + zeile.size() > ab;
    }
    // For lines read from the user's file where it lies: the checksums of
    // its blocks, which every pass checks for the blocks it reads
    // (Pruefsummen::Lauf, in order); nullptr for lines in memory or in a
    // spill file of their own.
    const Pruefsummen* pruefsummen() const noexcept { return pruefsummen_.get(); }
    // Checks the blocks that hold bytes [ab, ab + laenge), read where they
    // lie, for a command that reads a few bytes there and nothing else.
    // Throws as pruefen() does.
    void bloeckePruefen(std::uint64_t ab, std::uint64_t laenge) const
    {
        if (!pruefsummen_)
            return;
        bytes_.holen(static_cast<std::size_t>(ab), static_cast<std::size_t>(laenge));
        pruefsummen_->pruefen(bytes_.daten(), ab, laenge);
    }
    // True when the lines are read from the file with this device and node
    // (volume and file index on Windows): a save over it must not write it
    // while reading it.
    bool liestAus(std::uint64_t geraet, std::uint64_t knoten) const noexcept { return bytes_.zeigt(geraet, knoten); }
    // Lines read from a file move to a spill file of their own, bytes and
    // addresses unchanged, so that the file may be written; false where the
    // system cannot. Other threads may read the lines meanwhile where they
    // lie (zeile(), bytes()), but not with bytesLesen(), whose file it
    // swaps. Checks the file as pruefen() does before and after the copy,
    // and the copy against the checksums as it is made (kopierpruefung()),
    // and asks `fortschritt` as it copies: a stop, a change or a failure
    // changes nothing (Abbildung::loesen()).
    bool loesen(Fortschritt* fortschritt) const
    {
        return const_cast<Speicherblock&>(bytes_).loesen(fortschritt, kopierpruefung());
    }
    // For the copy loesen() makes: a function to be called with each piece
    // it copies, bytes [ab, ab + laenge) at `bytes`, in order by offset,
    // which throws Fehler("File "…" has changed since it was opened") at a
    // block that differs. Does nothing for lines without checksums.
    std::function<void(std::size_t ab, const char* bytes, std::size_t laenge)> kopierpruefung() const;

private:
    Speicherblock bytes_;
    std::shared_ptr<const Zeilenanfaenge> anfangBesitz_;
    const std::uint64_t* anfang_ = nullptr;
    std::shared_ptr<const Zeilenindex> gepackt_;
    std::size_t anzahl_ = 0;
    // No line with its line end is longer (set once, so that threads may
    // read it together).
    std::size_t laengsteSpanne_ = 0;
    std::uint64_t zeilenendbytes_ = 0;
    std::shared_ptr<const Pruefsummen> pruefsummen_;
};

// Lines read one after another in a pass, from one thread: their starts
// come in runs, so that a packed index is not decoded once a line.
class Zeilenfolge {
public:
    // Runs of up to `lauf` lines for a packed index; a flat one is read
    // where it lies, in runs as long as asked for.
    static constexpr std::size_t LAUF = std::size_t{64} << 10;
    explicit Zeilenfolge(const Zeilen& zeilen, std::size_t lauf = LAUF) noexcept : zeilen_(zeilen), lauf_(lauf) {}

    // Lines [a, a + zeilen) for some zeilen from 1 to `hoechstens`
    // (a < anzahl(), hoechstens >= 1): their starts and the end of the last,
    // zeilen + 1 entries, valid until the next call.
    struct Lauf {
        const std::uint64_t* anfaenge = nullptr;
        std::size_t zeilen = 0;
    };
    Lauf ab(std::size_t a, std::size_t hoechstens);

    // Line i, as Zeilen::zeile() gives it.
    std::string_view zeile(std::size_t i)
    {
        const std::uint64_t* p = ab(i, 1).anfaenge;
        return zeilen_.zeileZwischen(p[0], p[1]);
    }
    // The same, read from `bytes`, which hold the text's bytes from byte
    // `versatz` on, line i among them.
    std::string_view zeileIn(std::size_t i, const char* bytes, std::uint64_t versatz)
    {
        const std::uint64_t* p = ab(i, 1).anfaenge;
        return Zeilen::zeileIn(bytes, versatz, p[0], p[1]);
    }
    // The length of line i with its line end.
    std::uint64_t spanne(std::size_t i)
    {
        const std::uint64_t* p = ab(i, 1).anfaenge;
        return p[1] - p[0];
    }
    std::uint64_t anfang(std::size_t i) { return i < zeilen_.anzahl() ? ab(i, 1).anfaenge[0] : zeilen_.anfang(i); }

private:
    const Zeilen& zeilen_;
    std::size_t lauf_;
    std::unique_ptr<std::uint64_t[]> puffer_;
    std::size_t von_ = 0; // the buffer holds the starts of lines von_ to bis_
    std::size_t bis_ = 0;
};

// The lines cut into pieces of about `stueck` bytes each, for a pass on
// several threads: piece k holds lines [grenzen[k], grenzen[k + 1]); the
// last entry is zeilen.anzahl(), every other one a multiple of `vielfaches`
// (for writers that fill whole groups of a packed index each).
std::vector<std::size_t> zeilenstuecke(const Zeilen& zeilen, std::size_t stueck, std::size_t vielfaches = 1);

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
