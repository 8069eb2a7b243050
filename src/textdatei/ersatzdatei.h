// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a save goes, and the new content of a file written beside it.
//
// The target is opened through its path as the user gave it: the system
// resolves every link, ".." included, and applies its own protections (a
// link it refuses to follow, as Linux's protected_symlinks does in a
// shared folder, gives "Unable to create file "…""). What makes the file
// that file (which file it is, its owner, mode, attributes, the folder it
// really is in) is read from the open file, not from its path. Only a
// regular file is ever replaced: a device or a FIFO is written into, and
// anything else (a folder, a socket) cannot be created.
//
// The new file is made in the target's real folder without a name (Linux's
// O_TMPFILE; on Windows one that goes with its handle), written, synced as
// it goes, and put in the target's place only once every byte is on disk
// and only if the target's name still names the file that was opened.
// Until then the old file stays byte for byte as it was, and a new file
// that never replaced the old one is gone, whatever step failed, a killed
// program included. (A file system without nameless files gets a named
// one, ziel.txt.XXXXXX, which a killed program leaves. On Linux a file that
// replaces another gets that name for the moment between its link and the
// rename, since no call puts a nameless file over a name: a kill in that
// moment leaves it there, whole and synced, beside the old file.) After
// the rename the folder is synced; where that fails the new content is in
// place, but the save says "Stream write error", since it may not outlive
// a power loss.
//
// The new file takes over exactly what makes the old one that file, and
// loses what its folder gave it that the old one did not have: on Linux the
// owner and group, the mode, and every extended attribute (the ACLs, the
// SELinux label, the user's own); on Windows the owner, the ACL, the
// integrity label, the attributes and the creation time. Where that cannot
// be done (the old file has another name too; it is mounted over another
// on its own; it has streams of its own, or is encrypted or compressed, or
// may be written but not removed on Windows; its folder takes no new file;
// its owner or an attribute cannot be given to a new file; the system
// refuses the rename for good), the save writes into the old file itself
// instead (see ueberschreibung.h).
//
// On Windows nobody else can open the new file while it is written: it is
// renamed and, if need be, removed through the one handle that wrote it. A
// target that another program holds open without delete sharing (a virus
// scanner, the search indexer, a backup client) cannot be replaced for that
// moment: the replace is tried again with growing pauses for about 2 s.

#include "textdatei/rohdatei.h"
#include "textdatei/senke.h"
#include "textmodell/fortschritt.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace textdatei {

// Where a save goes.
struct Speicherziel {
    QString angegeben;                        // as the user named it: the messages say this
    Rohdatei::Art art = Rohdatei::Art::Fehlt; // Datei, Geraet or Fehlt
    Rohdatei datei;                           // the target, open for writing (not for Fehlt)
    Kennung kennung;                          // which file it is
    Ordner ordner;                            // the folder its name is in, links resolved; not open when unknown
    QString name;                             // its name there

    bool da() const { return art == Rohdatei::Art::Datei; }
    // The target opened for a save in place, waiting for another program
    // as Rohdatei::oeffnen() does.
    Rohdatei zumUeberschreiben(const Warten& warten) const;
};

// Throws Fehler "Unable to create file "…"" for what cannot be saved to:
// a folder, a socket, a FIFO nobody reads, a file that may not be written,
// a link the system refuses to follow, a folder that is not there.
Speicherziel speicherziel(const QString& pfad);

class Ersatzdatei : public Senke {
public:
    // The new file in the target's folder, carrying what it must of the old
    // one; null when a new file cannot keep the target, which is then to
    // be written in place. Throws "Unable to create file "…"" when there is
    // no target yet and it cannot be created.
    // Its syncs run aside while the save waits, so that a stop asked of
    // `fortschritt` is answered meanwhile.
    static std::unique_ptr<Ersatzdatei> anlegen(Speicherziel& ziel, textmodell::Fortschritt* fortschritt = nullptr);
    // Removes the new file unless it has replaced the target.
    ~Ersatzdatei() override;
    Ersatzdatei(const Ersatzdatei&) = delete;
    Ersatzdatei& operator=(const Ersatzdatei&) = delete;

    // Writes all of it or throws "Stream write error".
    void schreiben(const char* p, std::size_t n) override;

    // Puts the new file on disk, asks `fortschritt` a last time, and puts
    // it in the target's place. False when the system refuses to replace
    // the target for good (the new file is then gone); throws "Stream write
    // error" when it cannot, or when the target's name no longer names the
    // file that was opened, and Angehalten when `fortschritt` says stop
    // (it hears that all `gesamt` units of the work are done). Unless it
    // returns true, the target is as it was, except after a rename whose
    // folder could not be synced ("Stream write error" too). A stop is
    // heard until the rename is made, during the syncs too, and answered
    // at once; one that comes after it waits for the folder's sync, whose
    // failure is reported. Giving back the old file's room runs on aside.
    bool ersetzen(textmodell::Fortschritt* fortschritt, std::uint64_t gesamt);

    // After a stop: the new file goes at once. Its name is gone when this
    // returns; the space it took, which for a big file takes the system a
    // tenth of a second and more to give back, is given back aside.
    void verwerfen() noexcept;

private:
    Ersatzdatei(Speicherziel& ziel, textmodell::Fortschritt* fortschritt) : ziel_(ziel), fortschritt_(fortschritt) {}

    Speicherziel& ziel_;
    textmodell::Fortschritt* fortschritt_;
    QString neu_; // the name the new file has, or gets just before the rename
    Rohdatei datei_;
    std::uint64_t geschrieben_ = 0;
    Stueckweise stuecke_; // synced as it is written
    bool ersetzt_ = false;
};

// The bytes of a save written into a device or a FIFO, at its own
// position. A FIFO whose reader does not take them yet is waited for,
// asking `fortschritt` every 50 ms; the bytes it has taken stay taken.
class Durchschrift : public Senke {
public:
    Durchschrift(Rohdatei& datei, textmodell::Fortschritt* fortschritt, std::uint64_t bytes, std::uint64_t gesamt)
        : datei_(datei), fortschritt_(fortschritt), bytes_(bytes), gesamt_(gesamt)
    {
    }
    // Throws "Stream write error", or Angehalten.
    void schreiben(const char* p, std::size_t n) override;
    // Syncs what a device can sync; throws "Stream write error", or
    // Angehalten when a stop comes meanwhile (the sync runs on aside).
    void abschliessen();

private:
    Rohdatei& datei_;
    textmodell::Fortschritt* fortschritt_;
    std::uint64_t bytes_;
    std::uint64_t gesamt_;
    std::uint64_t geschrieben_ = 0;
};

// The pause of a wait for another program's handle, spent asking
// `fortschritt` every 20 ms whether to go on (it hears that `getan` of
// `gesamt` units are done): a stop is heard while the save waits.
Warten mitAnhalten(textmodell::Fortschritt* fortschritt, std::uint64_t getan, std::uint64_t gesamt);

} // namespace textdatei
