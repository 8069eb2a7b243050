// SPDX-License-Identifier: GPL-3.0-or-later
#include "textdatei/ueberschreibung.h"

#include "textmodell/fehler.h"

#include <algorithm>
#include <utility>

namespace textdatei {

using textmodell::Fehler;

Ueberschreibung::Ueberschreibung(Rohdatei datei, const QString& angegeben, std::uint64_t neueGroesse,
                                 textmodell::Fortschritt* fortschritt, std::uint64_t gesamt)
    : datei_(std::move(datei)), angegeben_(angegeben), fortschritt_(fortschritt)
{
    if (!datei_.offen() || !datei_.groesse(alteGroesse_))
        throw Fehler(erstellenFehlgeschlagen(angegeben));
    // The backup first: a kill between the two would otherwise leave the
    // file longer, with no backup.
    const QString echt = Rohdatei::lesbar(datei_.echterPfad());
    sicherung_ = Sicherung::anlegen(echt.isEmpty() ? angegeben : echt, datei_, alteGroesse_, fortschritt, gesamt);
    if (neueGroesse > alteGroesse_) {
        veraendert_ = true;
        if (!datei_.reservieren(neueGroesse)) {
            zuruecknehmen();
            throw Fehler(SCHREIBFEHLER);
        }
    }
}

Ueberschreibung::~Ueberschreibung()
{
    if (fertig_)
        return;
    try {
        zuruecknehmen();
    } catch (...) {
        // The backup stays: that is all that is left to do here.
    }
}

void Ueberschreibung::schreiben(const char* p, std::size_t n)
{
    if (n == 0)
        return;
    veraendert_ = true;
    beruehrtBis_ = std::max(beruehrtBis_, geschrieben_ + n);
    if (!datei_.schreibenAn(geschrieben_, p, n))
        throw Fehler(SCHREIBFEHLER);
    geschrieben_ += n;
    if (!stuecke_.weiter(datei_, fortschritt_, geschrieben_))
        throw Fehler(SCHREIBFEHLER);
}

void Ueberschreibung::abschliessen()
{
    if (geschrieben_ < alteGroesse_) {
        veraendert_ = true;
        beruehrtBis_ = alteGroesse_;
        if (!datei_.kuerzen(geschrieben_))
            throw Fehler(SCHREIBFEHLER);
    }
    if (!aufDerDatei(datei_, fortschritt_, [](Rohdatei& d) { return d.sichern(); }))
        throw Fehler(SCHREIBFEHLER);
    fertig_ = true;
    // The file is saved whole: a backup that stays is no failure of the
    // save, but it is not left without a word.
    if (!sicherung_.entfernen())
        throw Fehler(nichtEntfernt(sicherung_.pfad(), angegeben_, true));
}

void Ueberschreibung::zuruecknehmen()
{
    if (fertig_)
        return;
    fertig_ = true;
    if (veraendert_ && fortschritt_)
        fortschritt_->unaufhaltsam();
    // Into room that was reserved or held the old bytes: nothing here needs
    // more of the disk than the file had, unless the file system copies on
    // write.
    if (veraendert_ && !sicherung_.zurueckschreiben(datei_, beruehrtBis_))
        throw Fehler(beschaedigt(angegeben_, sicherung_.pfad()));
    if (!sicherung_.entfernen())
        throw Fehler(nichtEntfernt(sicherung_.pfad(), angegeben_, false));
}

} // namespace textdatei
