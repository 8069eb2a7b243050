// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory for a whole text and its line index.
//
// Touching freshly allocated memory page by page is what costs most when a
// big file is read. On Linux a big block is therefore an anonymous mapping,
// aligned to 2 MiB and advised for transparent huge pages; elsewhere, and
// for small blocks, it is plain heap memory. A big block that the system
// cannot give (speicherbudget.h) is refused before any of it is touched.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace textmodell {

class Speicherblock {
public:
    Speicherblock() noexcept = default;
    // Throws std::bad_alloc when the memory is not available.
    explicit Speicherblock(std::size_t groesse);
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
    }

    char* daten_ = nullptr;
    std::size_t groesse_ = 0;
    std::size_t reserviert_ = 0;
    bool abgebildet_ = false;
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
