#pragma once
// Lines made to measure for the save tests: saving them gives a file of
// exactly the size asked for.

#include "textmodell/zeilen.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace testzeilen {

// Lines of 62 bytes (64 with CR LF), the last one shortened or lengthened so
// that the saved file has `groesse` bytes.
inline textmodell::Zeilenansicht fuerGroesse(std::size_t groesse)
{
    std::vector<std::size_t> laengen(groesse / 64, 62);
    const std::size_t rest = groesse % 64;
    if (rest >= 2)
        laengen.push_back(rest - 2);
    else if (rest == 1)
        ++laengen.back(); // every size used here is far above one line
    std::size_t summe = 0;
    for (const std::size_t l : laengen)
        summe += l;

    textmodell::Speicherblock bytes(summe);
    textmodell::Feld<std::uint64_t> anfang(laengen.size() + 1);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < laengen.size(); ++i) {
        anfang[i] = pos;
        std::memset(bytes.daten() + pos, 'a' + static_cast<int>(i % 26), laengen[i]);
        pos += laengen[i];
    }
    anfang[laengen.size()] = pos;
    return textmodell::Zeilenansicht(std::make_shared<textmodell::Zeilen>(std::move(bytes), std::move(anfang), laengen.size()));
}

// The bytes a save of these lines writes.
inline std::string gespeichert(const textmodell::Zeilenansicht& zeilen)
{
    std::string bytes;
    for (std::size_t i = 0; i < zeilen.anzahl(); ++i) {
        bytes += zeilen.zeile(i);
        bytes += "\r\n";
    }
    return bytes;
}

} // namespace testzeilen
