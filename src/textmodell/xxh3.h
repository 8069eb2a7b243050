// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// XXH3 (64 bits) for the checksums, compiled once for each vector width
// (xxh3_*.cpp) and chosen at run time for the processor: with AVX2 it sums
// three times, with AVX-512 four times as fast as with the SSE2 every
// x86-64 has (64 and 86 against 22 GB/s, 4 MiB in the cache).

#include <cstddef>
#include <cstdint>

namespace textmodell::xxh3 {

// One width's functions. A sum begun (neu()) is the library's state, on
// the heap, until frei().
struct Breite {
    std::uint64_t (*ganz)(const char* p, std::size_t n);
    void* (*neu)();
    void (*frei)(void* zustand);
    void (*anfangen)(void* zustand);
    void (*weiter)(void* zustand, const char* p, std::size_t n);
    std::uint64_t (*ende)(const void* zustand);
};

// The widest this processor runs.
const Breite& breite() noexcept;

// Each width, for breite()'s choice.
extern const Breite GRUND;
#if defined(__x86_64__)
extern const Breite AVX2;
extern const Breite AVX512;
#endif

} // namespace textmodell::xxh3
