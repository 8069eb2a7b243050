// SPDX-License-Identifier: GPL-3.0-or-later
// XXH3 for AVX-512 (built with -mavx512f).
#define XXH3_BREITE AVX512
#include "textmodell/xxh3_breite.h"
