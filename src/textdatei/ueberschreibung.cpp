// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/ueberschreibung.h"

#include "textmodell/fehler.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace textdatei {

using textmodell::Fehler;

namespace {
// Old files up to this size are kept in memory, bigger ones in a file.
constexpr std::uint64_t IM_SPEICHER_HOECHSTENS = std::uint64_t{32} << 20;
// What one step of copying moves; the user can stop between steps.
constexpr std::size_t STUECK = std::size_t{8} << 20;
} // namespace

Ueberschreibung::Ueberschreibung(Rohdatei datei, const QString& angegeben, std::uint64_t neueGroesse,
                                 textmodell::Fortschritt* fortschritt, std::uint64_t gesamt)
    : datei_(std::move(datei))
{
    if (!datei_.offen() || !datei_.groesse(alteGroesse_))
        throw Fehler(erstellenFehlgeschlagen(angegeben));
    try {
        // Only the size has changed until the constructor returns.
        if (neueGroesse > alteGroesse_ && !datei_.reservieren(neueGroesse))
            throw Fehler(SCHREIBFEHLER);
        altesAufheben(fortschritt, gesamt);
    } catch (...) {
        datei_.kuerzen(alteGroesse_);
        throw;
    }
    veraendert_ = neueGroesse > alteGroesse_;
}

Ueberschreibung::~Ueberschreibung()
{
    if (!fertig_ && veraendert_)
        zurueckschreiben();
}

void Ueberschreibung::altesAufheben(textmodell::Fortschritt* fortschritt, std::uint64_t gesamt)
{
    if (alteGroesse_ <= IM_SPEICHER_HOECHSTENS) {
        imSpeicher_.reset(new (std::nothrow) char[static_cast<std::size_t>(std::max<std::uint64_t>(alteGroesse_, 1))]);
        if (imSpeicher_ && datei_.lesenAn(0, imSpeicher_.get(), static_cast<std::size_t>(alteGroesse_)))
            return;
        throw Fehler(SCHREIBFEHLER);
    }
    aufbewahrt_ = Rohdatei::namenlos();
    if (!aufbewahrt_.offen() || !aufbewahrt_.reservieren(alteGroesse_))
        throw Fehler(SCHREIBFEHLER);
    const auto puffer = std::make_unique_for_overwrite<char[]>(STUECK);
    for (std::uint64_t stelle = 0; stelle < alteGroesse_; stelle += STUECK) {
        textmodell::weiterOderAnhalten(fortschritt, 0, gesamt);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(STUECK, alteGroesse_ - stelle));
        if (!datei_.lesenAn(stelle, puffer.get(), n) || !aufbewahrt_.schreibenAn(stelle, puffer.get(), n))
            throw Fehler(SCHREIBFEHLER);
    }
}

void Ueberschreibung::schreiben(const char* p, std::size_t n)
{
    if (n == 0)
        return;
    veraendert_ = true;
    if (!datei_.schreibenAn(geschrieben_, p, n))
        throw Fehler(SCHREIBFEHLER);
    geschrieben_ += n;
}

void Ueberschreibung::abschliessen()
{
    if (geschrieben_ < alteGroesse_) {
        veraendert_ = true;
        if (!datei_.kuerzen(geschrieben_))
            throw Fehler(SCHREIBFEHLER);
    }
    if (!datei_.sichern())
        throw Fehler(SCHREIBFEHLER);
    fertig_ = true;
}

void Ueberschreibung::zurueckschreiben() noexcept
{
    // Into room that was reserved or held the old bytes: nothing here needs
    // more of the disk than the file had.
    if (imSpeicher_) {
        datei_.schreibenAn(0, imSpeicher_.get(), static_cast<std::size_t>(alteGroesse_));
    } else if (aufbewahrt_.offen()) {
        const std::unique_ptr<char[]> puffer(new (std::nothrow) char[STUECK]);
        for (std::uint64_t stelle = 0; puffer && stelle < alteGroesse_; stelle += STUECK) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(STUECK, alteGroesse_ - stelle));
            if (aufbewahrt_.lesenAn(stelle, puffer.get(), n))
                datei_.schreibenAn(stelle, puffer.get(), n);
        }
    }
    datei_.kuerzen(alteGroesse_);
    datei_.sichern();
}

} // namespace textdatei
