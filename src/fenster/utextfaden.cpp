// SPDX-License-Identifier: GPL-3.0-or-later
#include "utextfaden.h"

#include "beschriftung.h"
#include "fehlerbericht.h"
#include "ressourcen.h"
#include "uhilfe.h"
#include "zeilenliste.h"

#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/umwandlungen.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>

#include <exception>
#include <new>
#include <string>

Tftextfaden* ftextfaden = nullptr;

namespace {

// A wait cursor for as long as a command works.
class Wartezeiger {
public:
    Wartezeiger() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Wartezeiger() { QApplication::restoreOverrideCursor(); }
    Wartezeiger(const Wartezeiger&) = delete;
    Wartezeiger& operator=(const Wartezeiger&) = delete;
};

QString alsText(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

} // namespace

Tftextfaden::Tftextfaden(QWidget* parent) : QMainWindow(parent)
{
    ressourcenLaden();
    setupUi(this);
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
    connect(sboeffnen, &QToolButton::clicked, this, befehl(&Tftextfaden::sboeffnenClick));
    connect(sbSpeichern, &QToolButton::clicked, this, befehl(&Tftextfaden::sbSpeichernClick));
    connect(sbtextlaenge, &QToolButton::clicked, this, befehl(&Tftextfaden::sbtextlaengeClick));
    connect(sbersten5Zeichen, &QToolButton::clicked, this, befehl(&Tftextfaden::sbersten5ZeichenClick));
    connect(sbletzten10Zeichen, &QToolButton::clicked, this, befehl(&Tftextfaden::sbletzten10ZeichenClick));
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
    QString meldung;
    try {
        (this->*handler)();
        return;
    } catch (const textmodell::Angehalten&) {
        return; // stopped by the user, nothing changed
    } catch (const std::bad_alloc&) {
        meldung = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        meldung = QString::fromUtf8(e.what());
    } catch (...) {
        meldung = QStringLiteral("Unknown error");
    }
    // Shown once the exception is gone, so whatever it held is freed.
    fehlerberichtZeigen(this, meldung);
}

QString Tftextfaden::dateiWaehlen(QFileDialog*& dialog, bool speichern, const QString& titel, QString& letzterName)
{
    if (!dialog) {
        dialog = new QFileDialog(this, titel);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        // Opening takes any name, and a missing file ends in the open error;
        // saving replaces a file without asking.
        dialog->setFileMode(QFileDialog::AnyFile);
        if (speichern) {
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            dialog->setOption(QFileDialog::DontConfirmOverwrite);
        }
        // A name typed faster than the folder is read leaves the name
        // completer waiting for it; once read, its list would pop up over
        // the main window, the dialog long closed, and take the keys.
        connect(dialog, &QDialog::finished, dialog, [dialog] {
            for (QCompleter* ergaenzung : dialog->findChildren<QCompleter*>()) {
                ergaenzung->setCompletionPrefix(QString());
                ergaenzung->popup()->hide();
            }
        });
    }
    if (!letzterName.isEmpty())
        dialog->selectFile(letzterName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    letzterName = dialog->selectedFiles().constFirst();
    return letzterName;
}

// --- Datei ------------------------------------------------------------------

void Tftextfaden::menOeffnenClick()
{
    const QString pfad = dateiWaehlen(OpenDialog1, false, QStringLiteral("Open existing file"), letzterOeffnenName_);
    if (!pfad.isEmpty())
        oeffnen(pfad);
}

void Tftextfaden::oeffnen(const QString& pfad)
{
    Wartezeiger warten;
    liste_->setzen(imHintergrund(menOeffnen, [&](textmodell::Fortschritt* f) { return textdatei::laden(pfad, f); }));
    speicher_.fuellen(liste_->zeilen());
}

void Tftextfaden::menSpeichernClick()
{
    const QString pfad = dateiWaehlen(SaveDialog1, true, QStringLiteral("Save file as"), letzterSpeichernName_);
    if (!pfad.isEmpty())
        speichern(pfad);
}

void Tftextfaden::speichern(const QString& pfad)
{
    Wartezeiger warten;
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

void Tftextfaden::mentextlaenge_gesamtClick()
{
    Wartezeiger warten;
    etextlaenge_gesamt->setText(alsText(imHintergrund(
        mentextlaenge_gesamt, [&](textmodell::Fortschritt* f) { return textmodell::textlaengeGesamt(speicher_, f); })));
}

void Tftextfaden::menvokalmenge_gesamtClick()
{
    Wartezeiger warten;
    evokalmenge_gesamt->setText(alsText(imHintergrund(
        menvokalmenge_gesamt, [&](textmodell::Fortschritt* f) { return textmodell::vokalmengeGesamt(speicher_, f); })));
}

void Tftextfaden::menwortmenge_gesamtClick()
{
    Wartezeiger warten;
    ewortmenge_gesamt->setText(alsText(imHintergrund(
        menwortmenge_gesamt, [&](textmodell::Fortschritt* f) { return textmodell::wortmengeGesamt(speicher_, f); })));
}

// --- Bearbeiten: transformations --------------------------------------------

void Tftextfaden::menGrossbuchstabenClick()
{
    Wartezeiger warten;
    speicher_.ersetzen(imHintergrund(
        menGrossbuchstaben, [&](textmodell::Fortschritt* f) { return textmodell::inGrossbuchstaben(speicher_, f); }));
    liste_->setzen(speicher_.alsListe());
}

void Tftextfaden::menasciiClick()
{
    Wartezeiger warten;
    speicher_.ersetzen(
        imHintergrund(menascii, [&](textmodell::Fortschritt* f) { return textmodell::alsCodes(speicher_, f); }));
    liste_->setzen(speicher_.alsListe());
}

// --- Hilfe ------------------------------------------------------------------

void Tftextfaden::menHilfeClick()
{
    if (fhilfe)
        fhilfe->exec();
}

// --- Tool bar: each button is a click on its menu item ----------------------

void Tftextfaden::sboeffnenClick() { menOeffnen->trigger(); }
void Tftextfaden::sbSpeichernClick() { menSpeichern->trigger(); }
void Tftextfaden::sbtextlaengeClick() { menTextlaenge1Zeile->trigger(); }
void Tftextfaden::sbersten5ZeichenClick() { menerste5Zeichen->trigger(); }
void Tftextfaden::sbletzten10ZeichenClick() { men10Zeichen->trigger(); }
