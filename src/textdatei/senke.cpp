// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/senke.h"

#include "textmodell/parallel.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace textdatei {

// Runs slow disk steps on a thread of their own so that a stop is answered meanwhile, and builds
// the messages a failed open or save reports. Stueckweise::weiter() hands each finished piece to
// aufDerDatei(), which opens a second handle and passes the work to abseits(). There the caller
// waits under a mutex for the step's flag, waking every 4 ms to ask for a stop. Results come back
// through shared state that the step co-owns.
bool abseits(const std::function<void()>& schritt, textmodell::Fortschritt* fortschritt,
             const std::function<Aufgabe()>& aufgeben, const std::function<bool()>& zwischendurch)
{
    if (!fortschritt) {
        schritt();
        return true;
    }
    struct Ende {
        std::mutex mutex;
        std::condition_variable bedingung;
        bool da = false;
    };
    // Shared with the step, since a stop can end this call while the step still has to lock the
    // mutex and set the flag.
    const auto ende = std::make_shared<Ende>();
    textmodell::parallel::nebenbei([ende, schritt] {
        schritt();
        const std::lock_guard sperre(ende->mutex);
        ende->da = true;
        ende->bedingung.notify_all();
    });
    std::unique_lock sperre(ende->mutex);
    const auto da = [&] { return ende->da; };
    // A stop is answered within this, the system's sync or not.
    while (!ende->bedingung.wait_for(sperre, std::chrono::milliseconds(4), da)) {
        if (!fortschritt->haltVerlangt() && !(zwischendurch && zwischendurch()))
            continue;
        if (!aufgeben)
            throw textmodell::Angehalten();
        // Unlocked so that the step can report its end while `aufgeben` runs; the wait below then
        // returns at once.
        sperre.unlock();
        const Aufgabe aufgabe = aufgeben();
        sperre.lock();
        if (aufgabe == Aufgabe::Entschieden)
            return false;
        ende->bedingung.wait(sperre, da);
        if (aufgabe == Aufgabe::Abwarten)
            return true;
        throw textmodell::Angehalten();
    }
    return true;
}

bool aufDerDatei(Rohdatei& datei, textmodell::Fortschritt* fortschritt, const std::function<bool(Rohdatei&)>& was)
{
#ifdef Q_OS_WIN
    fortschritt = nullptr;
#endif
    if (!fortschritt)
        return was(datei);
    const auto zweiter = std::make_shared<Rohdatei>(datei.zweiter());
    if (!zweiter->offen())
        return was(datei);
    // Co-owned by the step, which may still write it after a stop has thrown out of here.
    const auto ok = std::make_shared<bool>(false);
    abseits([zweiter, ok, was] { *ok = was(*zweiter); }, fortschritt);
    return *ok;
}

std::string anzeigename(const QString& pfad)
{
    return QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath()).toStdString();
}

bool Stueckweise::weiter(Rohdatei& datei, textmodell::Fortschritt* fortschritt, std::uint64_t geschrieben)
{
    if (geschrieben - angestossen_ < STUECK)
        return true;
    // Rounded down to whole pieces: with 70 MiB written and 32 MiB started, `bis` is 64 MiB, so 32
    // to 64 is started and 0 to 32 waited for.
    const std::uint64_t bis = geschrieben - geschrieben % STUECK;
    if (!aufDerDatei(datei, fortschritt, [von = gesichert_, mitte = angestossen_, bis](Rohdatei& d) {
            // (An empty range would be all of the file.)
            return d.anstossen(mitte, bis) && (von >= mitte || d.abwarten(von, mitte));
        }))
        return false;
    // Moved on only after success; a failure or a stop leaves both marks as they were.
    gesichert_ = angestossen_;
    angestossen_ = bis;
    return true;
}

namespace {

std::string voll(const QString& pfad) { return '"' + anzeigename(pfad) + '"'; }

std::string mitPfad(const char* anfang, const QString& pfad) { return anfang + voll(pfad); }

} // namespace

std::string oeffnenFehlgeschlagen(const QString& pfad) { return mitPfad("Unable to open file ", pfad); }
std::string erstellenFehlgeschlagen(const QString& pfad) { return mitPfad("Unable to create file ", pfad); }
std::string zuWenigSpeicher(const QString& pfad) { return mitPfad("Not enough memory to open file ", pfad); }

std::string beschaedigt(const QString& pfad, const QString& sicherung)
{
    return std::string(SCHREIBFEHLER) + ": the file " + voll(pfad) + " may be damaged. Its old content is kept in "
           + voll(sicherung);
}

std::string nichtEntfernt(const QString& sicherung, const QString& pfad, bool gespeichert)
{
    return "Unable to remove file " + voll(sicherung) + ": the file " + voll(pfad)
           + (gespeichert ? " is saved, and this backup of its old content is left"
                          : " keeps its old content, and this backup of it is left");
}

} // namespace textdatei
