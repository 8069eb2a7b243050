// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixture of the tests of the long commands on a worker: a text of about
// 160 KiB in the test folder, worked in pieces of 4 KiB, and the means to
// slow a command down from outside (a pause each time the work tells its
// progress, so that a small text runs long enough to be watched) and to
// watch it from the window's thread.

#include "dateien.h"
#include "modal.h"
#include "programm.h"

#include "hintergrund.h"
#include "textmodell/parallel.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

// Passes each progress step on, then pauses.
class Langsam : public textmodell::Fortschritt {
public:
    explicit Langsam(textmodell::Fortschritt& innen) : innen_(innen) {}
    bool weiter(std::uint64_t getan, std::uint64_t gesamt) override
    {
        // After telling: each step stays on show for the pause.
        const bool weiter = innen_.weiter(getan, gesamt);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return weiter;
    }
    bool haltVerlangt() const noexcept override { return innen_.haltVerlangt(); }
    void unaufhaltsam() noexcept override { innen_.unaufhaltsam(); }

private:
    textmodell::Fortschritt& innen_;
};

// Slows down every command of `hintergrund` for as long as it lives.
class Bremse {
public:
    explicit Bremse(Hintergrundarbeit* hintergrund) : hintergrund_(hintergrund)
    {
        hintergrund_->huelleSetzen([](textmodell::Fortschritt& f) { return std::make_unique<Langsam>(f); });
    }
    ~Bremse() { hintergrund_->huelleSetzen({}); }
    Bremse(const Bremse&) = delete;
    Bremse& operator=(const Bremse&) = delete;

private:
    Hintergrundarbeit* hintergrund_;
};

// Watches a command from the window's thread with a timer of its own: when
// it starts, when the progress window shows and how it looks, how often it
// fired. Meanwhile it tries input on the main window, before the progress
// window and while it shows, and at last stops the command the way it is
// told ("" lets it run to the end).
class Beobachter : public QObject {
public:
    Beobachter(Tftextfaden& fenster, QString weg) : fenster_(fenster), weg_(std::move(weg))
    {
        hintergrund_ = fenster.findChild<Hintergrundarbeit*>();
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &Beobachter::nachsehen);
        timer_.start(5);
    }

    bool gesehen = false; // the command ran on a worker
    int feuer = 0;        // firings while it ran
    qint64 dialogAb = -1; // ms after the start
    bool zuFrueh = false;
    QString titel, text, knopf;
    bool modal = false;
    int hoechsterWert = 0;
    int stoerungen = 0;
    bool weggegangen = false; // the progress window went while the command ran

private:
    void nachsehen()
    {
        if (!hintergrund_->laeuft())
            return;
        if (!gesehen) {
            uhr_.start();
            gesehen = true;
        }
        const qint64 t = uhr_.elapsed();
        ++feuer;
        auto* d = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (d && d->isVisible()) {
            if (dialogAb < 0) {
                dialogAb = t;
                zuFrueh = hintergrund_->laufzeitMs() < Hintergrundarbeit::VERZOEGERUNG_MS;
                titel = d->windowTitle();
                text = d->labelText();
                const auto knoepfe = d->findChildren<QPushButton*>();
                knopf =
                    knoepfe.size() == 1 ? knoepfe.front()->text() : QStringLiteral("%1 buttons").arg(knoepfe.size());
                modal = d->isModal() || d->windowModality() != Qt::NonModal;
            }
            hoechsterWert = std::max(hoechsterWert, d->value());
        } else if (dialogAb >= 0) {
            weggegangen = true;
        }
        if ((t >= 100 && stoerungen == 0) || (dialogAb >= 0 && t - dialogAb >= 50 && stoerungen == 1))
            stoeren();
        if (d && dialogAb >= 0 && t - dialogAb >= 100 && !angehalten_ && !weg_.isEmpty()) {
            angehalten_ = true;
            if (weg_ == "Abbrechen")
                QTest::mouseClick(d->findChild<QPushButton*>(), Qt::LeftButton);
            else if (weg_ == "Escape")
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->close();
        }
    }

    // What would run a command or change a field, if it came through.
    void stoeren()
    {
        ++stoerungen;
        QTest::mouseClick(fenster_.findChild<QToolButton*>("sbtextlaenge"), Qt::LeftButton);
        auto* feld = fenster_.findChild<QLineEdit*>("ewortmenge");
        QTest::keyClicks(feld, "x");
        QTest::keyClick(&fenster_, Qt::Key_D, Qt::AltModifier);
    }

    Tftextfaden& fenster_;
    QString weg_;
    Hintergrundarbeit* hintergrund_;
    QTimer timer_;
    QElapsedTimer uhr_;
    bool angehalten_ = false;
};

class Hintergrundtest : public Fenstertest {
    Q_OBJECT

protected:
    QByteArray text;

    Hintergrundarbeit* hintergrund() { return fenster->findChild<Hintergrundarbeit*>(); }

    // Runs a menu command; a file dialog on the way is given `datei`.
    void ausfuehren(const char* befehl, const QString& datei = {})
    {
        if (!datei.isEmpty())
            dateiDialog(datei);
        aktion(befehl)->trigger();
    }

    // Protected, so Qt Test runs them around the tests, not as tests.
protected slots:
    void initTestCase()
    {
        // About 160 KiB: forty pieces, a line longer than a slot, words and
        // vowels to count.
        text = "Hallo Welt\n" + QByteArray(300, 'x') + "\n";
        for (int i = 0; text.size() < 160 * KiB; ++i)
            text += "Zeile " + QByteArray::number(i) + " mit etwas Text, ein paar Vokalen und Leerzeichen\n";
    }
    void init()
    {
        textmodell::parallel::stueckgroesseSetzen(4096);
        QVERIFY(aufbauen());
        QVERIFY(schreiben(pfad("gross.txt"), text));
    }
    void cleanup()
    {
        abbauen();
        textmodell::parallel::stueckgroesseSetzen(0);
    }
};
