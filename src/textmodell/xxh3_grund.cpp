// SPDX-License-Identifier: GPL-3.0-or-later
// XXH3 for the vectors every processor of the platform has (SSE2 on x86-64).
#define XXH3_BREITE GRUND
#include "textmodell/xxh3_breite.h"
