// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives modal windows from a window test. A modal window runs its own event
// loop inside the command that opened it, so the test acts on it from a
// timer: modalBeobachten() is the one such timer, and both ways of answering
// build on it.
//   beiModal<T>   acts once on the next modal window of type T;
//   Regie         answers the modal windows of one command in the order the
//                 test expects them, and fails on any other.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

// Every `takt` ms hands the visible modal window, if there is one, to `tun`,
// until `tun` returns true or `frist` ms have passed (never, when negative);
// then the timer deletes itself. Deleting the timer stops it sooner.
inline QPointer<QTimer> modalBeobachten(std::function<bool(QWidget*)> tun, int frist = 5000, int takt = 5)
{
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer ende = frist < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(frist);
    QObject::connect(timer, &QTimer::timeout, [timer, tun = std::move(tun), ende] {
        QWidget* w = QApplication::activeModalWidget();
        const bool fertig = w && w->isVisible() && tun(w);
        if (fertig || ende.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(takt);
    return timer;
}

// Calls `tun` with the next modal widget of type T, once it is shown. Gives
// up after a few seconds (the command under test then returns by itself or
// the test times out, and the check after it fails).
template <class T>
void beiModal(std::function<void(T*)> tun)
{
    modalBeobachten([tun = std::move(tun)](QWidget* w) {
        T* t = qobject_cast<T*>(w);
        if (!t)
            return false;
        tun(t);
        return true;
    });
}

// Types `pfad` into the file dialog's name field and confirms it, as the user
// does: the file offered from last time is no longer selected (Qt deselects
// it only while the name field has the focus, which it may not have yet).
inline void namenEingeben(QFileDialog* d, const QString& pfad)
{
    for (auto* ansicht : d->findChildren<QAbstractItemView*>())
        if (ansicht->selectionModel())
            ansicht->selectionModel()->clearSelection();
    d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(pfad);
    static_cast<QDialog*>(d)->accept(); // QFileDialog's own accept checks the name
}

// Fills the file name into the next file dialog and confirms it; an empty
// name cancels the dialog.
inline void dateiDialog(const QString& pfad, QFileDialog** gesehen = nullptr)
{
    beiModal<QFileDialog>([pfad, gesehen](QFileDialog* d) {
        if (gesehen)
            *gesehen = d;
        if (pfad.isEmpty()) {
            d->reject();
            return;
        }
        namenEingeben(d, pfad);
    });
}

// Answers the modal windows of one command in the order a test expects them:
// file dialogs, the general error report and the help window. A modal window
// that nobody expected is noted and closed (never by Abort), so a wrong
// report or a stray dialog fails the test instead of hanging it.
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
        QPointer<QTimer> timer = modalBeobachten(
            [this](QWidget* w) {
                schauen(w);
                return false;
            },
            -1, 1);
        befehl();
        delete timer.data();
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

    void schauen(QWidget* w)
    {
        // A command that runs long (on a slow or busy machine) shows its
        // progress window; it goes by itself.
        if (qobject_cast<QProgressDialog*>(w))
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
            // The help window, Tfhilfe, by name: this header serves tests
            // that do not know the window classes.
            if (!w->inherits("Tfhilfe"))
                return unerwartet(w);
            offen_.pop_front();
            if (s.antwort == Antwort::Escape)
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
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
