// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Answers the modal windows of one command in the order a test expects them:
// file dialogs, the general error report and the help window. A modal window
// that nobody expected is noted and closed (never by Abort), so a wrong
// report or a stray dialog fails the test instead of hanging it.

#include "modal.h"
#include "uhilfe.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

class Regie {
public:
    enum class Antwort { Ok, Escape, Schliessen };

    // The next file dialog: an open or a save dialog, confirmed with this
    // path, or cancelled when the path is empty.
    void dateiDialog(bool speichern, const QString& pfad) { offen_.push_back({Art::Datei, speichern, pfad, {}}); }
    // The next error report, answered so.
    void bericht(Antwort antwort) { offen_.push_back({Art::Bericht, false, {}, antwort}); }
    // The help window, closed by its button (Ok) or by Escape.
    void hilfe(Antwort antwort) { offen_.push_back({Art::Hilfe, false, {}, antwort}); }

    // Runs the command while a timer answers the modal windows. Returns what
    // went differently from what was expected; empty when nothing did.
    QStringList ausfuehren(const std::function<void()>& befehl)
    {
        probleme_.clear();
        berichte_.clear();
        QTimer timer;
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { schauen(); });
        timer.start();
        befehl();
        timer.stop();
        for (const Schritt& s : offen_)
            probleme_ << QStringLiteral("expected %1 never appeared").arg(name(s.art));
        offen_.clear();
        if (QApplication::activeModalWidget())
            probleme_ << QStringLiteral("a modal window is still open after the command");
        return probleme_;
    }

    // The texts of the error reports of the last command.
    const QStringList& berichte() const { return berichte_; }
    const QString& berichtTitel() const { return titel_; }

private:
    enum class Art { Datei, Bericht, Hilfe };
    struct Schritt {
        Art art;
        bool speichern;
        QString pfad;
        Antwort antwort;
    };

    static QString name(Art a)
    {
        switch (a) {
        case Art::Datei:
            return QStringLiteral("file dialog");
        case Art::Bericht:
            return QStringLiteral("error report");
        case Art::Hilfe:
            return QStringLiteral("help window");
        }
        return {};
    }

    void schauen()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (offen_.empty()) {
            unerwartet(w);
            return;
        }
        const Schritt s = offen_.front();
        switch (s.art) {
        case Art::Datei: {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d)
                return unerwartet(w);
            offen_.pop_front();
            if (d->acceptMode() != (s.speichern ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen))
                probleme_ << QStringLiteral("the wrong file dialog: ") + d->windowTitle();
            if (s.pfad.isEmpty()) {
                d->reject();
                return;
            }
            namenEingeben(d, s.pfad);
            return;
        }
        case Art::Bericht: {
            auto* b = qobject_cast<QMessageBox*>(w);
            if (!b)
                return unerwartet(w);
            offen_.pop_front();
            berichte_ << b->text();
            titel_ = b->windowTitle();
            if (QApplication::overrideCursor())
                probleme_ << QStringLiteral("a wait cursor over the error report");
            antworten(b, s.antwort);
            return;
        }
        case Art::Hilfe: {
            auto* h = qobject_cast<Tfhilfe*>(w);
            if (!h)
                return unerwartet(w);
            offen_.pop_front();
            if (s.antwort == Antwort::Escape)
                QTest::keyClick(h, Qt::Key_Escape);
            else
                h->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
            return;
        }
        }
    }

    static void antworten(QMessageBox* b, Antwort a)
    {
        switch (a) {
        case Antwort::Ok:
            b->button(QMessageBox::Ok)->click();
            break;
        case Antwort::Escape:
            QTest::keyClick(b, Qt::Key_Escape);
            break;
        case Antwort::Schliessen:
            b->close();
            break;
        }
    }

    void unerwartet(QWidget* w)
    {
        QString was = QString::fromLatin1(w->metaObject()->className());
        if (auto* b = qobject_cast<QMessageBox*>(w)) {
            was += QStringLiteral(" \"") + b->text() + QLatin1Char('"');
            if (QAbstractButton* ok = b->button(QMessageBox::Ok))
                ok->click();
            else
                b->close();
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            d->reject();
        } else {
            w->close();
        }
        probleme_ << QStringLiteral("unexpected modal window: ") + was;
    }

    std::deque<Schritt> offen_;
    QStringList probleme_;
    QStringList berichte_;
    QString titel_;
};
