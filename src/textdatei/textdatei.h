// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one text-file format, reading and writing.
//
// Reading splits the file at CR LF, LF and a lone CR; every other byte
// stays as it is. The core decides whether the text is read into memory or
// stays in its file (zeilen.h). Writing puts CR LF after
// every line and writes no byte-order mark. A save writes a new file in
// the target's folder and puts it in the target's place once every byte is
// on disk (ersatzdatei.h); where a new file could not keep the target
// whole, it writes into the target itself, keeping the old bytes aside
// until it is done (ueberschreibung.h). A device or a FIFO is written
// into.
//
// Failures throw textmodell::Fehler with the program's messages (senke.h):
//   Unable to open file "<full path>"      the file cannot be read
//   Unable to create file "<full path>"    the target cannot be created
//   Stream write error                     writing stopped part-way
//   File "<full path>" has changed since it was opened
//                                          the text is read from a file
//                                          that somebody changed meanwhile
//   Unable to read file "<full path>"      a save read the text from its
//                                          file or spill file, and the
//                                          system could not (an open says
//                                          "Unable to open file" then)
//   Not enough memory to open file "<full path>"
//                                          an open found no memory
// The old target then stays byte for byte as it was. A save in place whose
// backup cannot be removed at its end says so, naming it ("Unable to remove
// file "<backup>": the file "<full path>" is saved, ...", senke.h); the
// target then has its new content.
//
// Both ask `fortschritt` (if any) every few MiB and, when it says stop,
// throw textmodell::Angehalten having changed nothing: no lines come back,
// and the target of a save is as it was, with no temporary file beside it.

#include "textdatei/senke.h"
#include "textmodell/fortschritt.h"
#include "textmodell/zeilen.h"

#include <QString>

namespace textdatei {

textmodell::Zeilenansicht laden(const QString& pfad, textmodell::Fortschritt* fortschritt = nullptr);
// For an open that reads more of the lines laden() gave before it ends (the
// rows the list shows first): throws as laden() does when a page of them
// could not be read meanwhile, or as Zeilen::pruefen() when their file
// changed.
void geoeffnetPruefen(const QString& pfad, const textmodell::Zeilenansicht& zeilen);
void speichern(const QString& pfad, const textmodell::Zeilenansicht& zeilen,
               textmodell::Fortschritt* fortschritt = nullptr);

// The bytes speichern() writes, written to `senke` instead of a file.
void schreiben(Senke& senke, const textmodell::Zeilenansicht& zeilen, textmodell::Fortschritt* fortschritt = nullptr);

} // namespace textdatei
