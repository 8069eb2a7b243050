// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one text-file format, reading and writing.
//
// Reading takes the whole file into one buffer and splits it at CR LF, LF
// and a lone CR; every other byte stays as it is. Writing puts CR LF after
// every line, writes no byte-order mark, and replaces the target only once
// every byte has been written.
//
// Failures throw textmodell::Fehler with the program's messages:
//   Unable to open file "<full path>"      the file cannot be read
//   Unable to create file "<full path>"    the target cannot be created
//   Stream write error                     writing stopped part-way
// The old target then stays byte for byte as it was.

#include "textmodell/zeilen.h"

#include <QString>

namespace textdatei {

textmodell::Zeilenansicht laden(const QString& pfad);
void speichern(const QString& pfad, const textmodell::Zeilenansicht& zeilen);

// The messages, for whoever has to say the same.
std::string oeffnenFehlgeschlagen(const QString& pfad);
std::string erstellenFehlgeschlagen(const QString& pfad);
inline constexpr const char* SCHREIBFEHLER = "Stream write error";

} // namespace textdatei
