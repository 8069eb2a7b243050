// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What another program does to a file while the program shows it.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QString>

enum Aenderung { Angehaengt, Umgeschrieben, HalbGekuerzt, Geleert };

// Changes `pfad` so; false when the system refuses (Windows cuts no file
// short below a view of it, and a text on disk maps its file).
inline bool aendern(const QString& pfad, Aenderung wie)
{
    QFile f(pfad);
    const QDateTime alt = QFileInfo(pfad).lastModified();
    switch (wie) {
    case Angehaengt:
        return f.open(QIODevice::Append) && f.write("noch eine Zeile\n") > 0 && f.flush();
    case Umgeschrieben: {
        // Same size, other bytes, a later time.
        if (!f.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes = f.readAll();
        for (char& c : bytes)
            c = c == 'a' ? 'o' : c == 'e' ? 'i' : c;
        return f.seek(0) && f.write(bytes) == bytes.size() && f.flush()
               && f.setFileTime(alt.addSecs(10), QFileDevice::FileModificationTime);
    }
    case HalbGekuerzt:
        return f.resize(f.size() / 2);
    case Geleert:
        return f.resize(0);
    }
    return false;
}
