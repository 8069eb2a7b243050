// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place where a save calls the system: a file opened by the
// system's own calls, read and written at given places, and what a save
// does with it that QFile does not offer (reserving room, reading and
// writing at an offset without moving a shared position, an anonymous
// file that the system removes even when the program is killed, a new file
// that takes over what makes an old one that file, a replace through the
// handle). rohdatei_posix.cpp and rohdatei_windows.cpp hold the calls of
// each system; rohdatei.cpp what both share. Every call says whether it
// succeeded; the caller decides what that means.

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace textdatei {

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
    // up to about 2 s.
    static Rohdatei oeffnen(const QString& pfad);
    // A new file without a name in the system's temporary folder: it is
    // gone when closed, or when the process ends in any way.
    static Rohdatei namenlos();

    bool offen() const noexcept;
    bool groesse(std::uint64_t& n) const noexcept;
    // Makes room for `n` bytes from the start and grows the file to that
    // size; false when the disk or a file-size limit has no room for it.
    // A file system that cannot reserve only grows the file.
    bool reservieren(std::uint64_t n) noexcept;
    bool kuerzen(std::uint64_t n) noexcept;
    // All `n` bytes or false.
    bool lesenAn(std::uint64_t stelle, char* p, std::size_t n) noexcept;
    bool schreibenAn(std::uint64_t stelle, const char* p, std::size_t n) noexcept;
    // True when the bytes are on the disk; a file system that cannot sync
    // has nothing more to do.
    bool sichern() noexcept;

    // --- The new file of a replace, beside the file it replaces.

    enum class Anlage {
        Offen,
        NameVergeben,     // another file has that name
        KeinNeuerEintrag, // the folder takes no new file
        Fehlgeschlagen,
    };
    // A new file named `pfad` for writing, that no other program may open
    // on Windows. With `privat` only this user may read it (until the old
    // file's permissions are carried over); otherwise it gets what a new
    // file gets.
    static Anlage anlegen(const QString& pfad, bool privat, Rohdatei& d);
    // Whether a new file put in the place of the file `pfad` could keep
    // it whole: false for a file with other names (on Windows also for
    // one with streams of its own besides its content).
    static bool ersetzbar(const QString& pfad);
    // Gives this new file what makes the file `alt` that file: on Linux
    // its owner and group, mode and extended attributes (the ACLs, the
    // SELinux label, the user's own); on Windows its ACL, attributes and
    // creation time. False when one of them cannot be given to it.
    bool uebernehmen(const QString& alt) noexcept;

    enum class Ersetzung {
        Ersetzt,
        Verweigert, // the system does not let the file be replaced
        Fehlgeschlagen,
    };
    // Puts this file, named `von`, in the place of `nach`. On Windows the
    // rename goes through this handle, and a target another program holds
    // for a moment is waited for, `warten` spending the pauses (it may
    // throw).
    Ersetzung ersetzen(const QString& von, const QString& nach,
                       const std::function<void(std::chrono::milliseconds)>& warten);
    // Removes this file, named `pfad`, and closes it: the name is gone
    // when this returns; the room the file took may be given back aside.
    void entfernen(const QString& pfad) noexcept;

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
    // nothing else is in it.
    void sicherungEntfernen(const QString& pfad, bool leerenOrdnerMit) noexcept;
    // Whether the file or folder `pfad`, and what lies in a folder, goes
    // with the machine's power: a tmpfs or ramfs, a RAM disk on Windows.
    static bool fluechtig(const QString& pfad);
    // The user's own folder for a backup that cannot lie beside its file
    // ($XDG_STATE_HOME/textfaden, by default ~/.local/state/textfaden; on
    // Windows %LOCALAPPDATA%\Textfaden), made if it is not there, only for
    // this user; empty when it cannot be had, or when it would be
    // fluechtig() and `auchFluechtig` is false (then nothing is made).
    static QString eigenerOrdner(bool auchFluechtig);

private:
    // One call of the system: how many bytes it moved, 0 at the end of the
    // file, -1 on failure.
    std::int64_t einmalLesen(std::uint64_t stelle, char* p, std::size_t n) noexcept;
    std::int64_t einmalSchreiben(std::uint64_t stelle, const char* p, std::size_t n) noexcept;
    void schliessen() noexcept;

    // A descriptor, or a HANDLE on Windows; -1 (INVALID_HANDLE_VALUE) for
    // none.
    std::intptr_t griff_ = -1;
};

} // namespace textdatei
