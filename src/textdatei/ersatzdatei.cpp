// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/ersatzdatei.h"

#include "textmodell/fehler.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <thread>

namespace textdatei {

using textmodell::Fehler;

namespace {

// Six letters or digits, as in "ziel.txt.k3Xq9Z".
QString zufallsname()
{
    static constexpr char zeichen[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name(6, QChar());
    for (QChar& c : name)
        c = QLatin1Char(zeichen[QRandomGenerator::global()->bounded(int(sizeof zeichen - 1))]);
    return name;
}

// Waits `dauer`, asking `fortschritt` every 20 ms whether to go on (all
// `gesamt` units are done by then).
void warten(std::chrono::milliseconds dauer, textmodell::Fortschritt* fortschritt, std::uint64_t gesamt)
{
    using Uhr = std::chrono::steady_clock;
    const Uhr::time_point ende = Uhr::now() + dauer;
    for (;;) {
        textmodell::weiterOderAnhalten(fortschritt, gesamt, gesamt);
        const Uhr::duration rest = ende - Uhr::now();
        if (rest <= Uhr::duration::zero())
            return;
        std::this_thread::sleep_for(std::min<Uhr::duration>(rest, std::chrono::milliseconds(20)));
    }
}

} // namespace

Speicherziel speicherziel(const QString& pfad)
{
    QFileInfo vorhanden(pfad);
    if (vorhanden.isDir() || (vorhanden.exists() && !vorhanden.isWritable()))
        throw Fehler(erstellenFehlgeschlagen(pfad));
    // A link is followed to the file it names, which gets the new content;
    // a chain that does not end is written as a file of its own name.
    Speicherziel ziel{pfad, pfad, false};
    if (vorhanden.isSymLink()) {
        int tiefe = 128;
        while (--tiefe > 0 && vorhanden.isSymLink())
            vorhanden.setFile(vorhanden.symLinkTarget());
        if (tiefe > 0)
            ziel.datei = vorhanden.filePath();
    }
    ziel.da = vorhanden.exists();
    return ziel;
}

std::unique_ptr<Ersatzdatei> Ersatzdatei::anlegen(const Speicherziel& ziel)
{
    if (ziel.da && !Rohdatei::ersetzbar(ziel.datei))
        return nullptr;
    std::unique_ptr<Ersatzdatei> d(new Ersatzdatei(ziel));
    // A name that is taken is tried again with another.
    for (int versuch = 0; versuch < 100; ++versuch) {
        d->neu_ = ziel.datei + QLatin1Char('.') + zufallsname();
        // Until the old file's permissions are carried over, only its
        // owner may read the new one; a new file gets what a new file gets.
        switch (Rohdatei::anlegen(d->neu_, ziel.da, d->datei_)) {
        case Rohdatei::Anlage::NameVergeben:
            continue;
        case Rohdatei::Anlage::KeinNeuerEintrag:
            if (!ziel.da)
                break;
            d->neu_.clear();
            return nullptr;
        case Rohdatei::Anlage::Fehlgeschlagen:
            break;
        case Rohdatei::Anlage::Offen:
            if (ziel.da && !d->datei_.uebernehmen(ziel.datei))
                return nullptr;
            return d;
        }
        d->neu_.clear();
        throw Fehler(erstellenFehlgeschlagen(ziel.angegeben));
    }
    d->neu_.clear();
    throw Fehler(erstellenFehlgeschlagen(ziel.angegeben));
}

Ersatzdatei::~Ersatzdatei()
{
    if (!ersetzt_)
        verwerfen();
}

void Ersatzdatei::schreiben(const char* p, std::size_t n)
{
    if (!datei_.schreibenAn(geschrieben_, p, n))
        throw Fehler(SCHREIBFEHLER);
    geschrieben_ += n;
}

bool Ersatzdatei::ersetzen(textmodell::Fortschritt* fortschritt, std::uint64_t gesamt)
{
    if (!datei_.sichern())
        throw Fehler(SCHREIBFEHLER);
    switch (datei_.ersetzen(neu_, ziel_.datei,
                            [&](std::chrono::milliseconds pause) { warten(pause, fortschritt, gesamt); })) {
    case Rohdatei::Ersetzung::Ersetzt:
        ersetzt_ = true;
        return true;
    case Rohdatei::Ersetzung::Verweigert:
        verwerfen();
        return false;
    case Rohdatei::Ersetzung::Fehlgeschlagen:
        break;
    }
    throw Fehler(SCHREIBFEHLER);
}

void Ersatzdatei::verwerfen() noexcept
{
    if (neu_.isEmpty())
        return;
    datei_.entfernen(neu_);
    neu_.clear();
}

} // namespace textdatei
