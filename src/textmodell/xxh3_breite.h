// SPDX-License-Identifier: GPL-3.0-or-later
// The body of xxh3_grund.cpp, xxh3_avx2.cpp and xxh3_avx512.cpp: XXH3 as
// the flags of the file that includes it let it be built, its functions
// private to that file (XXH_INLINE_ALL), as the width XXH3_BREITE.

#include "textmodell/xxh3.h"

#define XXH_INLINE_ALL
// GCC 12 takes the vectors AVX-512's intrinsics leave undefined on purpose
// for uninitialized, in the code they are inlined into.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <xxhash.h>

namespace textmodell::xxh3 {

const Breite XXH3_BREITE = {
    [](const char* p, std::size_t n) -> std::uint64_t { return XXH3_64bits(p, n); },
    []() -> void* { return XXH3_createState(); },
    [](void* z) { XXH3_freeState(static_cast<XXH3_state_t*>(z)); },
    [](void* z) { XXH3_64bits_reset(static_cast<XXH3_state_t*>(z)); },
    [](void* z, const char* p, std::size_t n) { XXH3_64bits_update(static_cast<XXH3_state_t*>(z), p, n); },
    [](const void* z) -> std::uint64_t { return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(z)); },
};

} // namespace textmodell::xxh3
