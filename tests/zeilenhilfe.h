#pragma once
// Building lines from test data and reading them back.

#include "textmodell/zeilen.h"

#include <QByteArray>
#include <QList>

#include <cstring>
#include <string>
#include <string_view>

inline textmodell::Zeilenansicht ausBytes(std::string_view bytes)
{
    textmodell::Speicherblock block(bytes.size());
    if (!bytes.empty())
        std::memcpy(block.daten(), bytes.data(), bytes.size());
    return textmodell::Zeilenansicht(textmodell::Zeilen::zerlegen(std::move(block)));
}

// Lines joined by LF, so none may hold a CR or LF.
inline textmodell::Zeilenansicht ausZeilen(const QList<QByteArray>& zeilen)
{
    std::string bytes;
    for (const QByteArray& z : zeilen) {
        bytes.append(z.constData(), static_cast<std::size_t>(z.size()));
        bytes += '\n';
    }
    return ausBytes(bytes);
}

inline QByteArray bytesVon(std::string_view s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

inline QList<QByteArray> zeilenVon(const textmodell::Zeilenansicht& ansicht)
{
    QList<QByteArray> ergebnis;
    for (std::size_t i = 0; i < ansicht.anzahl(); ++i)
        ergebnis.append(bytesVon(ansicht.zeile(i)));
    return ergebnis;
}
