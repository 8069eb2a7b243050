// SPDX-License-Identifier: GPL-3.0-or-later
// XXH3 for AVX2 (built with -mavx2).
#define XXH3_BREITE AVX2
#include "textmodell/xxh3_breite.h"
