// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the parts of a save share: where its bytes go, and the messages a
// failed open or save reports.

#include "textdatei/rohdatei.h"
#include "textmodell/fehler.h"
#include "textmodell/fortschritt.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace textdatei {

// Where the bytes of a save go, in order. A failure throws.
class Senke {
public:
    virtual ~Senke() = default;
    virtual void schreiben(const char* p, std::size_t n) = 0;
};

// A step of a save that the system cannot cut short (a sync; a rename and
// the sync of its folder), run on a thread of its own while the save waits
// for it, asking `fortschritt` every few milliseconds whether a stop has
// come (haltVerlangt(), which counts as no step). Without `aufgeben`, a
// stop throws Angehalten at once while the step runs on to its end, so
// `schritt` must own whatever it uses. With it, a stop asks `aufgeben`
// once what the step is to do (Aufgabe). True when the step ended.
// `zwischendurch` (if given) is asked at every look as well, on this
// thread: true counts as a stop. Without `fortschritt` the step runs here.
enum class Aufgabe {
    Aufgegeben,  // it heard the stop and ends soon by itself: waited for, then Angehalten is thrown
    Abwarten,    // too late to give up, and it must end before the save does: waited for, true
    Entschieden, // too late to give up, and what it still does changes nothing the save answers: false at once
};
bool abseits(const std::function<void()>& schritt, textmodell::Fortschritt* fortschritt,
             const std::function<Aufgabe()>& aufgeben = {}, const std::function<bool()>& zwischendurch = {});

// What `was` does to `datei`, done aside (abseits()) through a handle of
// its own, so that a stop is answered while the system works; done here
// without `fortschritt` or another handle, and on Windows, where a file
// keeps its name while any handle to it is open: a new file given up
// would stay in its folder until the step ends. `was` owns what else it
// uses.
bool aufDerDatei(Rohdatei& datei, textmodell::Fortschritt* fortschritt, const std::function<bool(Rohdatei&)>& was);

// A file synced as it is written, a piece of STUECK bytes at a time, aside
// (aufDerDatei()): the piece just written goes to the disk and the one
// before it is waited for, so that no more than two are ever on their way;
// the last sync has little left to do, and a stop is answered while the
// system writes.
class Stueckweise {
public:
    static constexpr std::uint64_t STUECK = std::uint64_t{32} << 20;
    // After the bytes before `geschrieben` are written to `datei`. False
    // when a piece did not reach the disk.
    bool weiter(Rohdatei& datei, textmodell::Fortschritt* fortschritt, std::uint64_t geschrieben);

private:
    std::uint64_t angestossen_ = 0; // the bytes before it are on their way to the disk
    std::uint64_t gesichert_ = 0;   // the bytes before it are on the disk
};

// The full path as the system writes it, as the messages name a file.
std::string anzeigename(const QString& pfad);

// "Unable to open file "<full path>"", "Unable to create file "<full
// path>"" and "Not enough memory to open file "<full path>"", the path as
// the system writes it.
std::string oeffnenFehlgeschlagen(const QString& pfad);
std::string erstellenFehlgeschlagen(const QString& pfad);
std::string zuWenigSpeicher(const QString& pfad);
using textmodell::SCHREIBFEHLER; // "Stream write error"
// A save in place whose old bytes could not be put back: "Stream write
// error: the file "<full path>" may be damaged. Its old content is kept in
// "<full path of the backup>"".
std::string beschaedigt(const QString& pfad, const QString& sicherung);
// The backup of a save in place that could not be removed once the file was
// saved (`gespeichert`) or had its old bytes back: "Unable to remove file
// "<full path of the backup>": the file "<full path>" is saved, and this
// backup of its old content is left", or "... the file "<full path>" keeps
// its old content, and this backup of it is left".
std::string nichtEntfernt(const QString& sicherung, const QString& pfad, bool gespeichert);

} // namespace textdatei
