// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a file to read it as readers on Windows do: other programs may
// go on reading it, writing to it and removing it meanwhile, so that a log
// another program is writing opens, and that program can still open it
// while its text is shown. A change is found when the text is read, not
// kept out. On Windows that is the share mode of the open: without write
// sharing, a file another program has open for writing cannot be opened
// at all. Elsewhere files have no share modes, and it is a plain open for
// reading.

#include <QFile>

namespace textdatei {

// Opens `datei` (its file name set) read-only as above; false on failure.
bool zumLesenOeffnen(QFile& datei);

} // namespace textdatei
