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
//
// Both ask `fortschritt` (if any) every few MiB and, when it says stop,
// throw textmodell::Angehalten having changed nothing: no lines come back,
// and the target of a save is as it was, with no temporary file beside it.

#include "textmodell/fortschritt.h"
#include "textmodell/zeilen.h"

#include <QString>

#include <cstddef>

namespace textdatei {

textmodell::Zeilenansicht laden(const QString& pfad, textmodell::Fortschritt* fortschritt = nullptr);
void speichern(const QString& pfad, const textmodell::Zeilenansicht& zeilen,
               textmodell::Fortschritt* fortschritt = nullptr);

// Where the bytes of a save go, in order. A failure throws.
class Senke {
public:
    virtual ~Senke() = default;
    virtual void schreiben(const char* p, std::size_t n) = 0;
};

// The bytes speichern() writes, written to `senke` instead of a file.
void schreiben(Senke& senke, const textmodell::Zeilenansicht& zeilen, textmodell::Fortschritt* fortschritt = nullptr);

// The messages, for whoever has to say the same.
std::string oeffnenFehlgeschlagen(const QString& pfad);
std::string erstellenFehlgeschlagen(const QString& pfad);
inline constexpr const char* SCHREIBFEHLER = "Stream write error";

} // namespace textdatei
