// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The new content written into the file itself, for a file that a new one
// put in its place could not keep whole: it has more than one name, its
// folder takes no new file, or its owner or an attribute cannot be given
// to a new file. The file keeps every name, its owner, its ACL and its
// attributes.
//
// The old bytes survive every failure, a kill and a power loss: before
// anything of the file changes they are copied into a backup beside it or
// in the user's own folder, synced with its name (sicherung.h); a full
// disk or a file-size limit fails there or at the reserving of the new
// size that follows, with the file as it was. If anything fails later, or
// the user stops, they are written back at the old length and the backup
// goes; a write-back that fails too is reported with the backup's name,
// and the backup stays. A kill or a power loss half-way leaves the file
// part new, and the backup whole.

#include "textdatei/rohdatei.h"
#include "textdatei/senke.h"
#include "textdatei/sicherung.h"
#include "textmodell/fortschritt.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace textdatei {

class Ueberschreibung : public Senke {
public:
    // Gets `datei`, the target open for reading and writing, ready for
    // `neueGroesse` bytes; throws Fehler "Unable to create file
    // "<angegeben>"" when it is not open, "Stream write error" when the
    // backup or the room cannot be had, and Angehalten on a stop (the file
    // is then as it was, and no backup is left). The backup goes beside the
    // file in its real folder, links resolved.
    Ueberschreibung(Rohdatei datei, const QString& angegeben, std::uint64_t neueGroesse,
                    textmodell::Fortschritt* fortschritt, std::uint64_t gesamt);
    // Puts the old bytes back unless abschliessen() or zuruecknehmen() was
    // done; a backup that cannot be put back stays.
    ~Ueberschreibung() override;
    Ueberschreibung(const Ueberschreibung&) = delete;
    Ueberschreibung& operator=(const Ueberschreibung&) = delete;

    // Writes at the next place or throws "Stream write error".
    void schreiben(const char* p, std::size_t n) override;

    // Cuts the file to the bytes written, puts them on the disk and
    // removes the backup; throws "Stream write error" when it cannot, and
    // Angehalten when a stop comes while the system syncs (nothing is done
    // then: zuruecknehmen() follows). A backup that cannot be removed
    // throws nichtEntfernt() (senke.h) once the file is saved.
    void abschliessen();

    // After a failure or a stop: puts the old bytes back, syncs them and
    // removes the backup. Throws Fehler "Stream write error: the file
    // "<angegeben>" may be damaged. Its old content is kept in "<backup>""
    // when they cannot be put back; the backup then stays. That cannot be
    // cut short: `fortschritt` hears so (unaufhaltsam()) before it begins. A
    // backup that cannot be removed after the old bytes are back throws
    // nichtEntfernt().
    void zuruecknehmen();

private:
    Rohdatei datei_;
    QString angegeben_;
    textmodell::Fortschritt* fortschritt_;
    std::uint64_t alteGroesse_ = 0;
    std::uint64_t geschrieben_ = 0;
    Stueckweise stuecke_; // synced as it is written, as a new file is
    // How far the old bytes may have changed: up to the end of the last
    // write tried, or all of them once the file was cut.
    std::uint64_t beruehrtBis_ = 0;
    bool veraendert_ = false; // the file differs from its old self
    bool fertig_ = false;
    Sicherung sicherung_;
};

} // namespace textdatei
