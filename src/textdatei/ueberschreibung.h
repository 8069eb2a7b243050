// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The new content written into the file itself, for a file that a new one
// put in its place could not keep whole: it has more than one name, its
// folder takes no new file, or its owner or an attribute cannot be given
// to a new file. The file keeps every name, its owner, its ACL and its
// attributes.
//
// The old bytes still survive every failure: before the first byte changes
// the new size is reserved (a full disk or a file-size limit fails there,
// with nothing touched) and the old bytes are kept aside, in memory when
// they are few, otherwise in a nameless temporary file that the system
// removes even when the program is killed. If anything fails later, or the
// user stops, they are written back at the old length.
//
// What is not promised: when the machine loses power half-way, the file may
// hold the new bytes in part; the old ones are then in no file.

#include "textdatei/rohdatei.h"
#include "textdatei/senke.h"
#include "textmodell/fortschritt.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace textdatei {

class Ueberschreibung : public Senke {
public:
    // Gets `datei`, open for reading and writing, ready for `neueGroesse`
    // bytes; throws Fehler "Unable to create file "<angegeben>"" when it
    // is not open, and "Stream write error" when the room or the copy of
    // the old bytes cannot be had (the file is then as it was).
    Ueberschreibung(Rohdatei datei, const QString& angegeben, std::uint64_t neueGroesse,
                    textmodell::Fortschritt* fortschritt, std::uint64_t gesamt);
    // Puts the old bytes back unless abschliessen() succeeded.
    ~Ueberschreibung() override;
    Ueberschreibung(const Ueberschreibung&) = delete;
    Ueberschreibung& operator=(const Ueberschreibung&) = delete;

    // Writes at the next place or throws "Stream write error".
    void schreiben(const char* p, std::size_t n) override;

    // Cuts the file to the bytes written and puts them on the disk; throws
    // "Stream write error" when it cannot (the old bytes are then back).
    void abschliessen();

private:
    void altesAufheben(textmodell::Fortschritt* fortschritt, std::uint64_t gesamt);
    void zurueckschreiben() noexcept;

    Rohdatei datei_;
    std::uint64_t alteGroesse_ = 0;
    std::uint64_t geschrieben_ = 0;
    bool veraendert_ = false; // the file differs from its old self
    bool fertig_ = false;
    // The old bytes: in memory, or in the nameless file.
    std::unique_ptr<char[]> imSpeicher_;
    Rohdatei aufbewahrt_;
};

} // namespace textdatei
