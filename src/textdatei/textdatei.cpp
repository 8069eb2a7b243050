// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/textdatei.h"

#include "textdatei/freigabe.h"
#include "textmodell/fehler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace textdatei {

using textmodell::Fehler;
using textmodell::Speicherblock;
using textmodell::Zeilen;
using textmodell::Zeilenansicht;

namespace {

std::string mitPfad(const char* anfang, const QString& pfad)
{
    const QString voll = QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath());
    return std::string(anfang) + '"' + voll.toStdString() + '"';
}

// The file's bytes, as many as it had when it was opened.
Speicherblock allesLesen(QFile& datei, const QString& pfad)
{
    Speicherblock block(static_cast<std::size_t>(datei.size()));
    constexpr qint64 HAPPEN = qint64{64} << 20;
    qint64 gelesen = 0;
    const auto groesse = static_cast<qint64>(block.groesse());
    while (gelesen < groesse) {
        const qint64 n = datei.read(block.daten() + gelesen, std::min(HAPPEN, groesse - gelesen));
        if (n < 0)
            throw Fehler(oeffnenFehlgeschlagen(pfad));
        if (n == 0)
            break; // the file shrank while it was read
        gelesen += n;
    }
    block.kuerzen(static_cast<std::size_t>(gelesen));
    return block;
}

// Collects lines into large writes and checks every one of them.
class Schreiber {
public:
    explicit Schreiber(QSaveFile& datei) : datei_(datei), puffer_(new char[GROESSE]) {}

    // The line and CR LF after it.
    void zeile(std::string_view bytes)
    {
        if (bytes.size() + 2 > GROESSE - belegt_) {
            leeren();
            if (bytes.size() + 2 > GROESSE) {
                direkt(bytes.data(), bytes.size());
                direkt("\r\n", 2);
                return;
            }
        }
        char* p = puffer_.get() + belegt_;
        std::memcpy(p, bytes.data(), bytes.size());
        p[bytes.size()] = '\r';
        p[bytes.size() + 1] = '\n';
        belegt_ += bytes.size() + 2;
    }

    void leeren()
    {
        direkt(puffer_.get(), belegt_);
        belegt_ = 0;
    }

private:
    static constexpr std::size_t GROESSE = std::size_t{4} << 20;

    void direkt(const char* p, std::size_t n)
    {
        while (n > 0) {
            const auto stueck = static_cast<qint64>(std::min<std::size_t>(n, std::size_t{1} << 30));
            if (datei_.write(p, stueck) != stueck)
                throw Fehler(SCHREIBFEHLER);
            p += stueck;
            n -= static_cast<std::size_t>(stueck);
        }
    }

    QSaveFile& datei_;
    std::unique_ptr<char[]> puffer_;
    std::size_t belegt_ = 0;
};

} // namespace

std::string oeffnenFehlgeschlagen(const QString& pfad) { return mitPfad("Unable to open file ", pfad); }
std::string erstellenFehlgeschlagen(const QString& pfad) { return mitPfad("Unable to create file ", pfad); }

Zeilenansicht laden(const QString& pfad)
{
    // Only a regular file (a link to one included): a folder cannot be read,
    // a named pipe would block until somebody writes to it, and a device
    // may never end.
    QFile datei(pfad);
    if (!QFileInfo(pfad).isFile() || !zumLesenOeffnen(datei))
        throw Fehler(oeffnenFehlgeschlagen(pfad));
    try {
        return Zeilenansicht(Zeilen::zerlegen(allesLesen(datei, pfad)));
    } catch (const std::bad_alloc&) {
        // The text or its line index does not fit into memory.
        throw Fehler(mitPfad("Not enough memory to open file ", pfad));
    }
}

void speichern(const QString& pfad, const Zeilenansicht& zeilen)
{
    QSaveFile datei(pfad);
    // Unbuffered: every write reaches the file at once, so a failure shows
    // in the write that caused it and not only in a later flush.
    if (!datei.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Fehler(erstellenFehlgeschlagen(pfad));
    try {
        Schreiber schreiber(datei);
        const std::size_t n = zeilen.anzahl();
        for (std::size_t i = 0; i < n; ++i)
            schreiber.zeile(zeilen.zeile(i));
        schreiber.leeren();
        if (!datei.flush() || !datei.commit())
            throw Fehler(SCHREIBFEHLER);
    } catch (...) {
        datei.cancelWriting();
        throw;
    }
}

} // namespace textdatei
