// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files for the tests: whole contents in and out, a folder's entries, the
// message of a failed command, and what a file holds before a command that
// must leave it as it was.

#include "textmodell/fehler.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

inline constexpr qint64 KiB = 1024;

// The old content of a target that a failed or stopped save keeps.
inline const QByteArray ALT = "alter Inhalt\r\nbleibt\r\n";

// The whole content; a marker no test writes when the file cannot be read.
inline QByteArray lesen(const QString& pfad)
{
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot be read>");
}

// The bytes as the file's whole content; false when that fails.
inline bool schreiben(const QString& pfad, const QByteArray& bytes)
{
    QFile f(pfad);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// Everything in a folder, hidden files and temporary files included, by name.
inline QStringList eintraege(const QString& ordner)
{
    return QDir(ordner).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The message of the Fehler that `befehl` throws, or "" when it throws none.
template <class F>
QString meldungVon(F&& befehl)
{
    try {
        befehl();
    } catch (const textmodell::Fehler& f) {
        return QString::fromUtf8(f.what());
    }
    return {};
}
