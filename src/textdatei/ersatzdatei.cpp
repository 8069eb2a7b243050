// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/ersatzdatei.h"

#include "textmodell/fehler.h"
#include "textmodell/parallel.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace textdatei {

using textmodell::Fehler;

namespace {

// The folder part and the name of a path, as written: "a/b.txt" is "a"
// and "b.txt", "b.txt" is "." and "b.txt". Resolving the folder is the
// system's.
bool teilen(const QString& pfad, QString& ordner, QString& name)
{
    const QString p = QDir::fromNativeSeparators(pfad);
    const qsizetype schnitt = p.lastIndexOf(QLatin1Char('/'));
    name = p.mid(schnitt + 1);
    ordner = schnitt < 0 ? QStringLiteral(".") : p.left(schnitt);
    // "/a" is in "/", "C:/a" in "C:/" (not in the current folder of C:).
    if (ordner.isEmpty() || ordner.endsWith(QLatin1Char(':')))
        ordner += QLatin1Char('/');
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

// Closes `datei` aside: the last handle of a file that has lost its name
// gives its room back, which for a big file takes the system a tenth of a
// second and more.
void nebenbeiSchliessen(Rohdatei& datei)
{
    if (!datei.offen())
        return;
    auto weg = std::make_shared<Rohdatei>(std::move(datei));
    textmodell::parallel::nebenbei([weg]() mutable { weg.reset(); });
}

// The rename of a replace, made aside with all it needs, so that a stop
// while the system works is answered at once: before the rename, none is
// made; after it, the save is done and the folder's sync runs on.
struct Einsatz {
    Ordner ordner;
    Rohdatei datei;
    QString neu, ziel;
    bool ersetzen = false;
    Zusage zusage;
    std::atomic<bool> wartet{false}; // for another program's handle (Windows)
    Ordner::Ersetzung ergebnis = Ordner::Ersetzung::Fehlgeschlagen;

    void machen()
    {
        // A target another program holds for a moment (Windows) is waited
        // for until the save is given up.
        // The save asks its progress meanwhile, as over every other wait.
        const Warten warten = [this](std::chrono::milliseconds dauer) {
            using Uhr = std::chrono::steady_clock;
            const Uhr::time_point ende = Uhr::now() + dauer;
            wartet = true;
            while (!zusage.aufgegeben() && Uhr::now() < ende)
                std::this_thread::sleep_for(std::min<Uhr::duration>(ende - Uhr::now(), std::chrono::milliseconds(5)));
            wartet = false;
            if (zusage.aufgegeben())
                throw textmodell::Angehalten();
        };
        try {
            for (int versuch = 0; versuch < 100; ++versuch) {
                ergebnis = ordner.einsetzen(datei, neu, ziel, ersetzen, warten, zusage);
                if (ergebnis != Ordner::Ersetzung::NameVergeben)
                    return;
                neu = ziel + QLatin1Char('.') + zufallsname();
            }
            ergebnis = Ordner::Ersetzung::Fehlgeschlagen;
        } catch (...) {
            ergebnis = zusage.aufgegeben() ? Ordner::Ersetzung::Aufgegeben : Ordner::Ersetzung::Fehlgeschlagen;
        }
    }
};

enum class Fund { Gefunden, Unbekannt, Verschoben };

// The real folder and name of the open target, and whether that name
// still names it (the path may have changed since it was opened).
Fund imEchtenOrdner(Speicherziel& ziel)
{
    QString ordner, name;
    if (!teilen(ziel.datei.echterPfad(), ordner, name))
        return Fund::Unbekannt;
    ziel.ordner = Ordner::oeffnen(ordner);
    ziel.name = name;
    Kennung dort;
    if (!ziel.ordner.offen())
        return Fund::Unbekannt;
    if (ziel.ordner.eintrag(name, dort) == Ordner::Eintrag::Datei && dort == ziel.kennung)
        return Fund::Gefunden;
    ziel.ordner = Ordner();
    return Fund::Verschoben;
}

} // namespace

Warten mitAnhalten(textmodell::Fortschritt* fortschritt, std::uint64_t getan, std::uint64_t gesamt)
{
    return [=](std::chrono::milliseconds dauer) {
        using Uhr = std::chrono::steady_clock;
        const Uhr::time_point ende = Uhr::now() + dauer;
        for (;;) {
            textmodell::weiterOderAnhalten(fortschritt, getan, gesamt);
            const Uhr::duration rest = ende - Uhr::now();
            if (rest <= Uhr::duration::zero())
                return;
            std::this_thread::sleep_for(std::min<Uhr::duration>(rest, std::chrono::milliseconds(20)));
        }
    };
}

Rohdatei Speicherziel::zumUeberschreiben(const Warten& warten) const
{
    if (datei.offen())
        return datei.nochmal(warten);
    if (ordner.offen())
        return ordner.zumUeberschreiben(name, kennung, warten);
    return {};
}

Speicherziel speicherziel(const QString& pfad)
{
    // A path that changes while it is looked at is looked at again.
    for (int versuch = 0; versuch < 10; ++versuch) {
        Speicherziel ziel;
        ziel.angegeben = pfad;
        Rohdatei::Art art = Rohdatei::Art::Unbrauchbar;
        ziel.datei = Rohdatei::zielOeffnen(pfad, art);
        ziel.art = art;
        switch (art) {
        case Rohdatei::Art::Unbrauchbar:
            throw Fehler(erstellenFehlgeschlagen(pfad));
        case Rohdatei::Art::Geraet:
            return ziel;
        case Rohdatei::Art::Datei:
            if (!ziel.datei.kennung(ziel.kennung))
                throw Fehler(erstellenFehlgeschlagen(pfad));
            // Where its real folder is not known, it can only be written
            // in place.
            if (imEchtenOrdner(ziel) != Fund::Verschoben)
                return ziel;
            continue;
        case Rohdatei::Art::Fehlt:
            break;
        }
        QString ordnerpfad, name;
        if (!teilen(pfad, ordnerpfad, name))
            throw Fehler(erstellenFehlgeschlagen(pfad));
        ziel.ordner = Ordner::oeffnen(ordnerpfad);
        if (!ziel.ordner.offen())
            throw Fehler(erstellenFehlgeschlagen(pfad));
        ziel.name = name;
        Kennung k;
        switch (ziel.ordner.eintrag(name, k)) {
        case Ordner::Eintrag::Fehlt:
            return ziel;
        case Ordner::Eintrag::Verweis: {
            // A link to nothing yet: the system follows it to create the
            // file, as its protections allow. The file goes again at once,
            // now that its folder and name are known, so that the new file
            // has no name until it is complete.
            Speicherziel neu;
            neu.angegeben = pfad;
            const Ordner::Verweisziel angelegt = ziel.ordner.durchVerweisAnlegen(name, neu.datei);
            if (angelegt == Ordner::Verweisziel::Vorhanden)
                continue;
            if (angelegt == Ordner::Verweisziel::Verweigert || !neu.datei.kennung(neu.kennung))
                throw Fehler(erstellenFehlgeschlagen(pfad));
            if (imEchtenOrdner(neu) != Fund::Gefunden) {
                neu.art = Rohdatei::Art::Datei; // where it is cannot be told: it is written as it is
                return neu;
            }
            neu.ordner.entfernen(neu.name, neu.kennung);
            neu.datei.schliessen();
            neu.art = Rohdatei::Art::Fehlt;
            return neu;
        }
        case Ordner::Eintrag::Datei:
        case Ordner::Eintrag::Anderes:
            continue; // there after all
        }
    }
    throw Fehler(erstellenFehlgeschlagen(pfad));
}

std::unique_ptr<Ersatzdatei> Ersatzdatei::anlegen(Speicherziel& ziel, textmodell::Fortschritt* fortschritt)
{
    const bool da = ziel.da();
    // Another name would keep the old content; a file mounted on its own
    // cannot be renamed over.
    if (da && (!ziel.ordner.offen() || ziel.datei.namen() != 1 || !ziel.ordner.ersetzbar(ziel.name, ziel.datei)))
        return nullptr;
    std::unique_ptr<Ersatzdatei> d(new Ersatzdatei(ziel, fortschritt));
    // A name that is taken is tried again with another.
    for (int versuch = 0; versuch < 100; ++versuch) {
        d->neu_ = ziel.name + QLatin1Char('.') + zufallsname();
        switch (ziel.ordner.anlegen(d->neu_, da, d->datei_)) {
        case Ordner::Anlage::NameVergeben:
            continue;
        case Ordner::Anlage::KeinNeuerEintrag:
            if (!da)
                break;
            d->neu_.clear();
            return nullptr;
        case Ordner::Anlage::Fehlgeschlagen:
            break;
        case Ordner::Anlage::Offen:
            if (da && !d->datei_.uebernehmen(ziel.datei))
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
    if (!stuecke_.weiter(datei_, fortschritt_, geschrieben_))
        throw Fehler(SCHREIBFEHLER);
}

bool Ersatzdatei::ersetzen(textmodell::Fortschritt* fortschritt, std::uint64_t gesamt)
{
    if (!aufDerDatei(datei_, fortschritt, [](Rohdatei& d) { return d.sichern(); }))
        throw Fehler(SCHREIBFEHLER);
    // The last moment a stop changes nothing.
    textmodell::weiterOderAnhalten(fortschritt, gesamt, gesamt);
    // Only the file that was opened is replaced; where its name names
    // nothing any more, nothing is lost by taking it. (Looked at just
    // before: the rename itself cannot be told which file to replace.)
    Kennung jetzt;
    const Ordner::Eintrag dort = ziel_.ordner.eintrag(ziel_.name, jetzt);
    const bool ersetzen = ziel_.da() && dort == Ordner::Eintrag::Datei && jetzt == ziel_.kennung;
    if (!ersetzen && dort != Ordner::Eintrag::Fehlt)
        throw Fehler(SCHREIBFEHLER);
#ifdef Q_OS_WIN
    // Windows replaces no file that is open, ours included.
    ziel_.datei.schliessen();
#endif
    const auto einsatz = std::make_shared<Einsatz>();
    einsatz->ordner = std::move(ziel_.ordner);
    einsatz->datei = std::move(datei_);
    einsatz->neu = neu_;
    einsatz->ziel = ziel_.name;
    einsatz->ersetzen = ersetzen;
    const auto zurueck = [&] {
        ziel_.ordner = std::move(einsatz->ordner);
        datei_ = std::move(einsatz->datei);
        neu_ = einsatz->neu;
    };
    bool gewartet = false;
    try {
        // Too late to give up: the rename is made. Its folder's sync is
        // still waited for, since a failed one is reported (and on Windows
        // nobody else may open the file until its handle is closed).
        const auto aufgeben = [einsatz] {
            return einsatz->zusage.aufgeben() ? Aufgabe::Aufgegeben : Aufgabe::Abwarten;
        };
        gewartet = abseits([einsatz] { einsatz->machen(); }, fortschritt, aufgeben,
                           [&] { return einsatz->wartet && fortschritt && !fortschritt->weiter(gesamt, gesamt); });
    } catch (...) {
        zurueck(); // given up before the rename: the new file goes here, at once
        throw;
    }
    const bool ungesichert = einsatz->ergebnis == Ordner::Ersetzung::Ungesichert;
    if (!gewartet || einsatz->ergebnis == Ordner::Ersetzung::Ersetzt || ungesichert) {
        ersetzt_ = true;
        // The old file's last handle: its room is given back aside.
        nebenbeiSchliessen(ziel_.datei);
        if (gewartet)
            zurueck();
        // In place, but its folder could not be synced: it may not outlive
        // a power loss.
        if (ungesichert)
            throw Fehler(SCHREIBFEHLER);
        return true;
    }
    zurueck();
    if (einsatz->ergebnis == Ordner::Ersetzung::Verweigert) {
        verwerfen();
        return false;
    }
    throw Fehler(SCHREIBFEHLER);
}

void Ersatzdatei::verwerfen() noexcept
{
    if (!datei_.offen())
        return;
    ziel_.ordner.verwerfen(datei_, neu_);
    neu_.clear();
}

void Durchschrift::schreiben(const char* p, std::size_t n)
{
    while (n > 0) {
        std::size_t stueck = n;
        switch (datei_.durchschreiben(p, stueck)) {
        case Rohdatei::Durchgang::Geschrieben:
            p += stueck;
            n -= stueck;
            geschrieben_ += stueck;
            break;
        case Rohdatei::Durchgang::Voll: {
            const auto getan =
                bytes_ ? static_cast<std::uint64_t>(static_cast<double>(gesamt_) * static_cast<double>(geschrieben_)
                                                    / static_cast<double>(bytes_))
                       : 0;
            textmodell::weiterOderAnhalten(fortschritt_, getan, gesamt_);
            datei_.aufPlatzWarten(std::chrono::milliseconds(50));
            break;
        }
        case Rohdatei::Durchgang::Fehler:
            throw Fehler(SCHREIBFEHLER);
        }
    }
}

void Durchschrift::abschliessen()
{
    // Aside: a device may take long, and what it took stays taken either way.
    if (!aufDerDatei(datei_, fortschritt_, [](Rohdatei& d) { return d.sichern(); }))
        throw Fehler(SCHREIBFEHLER);
}

} // namespace textdatei
