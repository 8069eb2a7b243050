// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text's bytes on disk, mapped into memory: either a spill file of the
// program's own, which has no name and goes when it is closed, or the file
// the text was opened from, read-only. The system reads the pages when they
// are first touched and may drop them again at any time; a pass drops what
// it has read (freigeben()), so memory does not grow with the text.
//
// A file the text was opened from can be changed by another program while
// it is shown. Its size and modification time are noted when it is mapped
// and compared by unveraendert(). On Linux, pages cut off by a file that
// shrank would end the program when touched (SIGBUS); they are caught for
// every mapping made here and read as zeros from then on, and the mapping
// counts as changed.

#include "textmodell/fortschritt.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace textmodell {

// A file the caller has open for reading: its descriptor (POSIX) or its
// HANDLE (Windows), and its name as messages show it. The mapping keeps a
// duplicate of it; the caller keeps its own.
struct Dateiquelle {
    std::intptr_t griff = -1;
    std::string name;
};

class Abbildung {
public:
    // A spill file of `groesse` bytes, all of them reserved on disk now:
    // throws Fehler("Stream write error") when the disk has no room for it,
    // std::bad_alloc when it cannot be mapped.
    static std::unique_ptr<Abbildung> auslagern(std::size_t groesse);
    // The first `groesse` bytes of `quelle`, read-only. Throws std::bad_alloc
    // when the file cannot be mapped.
    static std::unique_ptr<Abbildung> abbilden(const Dateiquelle& quelle, std::size_t groesse);

    ~Abbildung();
    Abbildung(const Abbildung&) = delete;
    Abbildung& operator=(const Abbildung&) = delete;

    char* daten() const noexcept { return daten_; }
    std::size_t groesse() const noexcept { return groesse_; }

    // The pages of bytes [ab, ab + laenge) leave the program's memory; what
    // they hold stays on disk and is read again when touched. On Linux, for
    // a file bigger than the memory the system can still give, they leave
    // the page cache as well, once they are on the disk. Any thread.
    void freigeben(std::size_t ab, std::size_t laenge) const noexcept;
    // Brings the pages of bytes [ab, ab + laenge) in now, in one call rather
    // than one fault a page, for a pass that is about to read them all, or
    // with `zumSchreiben` (a spill file only) write them through the
    // mapping. Read so, a spill file's pages stay clean: they are not
    // written back to disk once more.
    void holen(std::size_t ab, std::size_t laenge, bool zumSchreiben = false) const noexcept;
    // For a spill file: writes `laenge` bytes at byte `ab` through the file
    // rather than the mapping, which then shows them. A pass that writes a
    // whole result saves a fault a page that way, and the pages it writes
    // never count as the program's own memory. Any thread, each its own
    // bytes. Throws Fehler("Stream write error") when the system refuses.
    // On Linux what it writes goes to the disk at once, and for a file
    // bigger than the memory left, what lies far enough behind leaves the
    // page cache once it is there, as freigeben() lets go what a pass has
    // read: gigabytes that pass through would else push the program's own
    // code out of memory.
    void schreiben(std::size_t ab, const char* daten, std::size_t laenge) const;
    // Copies bytes [ab, ab + laenge) to `ziel` by reading the file, not the
    // mapping (Windows: the view), so that a pass that reads a text once
    // maps no page of it. Bytes a file lost since it was mapped read as
    // zeros; unveraendert() says so. Not beside loesen().
    void lesen(std::size_t ab, char* ziel, std::size_t laenge) const noexcept;

    // For a file the text was opened from: false once its size or
    // modification time differ from when it was mapped, or a page of it was
    // lost. A spill file never changes.
    bool unveraendert() const noexcept;
    // The name of the file it maps ("" for a spill file).
    const std::string& name() const noexcept { return name_; }

    // True when the mapping shows the file whose device and node (POSIX),
    // or volume serial number and file index (Windows), are these.
    bool zeigt(std::uint64_t geraet, std::uint64_t knoten) const noexcept;

    // The bytes move to a spill file of their own, at the same address, so
    // that the file they came from may be written; readers on other threads
    // go on reading the same bytes. Asks `fortschritt` (if any) as it
    // copies; a stop (Angehalten) or a failure (as auslagern()) changes
    // nothing. Linux only; elsewhere it returns false and changes nothing.
    bool loesen(Fortschritt* fortschritt);

private:
    Abbildung() = default;

    char* daten_ = nullptr;
    std::size_t groesse_ = 0;
    std::size_t abgebildet_ = 0; // bytes mapped, groesse_ rounded up to pages
    std::intptr_t griff_ = -1;
    std::intptr_t abbild_ = 0; // Windows: the file-mapping object
    std::string name_;
    std::uint64_t dateigroesse_ = 0;
    std::int64_t zeit_ = 0;
    std::uint64_t geraet_ = 0;
    std::uint64_t knoten_ = 0;
    int waechter_ = -1; // the slot that catches its lost pages (Linux)
    // Linux: bigger than the memory left, so its pages leave the page cache
    // once a pass is done with them.
    bool durchreichen_ = false;
    // Bytes that passes have let go of so far, for noting when one ends.
    mutable std::atomic<std::uint64_t> freigegeben_{0};
};

} // namespace textmodell
