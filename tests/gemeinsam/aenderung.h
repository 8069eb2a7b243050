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

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

enum Aenderung { Angehaengt, Umgeschrieben, UmgeschriebenAlteZeit, HalbGekuerzt, Geleert };

// Puts `neu` at byte `ab` of `pfad`, its size unchanged, and sets its
// modification time back to what it was, exactly as the system keeps it
// (as `rsync -t`, `cp -p` or a restored backup leave a file): only its bytes
// tell. False when the system refuses.
inline bool umschreibenMitAlterZeit(const QString& pfad, qint64 ab, const QByteArray& neu)
{
    QFile f(pfad);
    if (!f.open(QIODevice::ReadWrite) || ab + neu.size() > f.size())
        return false;
#ifdef Q_OS_WIN
    const auto griff = reinterpret_cast<HANDLE>(_get_osfhandle(f.handle()));
    FILETIME zeit{};
    if (!GetFileTime(griff, nullptr, nullptr, &zeit))
        return false;
    return f.seek(ab) && f.write(neu) == neu.size() && f.flush() && SetFileTime(griff, nullptr, nullptr, &zeit);
#else
    struct stat st {};
    if (fstat(f.handle(), &st) != 0)
        return false;
    const struct timespec zeiten[2] = {{0, UTIME_OMIT}, st.st_mtim};
    return f.seek(ab) && f.write(neu) == neu.size() && f.flush() && futimens(f.handle(), zeiten) == 0;
#endif
}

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
    case UmgeschriebenAlteZeit: {
        // The same bytes as Umgeschrieben, the time as it was.
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = f.readAll();
        f.close();
        for (char& c : bytes)
            c = c == 'a' ? 'o' : c == 'e' ? 'i' : c;
        return umschreibenMitAlterZeit(pfad, 0, bytes);
    }
    case HalbGekuerzt:
        return f.resize(f.size() / 2);
    case Geleert:
        return f.resize(0);
    }
    return false;
}
