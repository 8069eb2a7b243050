// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The backup of a save in place: the old bytes of the file in a file of
// their own, named, synced with its folder's entry, before the first byte
// of the file changes, so that they outlive a failure, a kill and a power
// loss. It is named after the file, "<name>.textfaden-backup-<6 letters or
// digits>", only this user may open it, and it gets its name only once
// every byte is in it and on the disk (a kill while it is copied leaves
// none; where the file system has no nameless files it is "….part" until
// then).
//
// It lies beside the file, where the user looks for it, on the same disk;
// where the file's folder takes no new file or has no room for it, in the
// user's own folder (Rohdatei::eigenerOrdner()). A place whose files go
// with the machine's power (a tmpfs) is taken only for a file that lies on
// one itself.
//
// It stays unless entfernen() is called: after a failed write-back, and
// after a kill, it holds the old bytes.

#include "textdatei/rohdatei.h"
#include "textmodell/fortschritt.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace textdatei {

class Sicherung {
public:
    Sicherung() = default;
    Sicherung(Sicherung&&) noexcept = default;
    Sicherung& operator=(Sicherung&&) noexcept = default;
    Sicherung(const Sicherung&) = delete;
    Sicherung& operator=(const Sicherung&) = delete;

    // Copies the first `groesse` bytes of `datei`, the file `pfad`, into a
    // new backup, asking `fortschritt` between steps (as having done 0 of
    // `gesamt`). Throws Fehler "Stream write error" when no place takes it
    // and Angehalten on a stop; then no backup is left.
    static Sicherung anlegen(const QString& pfad, Rohdatei& datei, std::uint64_t groesse,
                             textmodell::Fortschritt* fortschritt, std::uint64_t gesamt);

    // Puts the old bytes back into `datei` where they differ from what is
    // there, as far as `bis` (past it nothing was changed), cuts it to the
    // old length and syncs it. False when that fails.
    bool zurueckschreiben(Rohdatei& datei, std::uint64_t bis) noexcept;
    // Removes the backup; its name is gone from the disk when this returns.
    // False when it may be left (pfad() still names it).
    bool entfernen() noexcept;

    const QString& pfad() const noexcept { return pfad_; }

private:
    bool anlegenIn(const QString& ordner, const QString& name, bool eigener, Rohdatei& datei,
                   textmodell::Fortschritt* fortschritt, std::uint64_t gesamt);

    Rohdatei datei_;
    QString pfad_;
    std::uint64_t groesse_ = 0;
    bool imEigenenOrdner_ = false;
    // Held from the start, so that putting the bytes back needs no memory.
    std::unique_ptr<char[]> puffer_, vergleich_;
};

} // namespace textdatei
