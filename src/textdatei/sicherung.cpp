// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/sicherung.h"

#include "textdatei/senke.h"
#include "textmodell/fehler.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace textdatei {

using textmodell::Fehler;

namespace {

// What one step of copying moves; the user can stop between steps.
constexpr std::size_t STUECK = std::size_t{4} << 20;
// Every so many bytes the copy goes on its way to the disk, as a save's do.
constexpr std::uint64_t SICHERUNGSSTUECK = std::uint64_t{32} << 20;

constexpr QLatin1String ZUSATZ(".textfaden-backup-");

// The file's name, cut so that the backup's name, ".part" included, stays
// within the 255 bytes (UTF-16 units on Windows) a name may have.
QString namensanfang(QString name)
{
    constexpr qsizetype PLATZ = 255 - (ZUSATZ.size() + 6 + 5);
    while (!name.isEmpty() && QFile::encodeName(name).size() > PLATZ) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return name;
}

} // namespace

Sicherung Sicherung::anlegen(const QString& pfad, Rohdatei& datei, std::uint64_t groesse,
                             textmodell::Fortschritt* fortschritt, std::uint64_t gesamt)
{
    const QFileInfo info(pfad);
    const QString daneben = info.absolutePath();
    const QString name = namensanfang(info.fileName());
    // A backup outlives at least what the file outlives. (Its folder is on
    // the file's file system, unless the file is mounted there on its own.)
    const bool dateiFluechtig = Rohdatei::fluechtig(pfad);
    Sicherung s;
    s.groesse_ = groesse;
    s.puffer_.reset(new (std::nothrow) char[STUECK]);
    s.vergleich_.reset(new (std::nothrow) char[STUECK]);
    if (!s.puffer_ || !s.vergleich_)
        throw Fehler(SCHREIBFEHLER);
    if ((dateiFluechtig || !Rohdatei::fluechtig(daneben))
        && s.anlegenIn(daneben, name, false, datei, fortschritt, gesamt))
        return s;
    const QString eigener = Rohdatei::eigenerOrdner(dateiFluechtig);
    if (!eigener.isEmpty() && s.anlegenIn(eigener, name, true, datei, fortschritt, gesamt))
        return s;
    throw Fehler(SCHREIBFEHLER);
}

bool Sicherung::anlegenIn(const QString& ordner, const QString& name, bool eigener, Rohdatei& datei,
                          textmodell::Fortschritt* fortschritt, std::uint64_t gesamt)
{
    imEigenenOrdner_ = eigener;
    Anlage anlage = Anlage::NameVergeben;
    for (int versuch = 0; versuch < 100 && anlage == Anlage::NameVergeben; ++versuch) {
        pfad_ = ordner + QLatin1Char('/') + name + ZUSATZ + zufallsname();
        anlage = Rohdatei::sicherungAnlegen(pfad_, datei_);
    }
    if (anlage != Anlage::Offen) {
        if (eigener)
            datei_.sicherungEntfernen(pfad_, true); // only the folder, if it was made for nothing
        return false;
    }
    bool ok = false;
    try {
        // A name that came to be taken by another file since it was
        // chosen fails benennen(): the next place is tried.
        ok = datei_.reservieren(groesse_);
        for (std::uint64_t stelle = 0; ok && stelle < groesse_; stelle += STUECK) {
            textmodell::weiterOderAnhalten(fortschritt, 0, gesamt);
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(STUECK, groesse_ - stelle));
            ok = datei.lesenAn(stelle, puffer_.get(), n) && datei_.schreibenAn(stelle, puffer_.get(), n);
            // On its way to the disk as it is written, a piece at a time.
            if (ok && stelle % SICHERUNGSSTUECK == SICHERUNGSSTUECK - STUECK) {
                const std::uint64_t bis = stelle + STUECK;
                ok = aufDerDatei(datei_, fortschritt, [bis](Rohdatei& d) {
                    return d.anstossen(bis - SICHERUNGSSTUECK, bis)
                           && (bis <= SICHERUNGSSTUECK
                               || d.abwarten(bis - 2 * SICHERUNGSSTUECK, bis - SICHERUNGSSTUECK));
                });
            }
        }
        // Synced aside first, so that a stop is answered meanwhile;
        // benennen() then has nothing left to sync.
        ok = ok && aufDerDatei(datei_, fortschritt, [](Rohdatei& d) { return d.sichern(); }) && datei_.benennen(pfad_);
    } catch (...) {
        datei_.sicherungEntfernen(pfad_, eigener);
        throw;
    }
    if (!ok)
        datei_.sicherungEntfernen(pfad_, eigener);
    return ok;
}

bool Sicherung::zurueckschreiben(Rohdatei& datei, std::uint64_t bis) noexcept
{
    // Only where the bytes differ: on a copy-on-write file system every
    // byte written takes new room, of which a failed save may have left
    // none.
    std::uint64_t jetzt = 0;
    if (!datei.groesse(jetzt) || jetzt < groesse_)
        bis = groesse_; // it was cut: what it lacks is written whole below
    bis = std::min(bis, groesse_);
    for (std::uint64_t stelle = 0; stelle < bis; stelle += STUECK) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(STUECK, bis - stelle));
        if (!datei_.lesenAn(stelle, puffer_.get(), n))
            return false;
        const char* alt = puffer_.get();
        const char* da = vergleich_.get();
        std::size_t von = 0, bisHier = n;
        // A part the file no longer has (it was cut, or a read fails) is
        // written whole.
        if (datei.lesenAn(stelle, vergleich_.get(), n)) {
            if (std::memcmp(alt, da, n) == 0)
                continue;
            while (von < n && alt[von] == da[von])
                ++von;
            while (bisHier > von && alt[bisHier - 1] == da[bisHier - 1])
                --bisHier;
        }
        if (von < bisHier && !datei.schreibenAn(stelle + von, alt + von, bisHier - von))
            return false;
    }
    return datei.groesse(jetzt) && (jetzt == groesse_ || datei.kuerzen(groesse_)) && datei.sichern();
}

bool Sicherung::entfernen() noexcept
{
    if (!datei_.sicherungEntfernen(pfad_, imEigenenOrdner_))
        return false;
    pfad_.clear();
    return true;
}

} // namespace textdatei
