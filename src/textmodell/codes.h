// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The decimal codes of lines: each byte's value in decimal followed by '|'
// ("Hallo" -> "72|97|108|108|111|"), CR and LF giving none, each line's
// codes from its first `schnitt` bytes and cut after `hoechstens` bytes.
//
// One writer for every use: it takes a run of lines and a bounded region
// and writes as many whole lines' codes as fit, so the codes of a text can
// go into one buffer at once or into blocks one after another. It and the
// length count use the widest vectors the processor offers (chosen at run
// time); both apply the cut through the same rule.

#include <cstddef>
#include <cstdint>

namespace textmodell::codes {

// A run of lines: line k (k < anzahl) is the bytes [anfaenge[k],
// anfaenge[k + 1]), its line end included, where position `textVersatz`
// is text[0]. No more than `lesbar` bytes are read from text.
struct Zeilenlauf {
    const char* text = nullptr;
    std::size_t lesbar = 0;
    std::uint64_t textVersatz = 0;
    const std::uint64_t* anfaenge = nullptr; // anzahl + 1 entries
    std::size_t anzahl = 0;
    // Only a line's first `schnitt` bytes give codes (the part a slot
    // shows), and its codes end after `hoechstens` bytes.
    std::size_t schnitt = 0;
    std::size_t hoechstens = 0;
    // No line, its line end included, is longer than this; a bound that is
    // too big costs only a look at each line's length.
    std::size_t laengste = static_cast<std::size_t>(-1);
};

// Where codes go: `platz` bytes at `daten`; the start of line k's codes
// goes to nach[k], counted so that `versatz` is daten[0].
struct Codeziel {
    char* daten = nullptr;
    std::size_t platz = 0;
    std::uint64_t* nach = nullptr;
    std::uint64_t versatz = 0;
};

// How far a writer came: the lines whose codes it wrote, and their length.
struct Stand {
    std::size_t zeilen = 0;
    std::size_t laenge = 0;
};

// Writes the codes of the lines one after another, from their first line
// on, as many whole lines as fit into the region, and stops before the
// first that does not. Writes nothing past the region; what lies there past
// the codes is undefined, and so are the entries of `nach` past those of
// the lines written. The next call takes the lines from Stand::zeilen on.
Stand schreiben(const Zeilenlauf& zeilen, const Codeziel& ziel) noexcept;

// The length of the codes of all the lines, as schreiben() writes them:
// one pass over their bytes (bytes::codelaenge), less what the lines that
// reach a cut lose.
std::uint64_t laenge(const Zeilenlauf& zeilen) noexcept;

} // namespace textmodell::codes
