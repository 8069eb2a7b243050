// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Building lines for the tests and reading them back: from bytes, from a
// list of lines, or made to measure for a file of a given size; and the
// eight result texts of a store.

#include "regeln.h"
#include "textmodell/analysen.h"
#include "textmodell/zeilen.h"
#include "textmodell/zeilenspeicher.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Lines as the tests write them down: each a byte string.
using Bytezeilen = QList<QByteArray>;

// A block that holds `bytes`.
inline textmodell::Speicherblock blockAus(std::string_view bytes)
{
    textmodell::Speicherblock block(bytes.size());
    if (!bytes.empty())
        std::memcpy(block.daten(), bytes.data(), bytes.size());
    return block;
}

// The lines of `bytes`, split as a file's bytes are.
inline textmodell::Zeilenansicht ausBytes(std::string_view bytes)
{
    return textmodell::Zeilenansicht(textmodell::Zeilen::zerlegen(blockAus(bytes)));
}

// Lines joined by LF, so none may hold a CR or LF.
inline textmodell::Zeilenansicht ausZeilen(const Bytezeilen& zeilen)
{
    std::string bytes;
    for (const QByteArray& z : zeilen) {
        bytes.append(z.constData(), static_cast<std::size_t>(z.size()));
        bytes += '\n';
    }
    return ausBytes(bytes);
}

inline QByteArray bytesVon(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

inline Bytezeilen zeilenVon(const textmodell::Zeilenansicht& ansicht)
{
    Bytezeilen ergebnis;
    for (std::size_t i = 0; i < ansicht.anzahl(); ++i)
        ergebnis.append(bytesVon(ansicht.zeile(i)));
    return ergebnis;
}

inline Bytezeilen alsBytezeilen(const regeln::Text& text)
{
    Bytezeilen z;
    for (const std::string& s : text)
        z.append(bytesVon(s));
    return z;
}

// The eight result texts of a store, in menu order.
inline Bytezeilen ergebnisse(const textmodell::Zeilenspeicher& s)
{
    using namespace textmodell;
    return {bytesVon(textlaenge1Zeile(s)), bytesVon(erste5Zeichen(s)),  bytesVon(letzte10Zeichen(s)),
            bytesVon(vokalmenge(s)),       bytesVon(wortmenge(s)),      bytesVon(textlaengeGesamt(s)),
            bytesVon(vokalmengeGesamt(s)), bytesVon(wortmengeGesamt(s))};
}

// The same texts as the rules give them.
inline Bytezeilen ergebnisse(const regeln::Ergebnisse& e)
{
    return alsBytezeilen(
        {e.laenge, e.erste5, e.letzte10, e.vokale, e.woerter, e.laengeGesamt, e.vokaleGesamt, e.woerterGesamt});
}

// Lines of 62 bytes (64 with CR LF), the last one shortened or lengthened so
// that saving them gives a file of exactly `groesse` bytes.
inline textmodell::Zeilenansicht zeilenFuerGroesse(std::size_t groesse)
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
    return textmodell::Zeilenansicht(
        std::make_shared<textmodell::Zeilen>(std::move(bytes), std::move(anfang), laengen.size()));
}

// The bytes a save of these lines writes.
inline std::string gespeicherteBytes(const textmodell::Zeilenansicht& zeilen)
{
    std::string bytes;
    for (std::size_t i = 0; i < zeilen.anzahl(); ++i) {
        bytes += zeilen.zeile(i);
        bytes += "\r\n";
    }
    return bytes;
}
