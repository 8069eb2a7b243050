// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One pass over many bytes: the counting and rewriting every command needs.
// They use the widest vectors the processor offers (chosen at run time).

#include <cstddef>
#include <cstdint>

namespace textmodell::bytes {

// Bytes equal to one of A E I O U a e i o u.
std::uint64_t vokale(const char* p, std::size_t n) noexcept;
// Bytes equal to 32.
std::uint64_t leerzeichen(const char* p, std::size_t n) noexcept;
// Bytes equal to CR or LF: in a text split into lines, the bytes of all
// its line ends.
std::uint64_t zeilenendbytes(const char* p, std::size_t n) noexcept;
// Line ends: every LF, and every CR not followed by LF. A CR as the last
// byte counts as a line end.
std::size_t zeilenenden(const char* p, std::size_t n) noexcept;
// For each line end, the position right after it, in order; returns how
// many (zeilenenden(p, n)). `ziel` must have room for NACHLAUF more: what
// lies there afterwards is undefined.
inline constexpr std::size_t NACHLAUF = 4;
std::size_t nachZeilenenden(const char* p, std::size_t n, std::uint64_t* ziel) noexcept;
// 'a' to 'z' become 'A' to 'Z'.
void grossbuchstaben(char* p, std::size_t n) noexcept;
// The length of the decimal codes of the bytes, each followed by '|'
// ("72|" is 3), with CR and LF counting 0: over the bytes of whole lines,
// the length of their codes.
std::uint64_t codelaenge(const char* p, std::size_t n) noexcept;
// Writes those codes of the n bytes at p at ziel, and returns their length,
// or `hoechstens` once they reach it (and then may stop). Reads no further
// than `lesbar` bytes (at least n) from p; writes at most codesReichweite(n)
// bytes at ziel, what lies past the codes undefined.
std::size_t codesSchreiben(const char* p, std::size_t n, std::size_t lesbar, char* ziel,
                           std::size_t hoechstens) noexcept;
// The lines of a run given to codesStrom: where each starts (anfaenge[k],
// counted so that textVersatz is p), and where their codes start goes to
// nach[k], counted so that zielVersatz is ziel.
struct Stromzeilen {
    const std::uint64_t* anfaenge;
    std::size_t anzahl;
    std::uint64_t textVersatz;
    std::uint64_t* nach;
    std::uint64_t zielVersatz;
};
// The codes of the whole lines in the n bytes at p, one after the other,
// each line's cut after `hoechstens` bytes; returns their length. Reads no
// further than `lesbar` bytes from p, and writes nothing past ziel + platz.
std::size_t codesStrom(const char* p, std::size_t n, std::size_t lesbar, char* ziel, std::size_t platz,
                       const Stromzeilen& zeilen, std::size_t hoechstens) noexcept;
// A code is at most 4 bytes, and the writer stores 16 bytes for every four.
constexpr std::size_t codesReichweite(std::size_t n) noexcept { return 4 * ((n + 3) / 4 * 4); }

} // namespace textmodell::bytes
