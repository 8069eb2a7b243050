// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place where a save calls the system: a file opened by the
// system's own calls, read and written at given places, and what a save
// does with it that QFile does not offer (reserving room, reading and
// writing at an offset without moving a shared position, the named backup
// of a save in place, the target opened through its path so that the
// system resolves its links, a new file without a name until it takes the
// target's place, and what makes a file that file carried from the old
// file to the new one).
// rohdatei_posix.cpp and rohdatei_windows.cpp hold the calls of each system
// (the POSIX one uses Linux's own where POSIX has none); rohdatei.cpp what
// both share. Every call says whether it succeeded; the caller decides
// what that means.

#include "textmodell/fortschritt.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace textdatei {

// Spends a pause while the system is asked again; may throw (a stop).
using Warten = std::function<void(std::chrono::milliseconds)>;

// What makes a file that file: the device and the inode, on Windows the
// volume's serial number and the file ID.
struct Kennung {
    std::uint64_t datentraeger = 0;
    std::uint64_t nummer = 0;
    bool operator==(const Kennung&) const = default;
};

// Six letters or digits that make a new file's name one of its own, as in
// "ziel.txt.k3Xq9Z".
QString zufallsname();

// Whether a save still wants its new file to take the target's name. The
// rename asks right before it is made and holds the lock while it is made;
// a stop takes the same lock to give the save up. So either the rename is
// made and the stop comes too late, or no rename follows the stop.
class Zusage {
public:
    // For the rename: the lock to hold while it is made; not held (false)
    // when the save was given up, and then no rename may be made.
    std::unique_lock<std::mutex> umbenennen();
    // Under that lock, once the rename is made.
    void umbenannt() noexcept { umbenannt_ = true; }
    // For the stop: true when no rename was made nor will be.
    bool aufgeben();
    bool aufgegeben() const;

private:
    mutable std::mutex mutex_;
    bool aufgegeben_ = false;
    bool umbenannt_ = false;
};

// How the making of a new file in a folder went.
enum class Anlage {
    Offen,
    NameVergeben,     // another file has that name
    KeinNeuerEintrag, // the folder takes no new file
    Fehlgeschlagen,
};

class Rohdatei {
public:
    Rohdatei() = default;
    ~Rohdatei();
    Rohdatei(Rohdatei&& andere) noexcept;
    Rohdatei& operator=(Rohdatei&& andere) noexcept;
    Rohdatei(const Rohdatei&) = delete;
    Rohdatei& operator=(const Rohdatei&) = delete;

    // An existing file for reading and writing, opened with no sharing on
    // Windows. A handle another program holds for a moment is waited for
    // up to about 2 s, the pauses spent in `warten` (a sleep if none).
    static Rohdatei oeffnen(const QString& pfad, const Warten& warten = {});

    bool offen() const noexcept;
    void schliessen() noexcept;
    // The same open file through a handle of its own, for a step that runs
    // on aside and must not share the handle's number; not open when the
    // system has none to give.
    Rohdatei zweiter() const noexcept;
    bool groesse(std::uint64_t& n) const noexcept;
    // Makes room for `n` bytes from the start and grows the file to that
    // size; false when the disk or a file-size limit has no room for it.
    // A file system that cannot reserve only grows the file.
    bool reservieren(std::uint64_t n) noexcept;
    bool kuerzen(std::uint64_t n) noexcept;
    // All `n` bytes or false.
    bool lesenAn(std::uint64_t stelle, char* p, std::size_t n) noexcept;
    bool schreibenAn(std::uint64_t stelle, const char* p, std::size_t n) noexcept;
    // True when the bytes are on the disk; a file system or a device that
    // cannot sync has nothing more to do.
    bool sichern() noexcept;
    // A long write synced as it goes leaves little for the last
    // sichern(): anstossen() starts putting the bytes from `von` to `bis`
    // on the disk, abwarten() waits until they are there (on Windows, which
    // cannot sync a part, syncs all) and, on Linux, lets their pages leave
    // the page cache. False, as sichern(), when the bytes did not reach the
    // disk: a write the disk failed is reported to the one call that waits
    // for it, not again to the last sichern().
    bool anstossen(std::uint64_t von, std::uint64_t bis) noexcept;
    bool abwarten(std::uint64_t von, std::uint64_t bis) noexcept;

    // --- The target of a save.

    enum class Art {
        Datei,       // a regular file
        Geraet,      // a device or a FIFO: written into
        Fehlt,       // nothing there, or a link to nothing
        Unbrauchbar, // a folder, a socket, anything that cannot be written
    };
    // Opens what `pfad` names for writing, through the path as given: the
    // system resolves every link, ".." included, and applies its own
    // protections (a link it refuses to follow is Unbrauchbar). A FIFO
    // with nobody reading it is Unbrauchbar at once; nothing waits.
    static Rohdatei zielOeffnen(const QString& pfad, Art& art);
    bool kennung(Kennung& k) const noexcept;
    // The number of its names; 0 when it cannot be read.
    std::uint64_t namen() const noexcept;
    // Its full path as the system knows it now, every link resolved;
    // empty when the system cannot tell.
    QString echterPfad() const;
    // A path echterPfad() gave, as the user writes it (on Windows without
    // the "\\?\" that lifts the length limit).
    static QString lesbar(const QString& echt);
    // The same file once more, for reading and writing with no sharing on
    // Windows (a save in place), waiting as oeffnen() does.
    Rohdatei nochmal(const Warten& warten) const;
    // Gives this new file exactly what makes `alt` that file, and takes
    // from it what the folder gave it that `alt` has not: on Linux the
    // owner and group, the mode and the extended attributes (the ACLs, the
    // SELinux label, the user's own); on Windows the owner, the ACL, the
    // integrity label, the attributes and the creation time. False when
    // one of them cannot be given or taken.
    bool uebernehmen(const Rohdatei& alt) noexcept;

    // Writes into a device or FIFO at its own position. Full: a FIFO whose
    // reader does not take more yet; `n` says what was written before.
    enum class Durchgang { Geschrieben, Voll, Fehler };
    Durchgang durchschreiben(const char* p, std::size_t& n) noexcept;
    // Waits up to `dauer` for a FIFO to take more.
    void aufPlatzWarten(std::chrono::milliseconds dauer) noexcept;

    // --- The backup of a save in place: a file of the old bytes that only
    // this user may open, which gets its name only once every byte is in
    // it and on the disk, so that a kill while it is copied leaves none.

    // A new file for reading and writing that is to be named `pfad`: on
    // Linux nameless in its folder until benennen() (where the file system
    // has no nameless files, it is `pfad` with ".part" after it until
    // then); on Windows `pfad` at once, opened with no sharing but
    // reading, and removed with its handle until benennen().
    static Anlage sicherungAnlegen(const QString& pfad, Rohdatei& d);
    // Gives it the name `pfad` and puts the name on the disk; false when
    // that cannot be done (the name may be taken).
    bool benennen(const QString& pfad) noexcept;
    // Removes it, named or not, and closes it; the folder's entry is on the
    // disk when this returns. With `leerenOrdnerMit` its folder goes too if
    // nothing else is in it. False when a name of it may be left: the
    // system could not tell what the name is, or would not remove it.
    bool sicherungEntfernen(const QString& pfad, bool leerenOrdnerMit) noexcept;
    // Whether the file or folder `pfad`, and what lies in a folder, goes
    // with the machine's power: a tmpfs or ramfs, a RAM disk on Windows.
    static bool fluechtig(const QString& pfad);
    // The user's own folder for a backup that cannot lie beside its file
    // ($XDG_STATE_HOME/textfaden, by default ~/.local/state/textfaden; on
    // Windows %LOCALAPPDATA%\Textfaden), made if it is not there, only for
    // this user, each folder made synced into the one above before this
    // returns (on Windows where the system lets that folder be flushed);
    // empty when it cannot be had, or when it would be
    // fluechtig() and `auchFluechtig` is false (then nothing is made).
    static QString eigenerOrdner(bool auchFluechtig);

private:
    friend class Ordner;
    // One call of the system: how many bytes it moved, 0 at the end of the
    // file, -1 on failure.
    std::int64_t einmalLesen(std::uint64_t stelle, char* p, std::size_t n) noexcept;
    std::int64_t einmalSchreiben(std::uint64_t stelle, const char* p, std::size_t n) noexcept;

    // A descriptor, or a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE) for
    // none.
    std::intptr_t griff_ = -1;
    bool benannt_ = true; // a new file of a replace that has a name already
};

// The folder a save's target is named in, opened through the system, where
// the new file of a replace is made and takes the target's name.
class Ordner {
public:
    Ordner() = default;
    ~Ordner();
    Ordner(Ordner&& anderer) noexcept;
    Ordner& operator=(Ordner&& anderer) noexcept;
    Ordner(const Ordner&) = delete;
    Ordner& operator=(const Ordner&) = delete;

    // The folder `pfad`, links resolved by the system.
    static Ordner oeffnen(const QString& pfad);
    bool offen() const noexcept;

    // What `name` names in it now, a link not followed.
    enum class Eintrag { Fehlt, Datei, Verweis, Anderes };
    Eintrag eintrag(const QString& name, Kennung& k) const;
    // Creates the file a link `name` names, which leads nowhere yet, as the
    // system follows the link and applies its protections, and opens it
    // for writing. Vorhanden: a file is there after all, left as it is.
    enum class Verweisziel { Angelegt, Vorhanden, Verweigert };
    Verweisziel durchVerweisAnlegen(const QString& name, Rohdatei& d) const;
    // Removes the file `name`, if it still is the file `k`.
    void entfernen(const QString& name, const Kennung& k) const noexcept;

    // Whether a file of this folder, `datei` named `name`, can be put in
    // its place by a rename without losing what it is: false when the
    // rename could not be done (`datei` is mounted there on its own), and
    // on Windows when it has streams besides its content (or they cannot
    // be listed), is encrypted or compressed, or may not be removed.
    bool ersetzbar(const QString& name, const Rohdatei& datei) const;
    // `name` opened for a save in place, if it still is the file `k`.
    Rohdatei zumUeberschreiben(const QString& name, const Kennung& k, const Warten& warten) const;

    using Anlage = textdatei::Anlage;
    // A new file in this folder for writing, with no name where the system
    // allows it (`name` is the name it gets otherwise, and keeps until it
    // is removed or takes the target's place). On Windows no other program
    // may open it, and it goes when its handle is closed, the process
    // killed included, until einsetzen() takes it in. With `privat` only
    // this user may read it (until the old file's permissions are carried
    // over); otherwise it gets what a new file there gets.
    Anlage anlegen(const QString& name, bool privat, Rohdatei& d) const;

    enum class Ersetzung {
        Ersetzt,
        Ungesichert,  // in the target's place, but the folder could not be synced
        NameVergeben, // the name a nameless file was to get meanwhile, is taken
        Verweigert,   // the system refuses the rename for good: write in place
        Fehlgeschlagen,
        Aufgegeben, // the save was given up (`zusage`): no rename was made
    };
    // Gives the new file `d` (made by anlegen() as `name`) the name `ziel`,
    // replacing the file there if `ersetzen` (and otherwise never any),
    // then syncs the folder (a folder that may be entered but not read
    // through `d`; a file system that cannot sync a folder has nothing
    // more to do). A nameless file gets `name` first, unless it can take
    // `ziel` at once; a kill between the two leaves it as `name`. The
    // rename is made under `zusage`'s lock, only while the save still
    // wants it. On Windows the rename goes through the handle, and a
    // target another program holds for a moment is waited for, in
    // `warten`.
    Ersetzung einsetzen(Rohdatei& d, const QString& name, const QString& ziel, bool ersetzen, const Warten& warten,
                        Zusage& zusage) const;
    // Removes the new file `d` (made by anlegen() as `name`) and closes
    // it: the name is gone when this returns; the room the file took may
    // be given back aside.
    void verwerfen(Rohdatei& d, const QString& name) const noexcept;

private:
    std::intptr_t griff_ = -1; // a descriptor of the folder; none on Windows
    bool nurPfad_ = false;     // for its names only: it may be entered but not read
    QString pfad_;             // its path, as the system resolved it
};

} // namespace textdatei
