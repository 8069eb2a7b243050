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
// and compared by pruefen(): a file shorter than the text has lost some of
// it; one as it was is unchanged; one that grew or got a newer time may
// still hold every byte of the text as it was (a log being written appends
// after the text's end), and only those bytes can tell. Unless the caller
// checks them against their checksums (summenEntscheiden()), that counts as
// a change. The text keeps its size: bytes appended in its last page show
// in the mapping past groesse(), where nothing reads.
//
// On Linux, a page that cannot be read (cut off by a file that shrank, or
// refused by the disk) would end the program when touched (SIGBUS); it is
// caught for every mapping made here, spill files included, and it and the
// pages after it read as zeros from then on. The mapping then says so:
// pruefen() throws, verlorenAb() says from where. On Windows such a page
// still ends the program (see abbildung_windows.cpp).
//
// Failures: a failed allocation, or a mapping the system has no memory for,
// throws std::bad_alloc; whatever else fails while a file is mapped or read
// throws Lesefehler ("Unable to read file "…""), and a spill file that cannot
// be made, reserved or mapped Fehler("Stream write error").

#include "textmodell/fortschritt.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // throws Fehler("Stream write error") when it cannot be made, reserved
    // (the disk has no room) or mapped, std::bad_alloc when the system has
    // no memory for its mapping.
    static std::unique_ptr<Abbildung> auslagern(std::size_t groesse);
    // The first `groesse` bytes of `quelle`, read-only. Throws std::bad_alloc
    // when the system has no memory for the mapping, Lesefehler when the
    // file cannot be mapped otherwise.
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
    // maps no page of it. A read the system refuses throws Lesefehler; one
    // that ends early throws Fehler(geaendert(name())) for a file the text
    // was opened from (it shrank), Lesefehler for a spill file. Not beside
    // loesen(), which changes the file read.
    void lesen(std::size_t ab, char* ziel, std::size_t laenge) const;

    // Throws Fehler(geaendert(name())) once the file the text was opened
    // from is shorter than the text, or lost a page because it was cut, or
    // differs in size or modification time from when it was mapped unless
    // summenEntscheiden() was called; Lesefehler(unlesbar(ort())) when a
    // page could not be read, of that file or of a spill file, or the file
    // cannot be asked. A spill file never changes.
    void pruefen() const;
    // False where pruefen() would throw.
    bool unveraendert() const noexcept;
    // From now on whoever reads the bytes checks them against the checksums
    // the open took of them: a file that grew or got a newer time passes
    // pruefen(), and the checks of its bytes say whether the text is still
    // what it holds. Before the mapping is shared.
    void summenEntscheiden() noexcept { summenEntscheiden_ = true; }
    // The first byte from which the mapping shows zeros in place of the
    // text: pages that could not be read (a disk that failed, a file that
    // shrank), or the end of a file that shrank (the rest of its last page
    // reads as zeros); KEINER_VERLOREN where there is none. One look at the
    // file's size at most: cheap enough to ask for every row decoded.
    static constexpr std::size_t KEINER_VERLOREN = static_cast<std::size_t>(-1);
    std::size_t verlorenAb() const noexcept;
    // The name of the file it maps ("" for a spill file).
    const std::string& name() const noexcept { return name_; }
    // What messages name: the file, or for a spill file, which has no name,
    // the folder it lies in.
    const std::string& ort() const noexcept { return name_.empty() ? ordner_ : name_; }

    // True when the mapping shows the file whose device and node (POSIX),
    // or volume serial number and file index (Windows), are these.
    bool zeigt(std::uint64_t geraet, std::uint64_t knoten) const noexcept;

    // The bytes move to a spill file of their own, at the same address, so
    // that the file they came from may be written; readers on other threads
    // go on reading the same bytes through the mapping (not lesen()). The
    // file is checked as pruefen() does before the copy and after it, just
    // before the pages are swapped: what is moved is what was opened. Calls
    // `kopiert` (if set) for each piece copied, in order, with its bytes in
    // the spill file, and asks `fortschritt` (if any) after it; after
    // summenEntscheiden(), `kopiert` is what checks those bytes. A stop
    // (Angehalten), a change, a throw of `kopiert` or any other failure (as
    // auslagern(), or the swap refused) changes nothing. Linux only;
    // elsewhere it returns false and changes nothing.
    using Kopiert = std::function<void(std::size_t ab, const char* bytes, std::size_t laenge)>;
    bool loesen(Fortschritt* fortschritt, const Kopiert& kopiert);

private:
    Abbildung() = default;

    // Vielleicht: the file holds every byte of the text still, but grew or
    // got a newer time since it was mapped.
    enum class Befund { Unveraendert, Vielleicht, Geaendert, Unlesbar };
    Befund befund() const noexcept;
    // What pruefen() makes of befund(): never Vielleicht.
    Befund urteil() const noexcept
    {
        const Befund b = befund();
        if (b == Befund::Vielleicht)
            return summenEntscheiden_ ? Befund::Unveraendert : Befund::Geaendert;
        return b;
    }

    char* daten_ = nullptr;
    std::size_t groesse_ = 0;
    std::size_t abgebildet_ = 0; // bytes mapped, groesse_ rounded up to pages
    std::intptr_t griff_ = -1;
    std::intptr_t abbild_ = 0; // Windows: the file-mapping object
    std::string name_;
    std::string ordner_; // a spill file's folder, for messages
    std::uint64_t dateigroesse_ = 0;
    std::int64_t zeit_ = 0;
    std::uint64_t geraet_ = 0;
    std::uint64_t knoten_ = 0;
    bool summenEntscheiden_ = false;
    int waechter_ = -1; // the slot that catches its lost pages (Linux; -1: none)
    // Linux: bigger than the memory left, so its pages leave the page cache
    // once a pass is done with them.
    bool durchreichen_ = false;
    // Bytes that passes have let go of so far, for noting when one ends.
    mutable std::atomic<std::uint64_t> freigegeben_{0};
};

} // namespace textmodell
