// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the parts of a save share: where its bytes go, and the messages a
// failed open or save reports.

#include "textmodell/fehler.h"

#include <QString>

#include <cstddef>
#include <string>

namespace textdatei {

// Where the bytes of a save go, in order. A failure throws.
class Senke {
public:
    virtual ~Senke() = default;
    virtual void schreiben(const char* p, std::size_t n) = 0;
};

// The full path as the system writes it, as the messages name a file.
std::string anzeigename(const QString& pfad);

// "Unable to open file "<full path>"", "Unable to create file "<full
// path>"" and "Not enough memory to open file "<full path>"", the path as
// the system writes it.
std::string oeffnenFehlgeschlagen(const QString& pfad);
std::string erstellenFehlgeschlagen(const QString& pfad);
std::string zuWenigSpeicher(const QString& pfad);
using textmodell::SCHREIBFEHLER; // "Stream write error"
// A save in place whose old bytes could not be put back: "Stream write
// error: the file "<full path>" may be damaged. Its old content is kept in
// "<full path of the backup>"".
std::string beschaedigt(const QString& pfad, const QString& sicherung);
// The backup of a save in place that could not be removed once the file was
// saved (`gespeichert`) or had its old bytes back: "Unable to remove file
// "<full path of the backup>": the file "<full path>" is saved, and this
// backup of its old content is left", or "... the file "<full path>" keeps
// its old content, and this backup of it is left".
std::string nichtEntfernt(const QString& sicherung, const QString& pfad, bool gespeichert);

} // namespace textdatei
