// SPDX-License-Identifier: GPL-3.0-or-later
// The help window: its layout, and that "Hilfe" makes it on first use and
// then shows the same window modally each time.

#include "modal.h"
#include "programm.h"

#include "uhilfe.h"
#include "utextfaden.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Drives the help window through the main window's menu action and checks what the global fhilfe
// points to before and after. Every test function and data row gets a fresh main window from
// init(), and cleanup() destroys it. Because aufbau() demands a null fhilfe in both of its rows,
// no help window may survive from one row to the next. Within one row the opposite holds: closing
// only hides the window, so pointers taken while it was shown can still be compared and read
// afterwards.
class TstUhilfe : public QObject {
    Q_OBJECT

    std::unique_ptr<Tftextfaden> fenster;

    // "Hilfe", closed with its button as soon as it shows; the window shown.
    QDialog* hilfeZeigenUndSchliessen()
    {
        QDialog* gesehen = nullptr;
        // The handler has to be set up before the trigger, since a modal dialog keeps trigger()
        // from returning until something closes it.
        beiModal<QDialog>([&](QDialog* d) {
            gesehen = d;
            d->findChild<QPushButton*>("BitBtn1")->click();
        });
        fenster->findChild<QAction*>("menHilfe")->trigger();
        return gesehen;
    }

private slots:
    void init() { QVERIFY(fensterStarten(fenster)); }
    void cleanup() { fenster.reset(); }

    void aufbau_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("lage");
        QTest::addColumn<QString>("text");
        QTest::newRow("Memo1") << "Memo1" << QRect(23, 18, 267, 118)
                               << "Alle Funktionen dieses Programms sind \nselbsterklärend.";
        QTest::newRow("BitBtn1") << "BitBtn1" << QRect(181, 153, 106, 44) << "&Close";
    }
    void aufbau()
    {
        QFETCH(QString, name);
        QFETCH(QRect, lage);
        QFETCH(QString, text);
        QCOMPARE(fhilfe, nullptr); // not made before it is asked for
        QDialog* hilfe = hilfeZeigenUndSchliessen();
        QVERIFY(hilfe);
        QCOMPARE(hilfe, fhilfe);
        QVERIFY(hilfe->isHidden());
        auto* w = hilfe->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), lage);
        // QApplication::font(w) is the default for the widget's class, so this fails if the
        // control is given a font of its own.
        QCOMPARE(w->font(), QApplication::font(w));
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            QCOMPARE(m->toPlainText(), text);
            // The memo must stay editable: modalUndWiederverwendet() types into it.
            QVERIFY(!m->isReadOnly());
        } else {
            QCOMPARE(qobject_cast<QPushButton*>(w)->text(), text);
        }
        QCOMPARE(hilfe->windowTitle(), QStringLiteral("Hilfe"));
        QCOMPARE(hilfe->size(), QSize(315, 229));
        QCOMPARE(hilfe->pos(), QPoint(554, 356));
    }

    void modalUndWiederverwendet()
    {
        auto* e5Z = fenster->findChild<QLineEdit*>("e5Z");
        auto* knopf5 = fenster->findChild<QToolButton*>("sbersten5Zeichen");
        auto* menHilfe = fenster->findChild<QAction*>("menHilfe");
        const QString text = QStringLiteral("Alle Funktionen dieses Programms sind \nselbsterklärend.");

        // The same click reaches the button while no help is shown.
        const QPoint mitte = knopf5->mapTo(fenster.get(), knopf5->rect().center());
        // Sent to the window in its own coordinates, not to the button, so that modal blocking can
        // apply to the later click. This first one proves that the position hits the button.
        QTest::mouseClick(fenster->windowHandle(), Qt::LeftButton, {}, mitte);
        // With no text loaded the command writes an empty string. The "-" set next is therefore a
        // marker that any further click getting through would wipe out.
        QCOMPARE(e5Z->text(), QString());
        e5Z->setText(QStringLiteral("-"));

        QWidget* gesehen[2] = {};
        QString memoText[2];
        bool hauptfensterGesperrt = false;
        bool modal[2] = {};
        for (int mal = 0; mal < 2; ++mal) {
            beiModal<QDialog>([&, mal](QDialog* d) {
                gesehen[mal] = d;
                auto* memo = d->findChild<QPlainTextEdit*>("Memo1");
                memoText[mal] = memo->toPlainText();
                // Modal for the whole program, a window of its own.
                modal[mal] = d->isModal() && d->windowModality() == Qt::ApplicationModal && !d->parentWidget();
                if (mal == 0) {
                    // The main window takes no input meanwhile: a click that
                    // comes through the window system, as a user's does.
                    QTest::mouseClick(fenster->windowHandle(), Qt::LeftButton, {}, mitte);
                    // Read while the help window is still open, as the block ends when it closes.
                    hauptfensterGesperrt = e5Z->text() == QLatin1String("-");
                    // Typing goes in at the cursor, so it is moved to the end for the second round
                    // to find the old text plus " Ja.".
                    memo->moveCursor(QTextCursor::End);
                    QTest::keyClicks(memo, QStringLiteral(" Ja."));
                }
                QTest::mouseClick(d->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
            });
            menHilfe->trigger();
            QVERIFY(fhilfe && fhilfe->isHidden());
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
        }
        QCOMPARE(gesehen[0], fhilfe);
        QCOMPARE(gesehen[1], fhilfe);
        QVERIFY(modal[0] && modal[1]);
        QVERIFY(hauptfensterGesperrt);
        QCOMPARE(memoText[0], text);
        QCOMPARE(memoText[1], text + " Ja.");
        // Still the marker after both rounds: the blocked click was dropped, not delivered once
        // the help window had closed.
        QCOMPARE(e5Z->text(), QStringLiteral("-"));
    }

    void schliessfeldBeendetAuch()
    {
        QDialog* gesehen = nullptr;
        beiModal<QDialog>([&](QDialog* d) {
            gesehen = d;
            d->close();
        });
        fenster->findChild<QAction*>("menHilfe")->trigger();
        QVERIFY(gesehen);
        QCOMPARE(fhilfe, gesehen); // hidden, not destroyed
        QVERIFY(fhilfe->isHidden());
        // Opening it again after the close box must bring back the same object.
        QCOMPARE(hilfeZeigenUndSchliessen(), gesehen);
    }
};

QTEST_MAIN(TstUhilfe)
#include "tst_uhilfe.moc"
