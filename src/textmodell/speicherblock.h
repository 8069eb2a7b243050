// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory for a whole text and its line index.
//
// Touching freshly allocated memory page by page is what costs most when a
// big file is read. On Linux a big block is therefore an anonymous mapping,
// aligned to 2 MiB and advised for transparent huge pages; elsewhere, and
// for small blocks, it is plain heap memory.
//
// A block that does not fit the memory budget (speicherbudget.h) beside the
// blocks held already lives on disk instead, in a spill file of its own
// (abbildung.h), and a file too big for the budget is mapped rather than
// read. Whoever reads such a block in a pass drops what it has read
// (freigeben()), so that memory does not grow with the text.

#include "textmodell/abbildung.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace textmodell {

// True when `bytes` more fit the memory budget beside what the program's
// blocks in memory hold now.
bool passtInsBudget(std::uint64_t bytes) noexcept;

class Speicherblock {
public:
    Speicherblock() noexcept = default;
    // In memory while it fits the budget, else in a spill file. Throws
    // std::bad_alloc when neither is available, Fehler("Stream write error")
    // when the disk has no room for the spill file.
    explicit Speicherblock(std::size_t groesse);
    // On disk whatever the budget says (a spill file of its own).
    struct AufPlatte {};
    Speicherblock(std::size_t groesse, AufPlatte);
    // The first `groesse` bytes of a file, mapped read-only (never written).
    static Speicherblock ausDatei(const Dateiquelle& quelle, std::size_t groesse);
    ~Speicherblock();

    Speicherblock(Speicherblock&& anderer) noexcept { tauschen(anderer); }
    Speicherblock& operator=(Speicherblock&& anderer) noexcept
    {
        Speicherblock alt(std::move(anderer));
        tauschen(alt);
        return *this;
    }
    Speicherblock(const Speicherblock&) = delete;
    Speicherblock& operator=(const Speicherblock&) = delete;

    char* daten() noexcept { return daten_; }
    const char* daten() const noexcept { return daten_; }
    std::size_t groesse() const noexcept { return groesse_; }

    // Asks the system for the pages of bytes [ab, ab + laenge) now, so that
    // whoever writes them later does not wait for them; another thread may
    // be writing the block meanwhile. Does nothing where the system cannot.
    void seitenHolen(std::size_t ab, std::size_t laenge) const noexcept;

    // True when the bytes live on disk (a spill file or the file itself).
    bool aufPlatte() const noexcept { return abbildung_ != nullptr; }
    // For a block on disk: its pages of bytes [ab, ab + laenge) leave memory
    // (they are read again when touched). Nothing for a block in memory.
    void freigeben(std::size_t ab, std::size_t laenge) const noexcept
    {
        if (abbildung_)
            abbildung_->freigeben(ab, laenge);
    }
    // For a block on disk: its pages of bytes [ab, ab + laenge) now, for a
    // pass that reads them all, or writes them in place (`zumSchreiben`).
    void holen(std::size_t ab, std::size_t laenge, bool zumSchreiben = false) const noexcept
    {
        if (abbildung_)
            abbildung_->holen(ab, laenge, zumSchreiben);
    }
    // Puts `laenge` bytes at byte `ab`: for a block in memory a copy, for a
    // block on disk a write to its spill file (Abbildung::schreiben), which
    // keeps the pages it writes out of the program's memory. Throws
    // Fehler("Stream write error") when the disk refuses them.
    void schreiben(std::size_t ab, const char* daten, std::size_t laenge)
    {
        if (abbildung_)
            abbildung_->schreiben(ab, daten, laenge);
        else if (laenge > 0)
            std::memcpy(daten_ + ab, daten, laenge);
    }
    // Copies bytes [ab, ab + laenge) to `ziel`: for a block on disk by
    // reading its file (Abbildung::lesen), which maps none of its pages and
    // throws as it does when the read fails.
    void lesen(std::size_t ab, char* ziel, std::size_t laenge) const
    {
        if (abbildung_)
            abbildung_->lesen(ab, ziel, laenge);
        else if (laenge > 0)
            std::memcpy(ziel, daten_ + ab, laenge);
    }
    // For a block on disk, as Abbildung::pruefen(): throws Fehler("File "…"
    // has changed since it was opened") when it maps a file that somebody
    // has changed since, Lesefehler("Unable to read file "…"") when a page
    // of it, or of its spill file, could not be read.
    void pruefen() const;
    // For a block that maps a file: its bytes are checked against their
    // checksums by whoever reads them, and a file that grew or got a newer
    // time passes pruefen() (Abbildung::summenEntscheiden()).
    void summenEntscheiden() noexcept
    {
        if (abbildung_)
            abbildung_->summenEntscheiden();
    }
    // Where the block's bytes read as zeros from, in place of pages that
    // could not be read (Abbildung::verlorenAb()).
    std::size_t verlorenAb() const noexcept
    {
        return abbildung_ ? abbildung_->verlorenAb() : Abbildung::KEINER_VERLOREN;
    }
    // True when the block maps the file with this device and node.
    bool zeigt(std::uint64_t geraet, std::uint64_t knoten) const noexcept
    {
        return abbildung_ && abbildung_->zeigt(geraet, knoten);
    }
    // A block that maps a file moves to a spill file of its own, at the same
    // address, as Abbildung::loesen() does (`kopiert` sees each piece
    // copied); false where the system cannot (then the file stays mapped).
    bool loesen(Fortschritt* fortschritt, const Abbildung::Kopiert& kopiert)
    {
        return !abbildung_ || abbildung_->loesen(fortschritt, kopiert);
    }

    // Uses only the first bytes of the block from now on (a file that shrank
    // while it was read). Never grows.
    void kuerzen(std::size_t neueGroesse) noexcept
    {
        if (neueGroesse < groesse_)
            groesse_ = neueGroesse;
    }

private:
    void tauschen(Speicherblock& anderer) noexcept
    {
        std::swap(daten_, anderer.daten_);
        std::swap(groesse_, anderer.groesse_);
        std::swap(reserviert_, anderer.reserviert_);
        std::swap(abgebildet_, anderer.abgebildet_);
        std::swap(abbildung_, anderer.abbildung_);
    }

    char* daten_ = nullptr;
    std::size_t groesse_ = 0;
    std::size_t reserviert_ = 0;
    bool abgebildet_ = false;
    std::unique_ptr<Abbildung> abbildung_;
};

// A fixed-size array of a trivial type in a Speicherblock.
template <class T>
class Feld {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Feld() noexcept = default;
    explicit Feld(std::size_t anzahl) : block_(bytesFuer(anzahl)), anzahl_(anzahl) {}

    T* daten() noexcept { return reinterpret_cast<T*>(block_.daten()); }
    const T* daten() const noexcept { return reinterpret_cast<const T*>(block_.daten()); }
    std::size_t anzahl() const noexcept { return anzahl_; }
    T& operator[](std::size_t i) noexcept { return daten()[i]; }
    const T& operator[](std::size_t i) const noexcept { return daten()[i]; }
    bool aufPlatte() const noexcept { return block_.aufPlatte(); }
    void holen(std::size_t ab, std::size_t anzahl, bool zumSchreiben = false) const noexcept
    {
        block_.holen(ab * sizeof(T), anzahl * sizeof(T), zumSchreiben);
    }
    // Entries [ab, ab + anzahl) from `werte`, as Speicherblock::schreiben().
    void schreiben(std::size_t ab, const T* werte, std::size_t anzahl)
    {
        block_.schreiben(ab * sizeof(T), reinterpret_cast<const char*>(werte), anzahl * sizeof(T));
    }
    // Entries [ab, ab + anzahl) leave memory, for a field on disk.
    void freigeben(std::size_t ab, std::size_t anzahl) const noexcept
    {
        block_.freigeben(ab * sizeof(T), anzahl * sizeof(T));
    }
    // For a field on disk: throws as Speicherblock::pruefen() when a page
    // of it could not be read.
    void pruefen() const { block_.pruefen(); }

private:
    static std::size_t bytesFuer(std::size_t anzahl)
    {
        if (anzahl > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return anzahl * sizeof(T);
    }

    Speicherblock block_;
    std::size_t anzahl_ = 0;
};

} // namespace textmodell
