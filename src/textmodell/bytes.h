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
// the length of their codes before any cut (codes.h writes them).
std::uint64_t codelaenge(const char* p, std::size_t n) noexcept;

} // namespace textmodell::bytes
