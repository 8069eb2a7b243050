// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The eight analyses of the stored text. Each returns the bytes its result
// field shows: a number with " Zeichen", " Vokale" or " Wörter" (UTF-8), or,
// for the two substrings, the bytes of slot 1 alone. Counting is on bytes;
// only the ten ASCII vowel letters are vowels and only the byte 32 separates
// words.

#include "textmodell/fortschritt.h"
#include "textmodell/zeilenspeicher.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace textmodell {

// Byte counters, one pass each.
std::uint64_t vokale(std::string_view text) noexcept;
std::uint64_t leerzeichen(std::string_view text) noexcept;

// "N Zeichen", "N Vokale", "N Wörter".
std::string zeichenText(std::uint64_t n);
std::string vokaleText(std::uint64_t n);
std::string woerterText(std::uint64_t n);

// First line (slot 1, whatever ZEILENZAHL is). Every analysis throws
// Fehler("File "…" has changed since it was opened") when the text is read
// from a file that somebody changed meanwhile, and Lesefehler("Unable to
// read file "…"") when its file or spill file could not be read.
std::string textlaenge1Zeile(const Zeilenspeicher& speicher);
std::string_view erste5Zeichen(const Zeilenspeicher& speicher);
std::string_view letzte10Zeichen(const Zeilenspeicher& speicher);
std::string vokalmenge(const Zeilenspeicher& speicher);
std::string wortmenge(const Zeilenspeicher& speicher);

// Whole text (slots 1 to ZEILENZAHL). Line ends are never counted; every
// line adds one word to its spaces. On every core, asking `fortschritt` (if
// any) every few MiB; Angehalten when it says stop.
std::string textlaengeGesamt(const Zeilenspeicher& speicher, Fortschritt* fortschritt = nullptr);
std::string vokalmengeGesamt(const Zeilenspeicher& speicher, Fortschritt* fortschritt = nullptr);
std::string wortmengeGesamt(const Zeilenspeicher& speicher, Fortschritt* fortschritt = nullptr);

} // namespace textmodell
