#pragma once
// Whole files in and out, for the tests.

#include <QByteArray>
#include <QFile>
#include <QString>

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
