// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a power loss during a save may leave on the disk, built from the log
// of its calls (mitschrift.cpp) and the folders as they were before it.
//
// The model is the conservative one of a journaling file system that orders
// nothing it was not asked to:
//   - what the folders held before the save is on the disk;
//   - a file's fsync() puts its bytes, size, mode and owner on the disk
//     (fdatasync() only bytes and size), not its name;
//   - a folder's fsync() puts its entries on the disk: a name made, changed
//     or removed in it (open with O_CREAT, link, rename, unlink, mkdir,
//     rmdir); a rename between two folders needs both;
//   - syncfs() and sync() put everything on the disk; sync_file_range() and
//     close() put nothing there;
//   - anything else done before the power went may be on the disk or not,
//     each change independently of the others and of their order: a write
//     in part too, torn at a block bound (4096 bytes) with the bytes before
//     it kept; a rename is on the disk whole or not at all.
//
// For every point between two calls, and after the last, it builds the
// states that the n changes not yet on the disk at that point may leave:
//   - n <= 10: every subset of them on the disk;
//   - n > 10: none of them, all of them, all but one and only one (for each
//     one), all but two and only two (for each pair, up to n = 64);
//   - and each write among them torn at up to three block bounds inside it
//     (the first, the middle, the last), with the others all on the disk or
//     all lost.
// It checks each: every target holds its old content whole or its new
// content whole (a new file with the old one's mode and owner), or a
// backup named after it, beside it or in the user's own folder, holds every
// old byte. After the last call every state must hold the new content.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stromausfall {

struct Kennung {
    std::uint64_t geraet = 0;
    std::uint64_t nummer = 0;
    bool operator==(const Kennung& k) const { return geraet == k.geraet && nummer == k.nummer; }
    bool operator<(const Kennung& k) const { return geraet < k.geraet || (geraet == k.geraet && nummer < k.nummer); }
};

// Every file and folder below some folders, as it is now.
struct Abbild {
    struct Knoten {
        char typ = 'a'; // 'f' a file, 'd' a folder, 'a' anything else
        std::uint32_t modus = 0, uid = 0, gid = 0;
        std::string inhalt;                       // a file's bytes, a link's target
        std::map<std::string, Kennung> eintraege; // a folder's
    };
    std::map<Kennung, Knoten> knoten;
    std::vector<std::pair<std::string, Kennung>> wurzeln; // each folder's real path
};

// Throws std::runtime_error when a folder cannot be read.
Abbild aufnehmen(const std::vector<std::string>& wurzeln);

// One line of the log.
struct Ereignis {
    std::string aufruf;
    long long ergebnis = 0;
    int fehler = 0;
    std::map<std::string, std::string> felder;
    std::string zeile; // as written, for the messages

    bool hat(const std::string& schluessel) const { return felder.count(schluessel) > 0; }
    // These throw std::runtime_error for a field the line lacks.
    const std::string& feld(const std::string& schluessel) const;
    long long zahl(const std::string& schluessel) const;
    Kennung kennung(const std::string& schluessel) const;
};

std::vector<Ereignis> protokollLesen(const std::string& datei);

// What a save must keep.
struct Erwartung {
    std::vector<std::string> ziele;          // each holds the old or the new content whole
    std::optional<std::string> alt;          // none: there was no target
    std::string neu;                         // what the save wrote
    std::vector<std::string> sicherungsorte; // folders where a backup counts
    std::string sicherungsname;              // its name up to the six letters: "ziel.txt.textfaden-backup-"
};

struct Befund {
    std::size_t zustaende = 0;         // states built and checked
    std::size_t verschiedene = 0;      // of them different on the disk
    std::vector<std::string> schritte; // for each point: the call before it and what the states hold
    std::vector<std::string> fehler;   // every state that breaks the rule: the first three of a point in full
    // The replayed log differs from the folders after the save: what the
    // log lacks (empty when it matches).
    std::string abweichung;
};

// `bytes` is the bytes file of the log; `nachher`, if given, the folders
// after the save, which the replayed log must give. Paths in the messages
// start at the folder that holds the first of the folders. Throws
// std::runtime_error for a line it cannot model (an unknown file, a kind of
// fallocate it does not know).
Befund pruefen(const Abbild& vorher, const Abbild* nachher, const std::vector<Ereignis>& protokoll,
               const std::string& bytes, const Erwartung& erwartung);

} // namespace stromausfall
