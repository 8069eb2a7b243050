// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a file to read it whole: other programs may go on reading it
// meanwhile, but not write to it or remove it, so the lines read are the
// file's lines of one moment. On Windows that is the share mode of the open (QFile would let others
// write as well); elsewhere files have no share modes, and it is a plain
// open for reading.

#include <QFile>

namespace textdatei {

// Opens `datei` (its file name set) read-only as above; false on failure.
bool zumLesenOeffnen(QFile& datei);

} // namespace textdatei
