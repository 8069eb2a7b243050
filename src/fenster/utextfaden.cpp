// SPDX-License-Identifier: GPL-3.0-or-later
#include "utextfaden.h"

#include "beschriftung.h"
#include "bildbeibedarf.h"
#include "fehlerbericht.h"
#include "schrift.h"
#include "uhilfe.h"
#include "zeilenliste.h"

#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/umwandlungen.h"

#include <QApplication>

#include <exception>
#include <new>
#include <optional>
#include <string>

Tftextfaden* ftextfaden = nullptr;

namespace {

QString alsText(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

} // namespace

Tftextfaden::Tftextfaden(QWidget* parent) : QMainWindow(parent)
{
    // The first window sets up the application's fonts, for every window.
    schriftenEinrichten();
    setupUi(this);
    // The tool-bar images, read only when the bar is first drawn.
    sboeffnen->setIcon(bildBeiBedarf(QStringLiteral(":/bilder/oeffnen.png")));
    sbSpeichern->setIcon(bildBeiBedarf(QStringLiteral(":/bilder/speichern.png")));
    sbtextlaenge->setIcon(bildBeiBedarf(QStringLiteral(":/bilder/klammern.png")));
    beschriftungenEinpassen(this);
    liste_ = new Zeilenmodell(this);
    hintergrund_ = new Hintergrundarbeit(this);
    lbdatei->setModel(liste_);
    // The client area below the menu bar is 682 x 522.
    resize(682, 522 + MainMenu1->sizeHint().height());
    move(432, 210);

    connect(menOeffnen, &QAction::triggered, this, befehl(&Tftextfaden::menOeffnenClick));
    connect(menSpeichern, &QAction::triggered, this, befehl(&Tftextfaden::menSpeichernClick));
    connect(menEnde, &QAction::triggered, this, befehl(&Tftextfaden::menEndeClick));
    connect(menTextlaenge1Zeile, &QAction::triggered, this, befehl(&Tftextfaden::menTextlaenge1ZeileClick));
    connect(menerste5Zeichen, &QAction::triggered, this, befehl(&Tftextfaden::menerste5ZeichenClick));
    connect(men10Zeichen, &QAction::triggered, this, befehl(&Tftextfaden::men10ZeichenClick));
    connect(menVokalmenge, &QAction::triggered, this, befehl(&Tftextfaden::menVokalmengeClick));
    connect(menWortmenge, &QAction::triggered, this, befehl(&Tftextfaden::menWortmengeClick));
    connect(mentextlaenge_gesamt, &QAction::triggered, this, befehl(&Tftextfaden::mentextlaenge_gesamtClick));
    connect(menvokalmenge_gesamt, &QAction::triggered, this, befehl(&Tftextfaden::menvokalmenge_gesamtClick));
    connect(menwortmenge_gesamt, &QAction::triggered, this, befehl(&Tftextfaden::menwortmenge_gesamtClick));
    connect(menGrossbuchstaben, &QAction::triggered, this, befehl(&Tftextfaden::menGrossbuchstabenClick));
    connect(menascii, &QAction::triggered, this, befehl(&Tftextfaden::menasciiClick));
    connect(menHilfe, &QAction::triggered, this, befehl(&Tftextfaden::menHilfeClick));
    // Each tool button is a click on its menu item. Not setDefaultAction():
    // that would give the buttons the items' texts instead of their images.
    connect(sboeffnen, &QToolButton::clicked, menOeffnen, &QAction::trigger);
    connect(sbSpeichern, &QToolButton::clicked, menSpeichern, &QAction::trigger);
    connect(sbtextlaenge, &QToolButton::clicked, menTextlaenge1Zeile, &QAction::trigger);
    connect(sbersten5Zeichen, &QToolButton::clicked, menerste5Zeichen, &QAction::trigger);
    connect(sbletzten10Zeichen, &QToolButton::clicked, men10Zeichen, &QAction::trigger);
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
}

Tftextfaden::~Tftextfaden()
{
    if (ftextfaden == this)
        ftextfaden = nullptr;
}

void Tftextfaden::ausfuehren(Handler handler) noexcept
{
    // One command at a time: whatever asks for another while one runs on a
    // worker (no input does: it is held back) is not heard.
    if (hintergrund_->laeuft())
        return;
    std::optional<QString> meldung;
    try {
        (this->*handler)();
    } catch (const textmodell::Angehalten&) {
        // stopped, nothing changed
    } catch (const std::bad_alloc&) {
        meldung = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        meldung = QString::fromUtf8(e.what());
    } catch (...) {
        meldung = QStringLiteral("Unknown error");
    }
    if (beenden_) {
        // Ended from outside while the command ran: a report would only
        // keep the program from ending.
        if (meldung)
            qWarning("%s", qUtf8Printable(*meldung));
        QCoreApplication::exit(0);
        return;
    }
    // Shown once the exception is gone, so whatever it held is freed.
    if (meldung)
        fehlerberichtZeigen(this, *meldung);
}

void Tftextfaden::beenden()
{
    beenden_ = true;
    if (hintergrund_->laeuft()) {
        hintergrund_->anhalten(); // ausfuehren() ends the program after it
        return;
    }
    // As when the session ends: every window closes, a file dialog or the
    // help window with its own event loop too (Windows' own file dialog
    // only so), and main() returns as after the window's close box.
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

// --- Datei ------------------------------------------------------------------

void Tftextfaden::menOeffnenClick()
{
    const QString pfad = OpenDialog1.ausfuehren(this);
    if (!pfad.isEmpty())
        oeffnen(pfad);
}

void Tftextfaden::oeffnen(const QString& pfad)
{
    auto [zeilen, vorab] = imHintergrund(menOeffnen, [&](textmodell::Fortschritt* f) {
        textmodell::Zeilenansicht geladen = textdatei::laden(pfad, f);
        Zeilenmodell::Vorab texte = Zeilenmodell::vorab(geladen);
        // The first rows were read just now, through the mapping of a text
        // on disk: a page that could not be read fails the open.
        textdatei::geoeffnetPruefen(pfad, geladen);
        return std::pair(std::move(geladen), std::move(texte));
    });
    liste_->setzen(std::move(zeilen), std::move(vorab));
    speicher_.fuellen(liste_->zeilen());
}

void Tftextfaden::menSpeichernClick()
{
    const QString pfad = SaveDialog1.ausfuehren(this);
    if (!pfad.isEmpty())
        speichern(pfad);
}

void Tftextfaden::speichern(const QString& pfad)
{
    const textmodell::Zeilenansicht zeilen = liste_->zeilen();
    imHintergrund(menSpeichern, [&](textmodell::Fortschritt* f) {
        textdatei::speichern(pfad, zeilen, f);
        return true;
    });
}

void Tftextfaden::menEndeClick() { close(); }

// --- Bearbeiten: the first line ---------------------------------------------

void Tftextfaden::menTextlaenge1ZeileClick() { etextlaenge->setText(alsText(textmodell::textlaenge1Zeile(speicher_))); }

void Tftextfaden::menerste5ZeichenClick()
{
    e5Z->setText(bildschirmText(textmodell::erste5Zeichen(speicher_), speicher_.TXT(1)));
}

void Tftextfaden::men10ZeichenClick()
{
    e10Z->setText(bildschirmText(textmodell::letzte10Zeichen(speicher_), speicher_.TXT(1)));
}

void Tftextfaden::menVokalmengeClick() { eVokal->setText(alsText(textmodell::vokalmenge(speicher_))); }

void Tftextfaden::menWortmengeClick() { ewortmenge->setText(alsText(textmodell::wortmenge(speicher_))); }

// --- Bearbeiten: the whole text ---------------------------------------------

void Tftextfaden::gesamtZeigen(const QAction* befehl, QLineEdit* feld, Gesamtanalyse analyse)
{
    feld->setText(alsText(imHintergrund(befehl, [&](textmodell::Fortschritt* f) { return analyse(speicher_, f); })));
}

void Tftextfaden::mentextlaenge_gesamtClick()
{
    gesamtZeigen(mentextlaenge_gesamt, etextlaenge_gesamt, textmodell::textlaengeGesamt);
}

void Tftextfaden::menvokalmenge_gesamtClick()
{
    gesamtZeigen(menvokalmenge_gesamt, evokalmenge_gesamt, textmodell::vokalmengeGesamt);
}

void Tftextfaden::menwortmenge_gesamtClick()
{
    gesamtZeigen(menwortmenge_gesamt, ewortmenge_gesamt, textmodell::wortmengeGesamt);
}

// --- Bearbeiten: transformations --------------------------------------------

void Tftextfaden::umwandeln(const QAction* befehl, Umwandlung umwandlung)
{
    auto [zeilen, vorab] = imHintergrund(befehl, [&](textmodell::Fortschritt* f) {
        std::shared_ptr<textmodell::Zeilen> neu = umwandlung(speicher_, f);
        // As the store will show them once it holds them.
        Zeilenmodell::Vorab texte = Zeilenmodell::vorab(textmodell::Zeilenansicht(neu, speicher_.alsListe().schnitt()));
        // Read through the mapping of a result on disk.
        neu->pruefen();
        return std::pair(std::move(neu), std::move(texte));
    });
    speicher_.ersetzen(std::move(zeilen));
    liste_->setzen(speicher_.alsListe(), std::move(vorab));
}

void Tftextfaden::menGrossbuchstabenClick() { umwandeln(menGrossbuchstaben, textmodell::inGrossbuchstaben); }

void Tftextfaden::menasciiClick() { umwandeln(menascii, textmodell::alsCodes); }

// --- Hilfe ------------------------------------------------------------------

void Tftextfaden::menHilfeClick()
{
    if (!hilfe_) {
        hilfe_ = std::make_unique<Tfhilfe>();
        fhilfe = hilfe_.get();
    }
    hilfe_->exec();
}
