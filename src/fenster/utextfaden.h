// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tftextfaden, the main window, and the line store.
//
// How the window is built: every control, its name, position, size, font,
// text and tab order come from the stored layout (utextfaden.ui).
// The window inherits the generated class privately, so each control is a
// plain member under its own name (lbdatei, etextlaenge, menOeffnen, ...).
// The constructor connects each action and button to its handler, one line
// each; a tool button triggers its menu item. Every command runs through
// befehl(): an exception that leaves a handler ends the command there and
// becomes the general error report, so the handlers themselves neither
// catch nor return a status. The handlers are thin: they call the core
// (textdatei, textmodell) and write the result fields or the list. The
// passes over the whole text run on a worker (imHintergrund(), see
// hintergrund.h), with the wait cursor, and a progress window and
// "Abbrechen" when they take long; a stopped command changes nothing.
//
// Data flow: opening loads the file's lines into the list's model, then
// fills the store from the list; the analyses read the store; the
// transformations rewrite the store and write it back to the list; saving
// writes the list.

#include "ui_utextfaden.h"

#include "dateidialog.h"
#include "hintergrund.h"

#include "textmodell/zeilenspeicher.h"

#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <utility>

class Tfhilfe;
class Zeilenmodell;

class Tftextfaden : public QMainWindow, private Ui::Tftextfaden {
    Q_OBJECT

public:
    explicit Tftextfaden(QWidget* parent = nullptr);
    ~Tftextfaden() override;

    // What "Öffnen" and "Speichern unter..." do once a path is chosen (the
    // benchmark runs them without the dialogs). Failures throw.
    void oeffnen(const QString& pfad);
    void speichern(const QString& pfad);

    // The line store, for reading (the tests look at it).
    const textmodell::Zeilenspeicher& zeilenspeicher() const noexcept { return speicher_; }

    // Ends the program as closing its window does, for an ending from
    // outside (see vonaussen.h): at once, or, while a command runs, once it
    // has been stopped as "Abbrechen" stops it.
    void beenden();
    bool befehlLaeuft() const noexcept { return hintergrund_->laeuft(); }
    // Stops the running command and returns once its work has ended.
    void befehlAnhaltenUndAbwarten() noexcept { hintergrund_->anhaltenUndAbwarten(); }

private:
    using Handler = void (Tftextfaden::*)();

    // The slot that runs a command: the handler, and on failure the report.
    auto befehl(Handler handler)
    {
        return [this, handler] { ausfuehren(handler); };
    }
    void ausfuehren(Handler handler) noexcept;

    // What `arbeit` returns when run on a worker as the command of `befehl`
    // (its caption titles the progress window).
    template <class Arbeit>
    auto imHintergrund(const QAction* befehl, Arbeit arbeit)
    {
        std::optional<decltype(arbeit(std::declval<textmodell::Fortschritt*>()))> ergebnis;
        hintergrund_->ausfuehren(befehl->text(), [&](textmodell::Fortschritt& f) { ergebnis.emplace(arbeit(&f)); });
        return std::move(*ergebnis);
    }

    // A whole-text analysis on a worker, its result into `feld`.
    using Gesamtanalyse = std::string (*)(const textmodell::Zeilenspeicher&, textmodell::Fortschritt*);
    void gesamtZeigen(const QAction* befehl, QLineEdit* feld, Gesamtanalyse analyse);
    // A transformation on a worker, its result into the store and the list.
    using Umwandlung = std::shared_ptr<textmodell::Zeilen> (*)(const textmodell::Zeilenspeicher&,
                                                               textmodell::Fortschritt*);
    void umwandeln(const QAction* befehl, Umwandlung umwandlung);

    void menOeffnenClick();
    void menSpeichernClick();
    void menEndeClick();
    void menTextlaenge1ZeileClick();
    void menerste5ZeichenClick();
    void men10ZeichenClick();
    void menVokalmengeClick();
    void menWortmengeClick();
    void mentextlaenge_gesamtClick();
    void menvokalmenge_gesamtClick();
    void menwortmenge_gesamtClick();
    void menGrossbuchstabenClick();
    void menasciiClick();
    void menHilfeClick();

    textmodell::Zeilenspeicher speicher_;
    Zeilenmodell* liste_; // the lines lbdatei shows
    Hintergrundarbeit* hintergrund_;
    bool beenden_ = false; // once the running command has ended
    Dateidialog OpenDialog1{Dateidialog::Art::Oeffnen};
    Dateidialog SaveDialog1{Dateidialog::Art::Speichern};
    // Made on first use, then kept; a window of its own, not a child, as at
    // start-up, and freed with this one at the end.
    std::unique_ptr<Tfhilfe> hilfe_;
};

// The one main window of the program.
extern Tftextfaden* ftextfaden;
