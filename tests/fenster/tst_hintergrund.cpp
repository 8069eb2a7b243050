// SPDX-License-Identifier: GPL-3.0-or-later
// The long commands through the real window while they run on a worker:
// the progress window comes after 0.4 s and not before, with its title,
// caption and "Abbrechen"; "Abbrechen", Escape and its close box stop the
// command, the window staying until it has ended, and leave list, store,
// fields and files as they were; the main window takes no input meanwhile;
// a timer on the window's thread keeps firing. Every kind of input is held back while a command runs. (A save
// that fails while the progress window shows is tst_hintergrund_grenze's:
// a file-size limit stages it.)

#include "hintergrundtest.h"
#include "regeln.h"
#include "zustand.h"

#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts the events of one type that reach an object.
class Zaehler : public QObject {
public:
    explicit Zaehler(QEvent::Type typ) : typ_(typ) {}
    int anzahl = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        anzahl += e->type() == typ_ ? 1 : 0;
        return false;
    }

private:
    QEvent::Type typ_;
};

} // namespace

class TstHintergrund : public Hintergrundtest {
    Q_OBJECT

private slots:
    void anhalten_data()
    {
        QTest::addColumn<QString>("befehl");
        QTest::addColumn<QString>("weg");
        for (const char* befehl :
             {"menOeffnen", "menascii", "menGrossbuchstaben", "menSpeichern", "menwortmenge_gesamt"})
            for (const char* weg : {"Abbrechen", "Escape", "close box", ""})
                QTest::addRow("%s, %s", befehl, *weg ? weg : "to the end") << befehl << weg;
    }
    void anhalten()
    {
        QFETCH(QString, befehl);
        QFETCH(QString, weg);
        const bool oeffnen = befehl == "menOeffnen";
        const bool speichern = befehl == "menSpeichern";

        // A text and a result in every field; for opening, a small other
        // text, which must stay when the big one is stopped.
        const QByteArray klein = "alt\nund klein\n";
        QVERIFY(schreiben(pfad("klein.txt"), klein));
        ausfuehren("menOeffnen", oeffnen ? pfad("klein.txt") : pfad("gross.txt"));
        for (const char* a : {"menTextlaenge1Zeile", "menerste5Zeichen", "men10Zeichen", "menVokalmenge",
                              "menWortmenge", "mentextlaenge_gesamt", "menvokalmenge_gesamt", "menwortmenge_gesamt"})
            aktion(a)->trigger();
        // A click on "Textlänge 1. Zeile" would write this field.
        fenster->findChild<QLineEdit*>("etextlaenge")->setText("unberuehrt");
        QVERIFY(schreiben(pfad("ziel.txt"), ALT));
        const Zustand vorher = zustandVon(*fenster);
        const QStringList dateienVorher = eintraege(ordner->path());

        Beobachter beobachter(*fenster, weg);
        {
            const Bremse bremse(hintergrund());
            ausfuehren(befehl.toLatin1().constData(), oeffnen     ? pfad("gross.txt")
                                                      : speichern ? pfad("ziel.txt")
                                                                  : QString());
        }

        QVERIFY(beobachter.gesehen);
        QVERIFY2(!beobachter.zuFrueh, qPrintable(QString::number(beobachter.dialogAb)));
        QVERIFY(beobachter.dialogAb >= 0);
        QCOMPARE(beobachter.titel, QStringLiteral("ptextfaden"));
        QCOMPARE(beobachter.text, aktion(befehl.toLatin1().constData())->text());
        QCOMPARE(beobachter.knopf, QStringLiteral("Abbrechen"));
        QVERIFY(beobachter.modal);
        // It stayed until the command had ended, a stop included.
        QVERIFY(!beobachter.weggegangen);
        QCOMPARE(beobachter.stoerungen, 2);
        // The window's thread went on handling events meanwhile (how long it
        // may go without is the bench's measure, stall_max_ms).
        QVERIFY(beobachter.feuer >= 20);
        // The progress window has gone, and nothing else is left open.
        QVERIFY(fenster->findChildren<QProgressDialog*>().isEmpty());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(QApplication::activePopupWidget(), nullptr); // Alt+D opened no menu

        Zustand nachher = zustandVon(*fenster);
        if (!weg.isEmpty()) {
            QVERIFY2(nachher == vorher, qPrintable(unterschied(nachher, vorher)));
            QCOMPARE(lesen(pfad("ziel.txt")), ALT);
            QCOMPARE(eintraege(ordner->path()), dateienVorher);
            QVERIFY(beobachter.hoechsterWert < 100);
            return;
        }
        // Run to the end: the command's result, and the input tried meanwhile
        // changed nothing.
        QCOMPARE(beobachter.hoechsterWert, 100);
        const regeln::Text zeilen = regeln::zerlegen(text.toStdString());
        regeln::Text inhalte;
        for (const std::string& z : zeilen)
            inhalte.push_back(regeln::kappen(z));
        QStringList felder = vorher.felder;
        if (befehl == "menwortmenge_gesamt")
            felder[7] = QString::fromStdString(regeln::ergebnisse(inhalte).woerterGesamt);
        QCOMPARE(nachher.felder, felder);
        if (oeffnen) {
            QCOMPARE(nachher.liste, zeilen);
            QCOMPARE(nachher.speicher, inhalte);
        } else if (befehl == "menascii") {
            QCOMPARE(nachher.speicher, regeln::ascii(inhalte));
            QCOMPARE(nachher.liste, nachher.speicher);
        } else if (befehl == "menGrossbuchstaben") {
            QCOMPARE(nachher.speicher, regeln::gross(inhalte));
        } else if (speichern) {
            QCOMPARE(lesen(pfad("ziel.txt")), QByteArray(text).replace("\n", "\r\n"));
            QCOMPARE(eintraege(ordner->path()), dateienVorher);
        }
        if (!speichern)
            QCOMPARE(lesen(pfad("ziel.txt")), ALT);
    }

    // A popup still open when a command starts (the file dialog's
    // completion list, for one) closes when the progress window comes.
    void offenesPopup()
    {
        ausfuehren("menOeffnen", pfad("gross.txt"));
        auto* menue = fenster->findChild<QMenu*>("menDatei");
        QVERIFY(menue);
        QTimer::singleShot(0, this, [&] { aktion("menascii")->trigger(); });
        menue->popup(fenster->mapToGlobal(QPoint(10, 10)));
        const Bremse bremse(hintergrund());
        Beobachter beobachter(*fenster, "Abbrechen");
        QTRY_VERIFY_WITH_TIMEOUT(beobachter.gesehen && !hintergrund()->laeuft(), 20000);
        QVERIFY(beobachter.dialogAb >= 0);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }

    // Whatever kind of input comes to the main window while a command runs
    // is held back; the same event without a command gets through.
    void eingabeZurueckgehalten_data()
    {
        QTest::addColumn<QString>("art");
        QStringList arten{"mouse press",       "double click", "mouse move",   "wheel", "key press",
                          "shortcut override", "input method", "context menu", "touch", "drag enter"};
#if QT_CONFIG(tabletevent)
        arten << "tablet"; // the Windows build's Qt has no tablet events
#endif
        for (const QString& art : arten)
            QTest::newRow(qPrintable(art)) << art;
    }
    void eingabeZurueckgehalten()
    {
        QFETCH(QString, art);
        auto* feld = fenster->findChild<QLineEdit*>("ewortmenge");
        feld->setAttribute(Qt::WA_AcceptTouchEvents);
        const QPointF ort(5, 5), global = feld->mapToGlobal(ort);
        static QPointingDevice* const finger = QTest::createTouchDevice();
        QMimeData text;
        text.setText("x");
        // A fresh event each time, as it comes from the desktop.
        auto ereignis = [&]() -> std::unique_ptr<QEvent> {
            using M = QMouseEvent;
            if (art == "mouse press")
                return std::make_unique<M>(QEvent::MouseButtonPress, ort, global, Qt::LeftButton, Qt::LeftButton,
                                           Qt::NoModifier);
            if (art == "double click")
                return std::make_unique<M>(QEvent::MouseButtonDblClick, ort, global, Qt::LeftButton, Qt::LeftButton,
                                           Qt::NoModifier);
            if (art == "mouse move")
                return std::make_unique<M>(QEvent::MouseMove, ort, global, Qt::NoButton, Qt::LeftButton,
                                           Qt::NoModifier);
            if (art == "wheel")
                return std::make_unique<QWheelEvent>(ort, global, QPoint(), QPoint(0, 120), Qt::NoButton,
                                                     Qt::NoModifier, Qt::NoScrollPhase, false);
            if (art == "key press")
                return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
            if (art == "shortcut override")
                return std::make_unique<QKeyEvent>(QEvent::ShortcutOverride, Qt::Key_X, Qt::NoModifier, "x");
            if (art == "input method") {
                auto e = std::make_unique<QInputMethodEvent>();
                e->setCommitString("x");
                return e;
            }
            if (art == "context menu")
                return std::make_unique<QContextMenuEvent>(QContextMenuEvent::Keyboard, ort.toPoint());
            if (art == "touch")
                return std::make_unique<QTouchEvent>(
                    QEvent::TouchBegin, finger, Qt::NoModifier,
                    QList<QEventPoint>{QEventPoint(1, QEventPoint::Pressed, ort, global)});
#if QT_CONFIG(tabletevent)
            if (art == "tablet")
                return std::make_unique<QTabletEvent>(QEvent::TabletPress, QPointingDevice::primaryPointingDevice(),
                                                      ort, global, 0.5, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, Qt::NoModifier,
                                                      Qt::LeftButton, Qt::LeftButton);
#endif
            return std::make_unique<QDragEnterEvent>(ort.toPoint(), Qt::CopyAction, &text, Qt::LeftButton,
                                                     Qt::NoModifier);
        };
        const std::unique_ptr<QEvent> muster = ereignis();
        Zaehler zaehler(muster->type());
        feld->installEventFilter(&zaehler);

        QApplication::sendEvent(feld, ereignis().get());
        QCOMPARE(zaehler.anzahl, 1);

        // A command that runs until the event has been sent.
        feld->setText("vorher");
        std::atomic<bool> gesendet{false};
        int durchgekommen = -1;
        QTimer::singleShot(20, this, [&] {
            QApplication::sendEvent(feld, ereignis().get());
            durchgekommen = zaehler.anzahl - 1;
            gesendet = true;
        });
        hintergrund()->ausfuehren("Test", [&](textmodell::Fortschritt&) {
            while (!gesendet)
                std::this_thread::sleep_for(1ms);
        });
        QCOMPARE(durchgekommen, 0);
        QCOMPARE(feld->text(), QStringLiteral("vorher"));
    }

    // A short command never shows the progress window, not even for a
    // moment.
    void kurzOhneFortschritt()
    {
        bool gezeigt = false;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { gezeigt |= !fenster->findChildren<QProgressDialog*>().isEmpty(); });
        timer.start(1);
        const QByteArray klein = text.left(4000);
        QVERIFY(schreiben(pfad("klein.txt"), klein));
        // Only a command that did take 0.4 s may have shown it: a loaded
        // machine (or Wine's syncs) can make even a small save that slow.
        QElapsedTimer uhr;
        const auto pruefen = [&](const char* befehl) {
            const bool langsam = uhr.elapsed() >= Hintergrundarbeit::VERZOEGERUNG_MS;
            QVERIFY2(!gezeigt || langsam, befehl);
            gezeigt = false;
        };
        uhr.start();
        ausfuehren("menOeffnen", pfad("klein.txt"));
        pruefen("menOeffnen");
        for (const char* a : {"menascii", "menGrossbuchstaben", "mentextlaenge_gesamt"}) {
            uhr.start();
            aktion(a)->trigger();
            pruefen(a);
        }
        uhr.start();
        ausfuehren("menSpeichern", pfad("ziel.txt"));
        pruefen("menSpeichern");
        QCOMPARE(fenster->zeilenspeicher().ZEILENZAHL(), regeln::zerlegen(klein.toStdString()).size());
    }
};

QTEST_MAIN(TstHintergrund)
#include "tst_hintergrund.moc"
