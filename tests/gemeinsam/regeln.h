// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's rules done the plain way, byte by byte, sharing no code
// with the program. The core's fast paths,
// the fuzz target and the random window test all check against these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace regeln {

using Text = std::vector<std::string>;

// A slot of the line store holds at most this many bytes.
inline constexpr std::size_t SLOT = 255;

// A line ends at CR LF, a lone LF or a lone CR; text after the last line end
// is a last line.
inline Text zerlegen(std::string_view bytes)
{
    Text zeilen;
    std::string zeile;
    bool offen = false; // bytes since the last line end
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            zeilen.push_back(zeile);
            zeile.clear();
            offen = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            zeile += c;
            offen = true;
        }
    }
    if (offen)
        zeilen.push_back(zeile);
    return zeilen;
}

// Where the lines end: the position right after each line end, so after the
// LF of a CR LF.
inline std::vector<std::uint64_t> zeilenenden(std::string_view bytes)
{
    std::vector<std::uint64_t> enden;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
            enden.push_back(i + 1);
    return enden;
}

inline std::string kappen(std::string_view s) { return std::string(s.substr(0, SLOT)); }

// What the store holds: every line cut to a slot.
inline Text gespeichert(const Text& zeilen)
{
    Text inhalte;
    inhalte.reserve(zeilen.size());
    for (const std::string& z : zeilen)
        inhalte.push_back(kappen(z));
    return inhalte;
}

inline bool istVokal(char c)
{
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'a' || c == 'e' || c == 'i' || c == 'o'
           || c == 'u';
}

inline std::uint64_t vokale(std::string_view s)
{
    std::uint64_t n = 0;
    for (const char c : s)
        n += istVokal(c) ? 1 : 0;
    return n;
}

inline std::uint64_t leerzeichen(std::string_view s)
{
    std::uint64_t n = 0;
    for (const char c : s)
        n += c == ' ' ? 1 : 0;
    return n;
}

// Copy(s, start, anzahl) with positions from 1: a start of 1 or less means 1,
// one beyond the end gives nothing, the count is cut to what remains.
inline std::string kopie(const std::string& s, long long start, long long anzahl)
{
    const auto laenge = static_cast<long long>(s.size());
    if (start < 1)
        start = 1;
    if (start > laenge)
        return {};
    if (anzahl > laenge - start + 1)
        anzahl = laenge - start + 1;
    return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(anzahl));
}

inline std::string zahl(std::uint64_t n, const char* einheit) { return std::to_string(n) + einheit; }

// The eight result texts, as bytes.
struct Ergebnisse {
    std::string laenge, erste5, letzte10, vokale, woerter;
    std::string laengeGesamt, vokaleGesamt, woerterGesamt;
};

// What the eight commands report on a store holding `inhalte` (already cut).
// With no lines they report on an empty first line.
inline Ergebnisse ergebnisse(const Text& inhalte)
{
    const std::string erste = inhalte.empty() ? std::string{} : inhalte[0];
    const auto l = static_cast<long long>(erste.size());
    std::uint64_t laenge = 0, vok = 0, leer = 0;
    for (const std::string& s : inhalte) {
        laenge += s.size();
        vok += vokale(s);
        leer += leerzeichen(s);
    }
    return {
        zahl(erste.size(), " Zeichen"),
        kopie(erste, 1, 5),
        kopie(erste, l - 9, 10),
        zahl(vokale(erste), " Vokale"),
        zahl(leerzeichen(erste) + 1, " W\xC3\xB6rter"),
        zahl(laenge, " Zeichen"),
        zahl(vok, " Vokale"),
        zahl(leer + inhalte.size(), " W\xC3\xB6rter"),
    };
}

// 'a' to 'z' become capitals; every other byte stays.
inline std::string grossbuchstaben(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Each byte as its code, cut to a slot. (Written digit by digit, and only as
// far as the slot reaches: the fuzz target asks for millions, and under the
// address sanitizer a string's append costs more than the digits.)
inline std::string codes(std::string_view s)
{
    std::array<char, SLOT + 4> t; // a code is at most four bytes
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size() && n < SLOT; ++i) {
        const unsigned wert = static_cast<unsigned char>(s[i]);
        if (wert >= 100)
            t[n++] = static_cast<char>('0' + wert / 100);
        if (wert >= 10)
            t[n++] = static_cast<char>('0' + wert / 10 % 10);
        t[n++] = static_cast<char>('0' + wert % 10);
        t[n++] = '|';
    }
    return kappen(std::string_view(t.data(), n));
}

// A byte as its decimal code and a bar.
inline std::string code(char c) { return codes(std::string_view(&c, 1)); }

inline Text gross(Text inhalte)
{
    for (std::string& s : inhalte)
        s = grossbuchstaben(std::move(s));
    return inhalte;
}

inline Text ascii(const Text& inhalte)
{
    Text ergebnis;
    ergebnis.reserve(inhalte.size());
    for (const std::string& s : inhalte)
        ergebnis.push_back(codes(s));
    return ergebnis;
}

} // namespace regeln
