// SPDX-License-Identifier: GPL-3.0-or-later
// The main window through its real controls: layout, every command from
// menu and tool bar, the file dialogs and the general error report.

#include "dateien.h"
#include "modal.h"
#include "programm.h"

#include "fehlerbericht.h"
#include "uhilfe.h"
#include "utextfaden.h"
#include "zeilenliste.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <utility>

namespace {

QString feldText(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        return m->toPlainText();
    return {};
}

} // namespace

class TstUtextfaden : public Fenstertest {
    Q_OBJECT

    template <class T = QWidget>
    T* teil(const char* name)
    {
        T* t = fenster->findChild<T*>(QLatin1String(name));
        if (!t)
            qFatal("no control %s", name);
        return t;
    }
    Zeilenmodell* liste() { return qobject_cast<Zeilenmodell*>(teil<QAbstractItemView>("lbdatei")->model()); }
    QStringList listenzeilen()
    {
        QStringList z;
        for (int i = 0; i < liste()->rowCount(); ++i)
            z << liste()->index(i).data().toString();
        return z;
    }

    // Opens a file through the menu item and the real open dialog.
    void oeffnen(const QString& datei)
    {
        dateiDialog(datei);
        aktion("menOeffnen")->trigger();
    }
    // Each time a file of its own: on Windows a text on disk maps its file,
    // which cannot be cut short while it is shown.
    void oeffnenMit(const QByteArray& bytes)
    {
        QString datei = pfad("eingabe.txt");
        for (int n = 2; QFile::exists(datei); ++n)
            datei = pfad(QStringLiteral("eingabe-%1.txt").arg(n));
        QVERIFY(schreiben(datei, bytes));
        oeffnen(datei);
    }
    void speichern(const QString& datei)
    {
        dateiDialog(datei);
        aktion("menSpeichern")->trigger();
    }
    // Runs the command and cancels its file dialog: the dialog, and the
    // name it offered.
    std::pair<QFileDialog*, QString> angebot(const char* befehl)
    {
        QFileDialog* dialog = nullptr;
        QString name;
        beiModal<QFileDialog>([&](QFileDialog* d) {
            dialog = d;
            name = d->selectedFiles().value(0);
            d->reject();
        });
        aktion(befehl)->trigger();
        return {dialog, name};
    }

private slots:
    void steuerelemente_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("lage");  // in the client area; tool buttons in the tool bar
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixel");   // Arial of this pixel size; 0: the window's default font
        QTest::addColumn<QString>("zugang"); // accessible name

        auto zeile = [](const char* n, QRect r, const QString& t, int px, const QString& z = {}) {
            QTest::newRow(n) << QString::fromLatin1(n) << r << t << px << z;
        };
        zeile("Label1", {40, 64, 269, 24}, "Bearbeiten von ASCII-Texten", 21);
        zeile("lbdatei", {35, 95, 613, 144}, "", 0, "Textzeilen");
        zeile("BitBtn1", {529, 464, 119, 42}, "&Close", 0);
        zeile("etextlaenge", {224, 288, 112, 30}, "0", 19, "Textlänge 1. Zeile");
        zeile("Label2", {40, 296, 154, 22}, "Textlänge 1. Zeile:", 19);
        zeile("e5Z", {224, 320, 112, 30}, "-", 19, "erste 5 Zeichen");
        zeile("Label3", {40, 328, 137, 22}, "erste 5 Zeichen:", 19);
        zeile("e10Z", {224, 351, 113, 30}, "-", 19, "letzten 10 Zeichen");
        zeile("Label4", {40, 360, 160, 22}, "letzten 10 Zeichen:", 19);
        zeile("Label5", {37, 250, 288, 22}, "Informationen zur ersten Textzeile:", 19);
        zeile("ToolBar1", {0, 0, 682, 30}, "", 0);
        zeile("eVokal", {224, 384, 113, 30}, "0", 19, "Vokalmenge");
        zeile("Label6", {40, 392, 110, 22}, "Vokalmenge:", 19);
        zeile("ewortmenge", {224, 418, 111, 30}, "0", 19, "Wortmenge");
        zeile("Label7", {40, 426, 105, 22}, "Wortmenge:", 19);
        zeile("Label8", {392, 250, 201, 22}, "Informationen zum Text:", 19);
        zeile("Label9", {392, 296, 86, 22}, "Textlänge:", 19);
        zeile("Label10", {393, 328, 110, 22}, "Vokalmenge:", 19);
        zeile("Label11", {394, 360, 105, 22}, "Wortmenge:", 19);
        zeile("etextlaenge_gesamt", {528, 288, 120, 30}, "0", 19, "Textlänge");
        zeile("evokalmenge_gesamt", {528, 320, 120, 30}, "0", 19, "Vokalmenge");
        zeile("ewortmenge_gesamt", {528, 352, 120, 30}, "0", 19, "Wortmenge");
        zeile("Label14", {395, 396, 202, 18}, "Weitere Funktionen im Menü:", 16);
        zeile("Memo1", {394, 418, 254, 38}, "Umwandeln in Großbuchstaben\nUmwandeln in ASCII-Code", 0,
              "Weitere Funktionen im Menü");
        zeile("sboeffnen", {1, 2, 27, 22}, "", 0);
        zeile("sbSpeichern", {28, 2, 26, 22}, "", 0);
        zeile("sbtextlaenge", {54, 2, 28, 22}, "", 0);
        zeile("sbersten5Zeichen", {82, 2, 31, 22}, "5", 0);
        zeile("sbletzten10Zeichen", {113, 2, 29, 22}, "10", 0);
        // clang-format on
    }
    void steuerelemente()
    {
        QFETCH(QString, name);
        QFETCH(QRect, lage);
        QFETCH(QString, text);
        QFETCH(int, pixel);
        QFETCH(QString, zugang);

        QWidget* w = teil(name.toLatin1().constData());
        QVERIFY(w->isVisible());
        const bool werkzeug = qobject_cast<QToolButton*>(w) != nullptr;
        QCOMPARE(w->parentWidget(), werkzeug ? teil("ToolBar1") : fenster->centralWidget());
        // A label or button is wider only where its text needs it (Arial at
        // 16 px needs 209 px for Label14's).
        QCOMPARE(w->pos(), lage.topLeft());
        QCOMPARE(w->height(), lage.height());
        if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w))
            QCOMPARE(w->width(), std::max(lage.width(), w->sizeHint().width()));
        else
            QCOMPARE(w->width(), lage.width());
        QCOMPARE(feldText(w), text);
        if (pixel) {
            QCOMPARE(w->font().family(), QStringLiteral("Arial"));
            QCOMPARE(w->font().pixelSize(), pixel);
        } else {
            QCOMPARE(w->font(), QApplication::font(w));
        }
        const QColor farbe = w->palette().color(w->foregroundRole());
        if (name == QLatin1String("Label1"))
            QCOMPARE(farbe, QColor(Qt::blue));
        else
            QVERIFY(farbe != QColor(Qt::blue));
        if (!zugang.isEmpty())
            QCOMPARE(w->accessibleName(), zugang);
    }

    // Every label and button shows its whole text under this platform's
    // font engine (scripts/windows runs this with Windows' own, GDI).
    void beschriftungenPassen()
    {
        fenster->show();
        QVERIFY(QTest::qWaitForWindowExposed(fenster.get()));
        const Tfhilfe hilfe; // as "Hilfe" makes it
        int geprueft = 0;
        for (QWidget* w : fenster->findChildren<QWidget*>() + hilfe.findChildren<QWidget*>()) {
            const auto* knopf = qobject_cast<QAbstractButton*>(w);
            if ((!qobject_cast<QLabel*>(w) && !knopf) || !w->isVisibleTo(w->window()))
                continue;
            QString text = feldText(w);
            text.remove(QLatin1Char('&'));
            int breite = w->fontMetrics().horizontalAdvance(text);
            if (knopf && !knopf->icon().isNull())
                breite += knopf->iconSize().width();
            if (breite > w->contentsRect().width())
                QFAIL(qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                     .arg(w->objectName(), text)
                                     .arg(breite)
                                     .arg(w->contentsRect().width())));
            ++geprueft;
        }
        QCOMPARE(geprueft, 12 + 6 + 1); // labels, buttons of both windows
    }

    void werkzeugleiste_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tipp");
        QTest::addColumn<bool>("bild");
        QTest::newRow("sboeffnen") << "sboeffnen" << "Datei öffnen" << true;
        QTest::newRow("sbSpeichern") << "sbSpeichern" << "Datei speichern" << true;
        QTest::newRow("sbtextlaenge") << "sbtextlaenge" << "Textlänge 1. Zeile" << true;
        QTest::newRow("sbersten5Zeichen") << "sbersten5Zeichen" << "ersten 5 Zeichen" << false;
        QTest::newRow("sbletzten10Zeichen") << "sbletzten10Zeichen" << "letzten 10 Zeichen" << false;
        // clang-format on
    }
    void werkzeugleiste()
    {
        QFETCH(QString, name);
        QFETCH(QString, tipp);
        QFETCH(bool, bild);
        auto* b = teil<QToolButton>(name.toLatin1().constData());
        QCOMPARE(b->toolTip(), tipp);
        // A screen reader names the button by its tooltip, not by "5" or no text.
        QCOMPARE(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), tipp);
        QVERIFY(!b->autoRaise());
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QCOMPARE(b->icon().isNull(), !bild);
        if (bild) {
            const QImage i = b->icon().pixmap(16, 16).toImage();
            QCOMPARE(i.size(), QSize(16, 16));
            QVERIFY(i.hasAlphaChannel());
            QCOMPARE(qAlpha(i.pixel(0, 15)), 0); // a transparent corner
        }
    }

    void fensterUndMenue()
    {
        QCOMPARE(fenster->windowTitle(), QStringLiteral("Arbeit mit Textfaden"));
        QCOMPARE(fenster->centralWidget()->size(), QSize(682, 522));
        QCOMPARE(fenster->pos(), QPoint(432, 210));
        QVERIFY(!fenster->windowIcon().isNull());

        // The tool bar follows the window's width, nothing else moves.
        fenster->resize(900, fenster->height() + 50);
        QTRY_COMPARE(teil("ToolBar1")->geometry(), QRect(0, 0, 900, 30));
        QCOMPARE(teil("BitBtn1")->geometry(), QRect(529, 464, 119, 42));
        QCOMPARE(teil("sboeffnen")->geometry(), QRect(1, 2, 27, 22));

        QStringList menue;
        for (QAction* a : teil<QMenuBar>("MainMenu1")->actions()) {
            menue << a->text() + ':';
            if (a->menu())
                for (QAction* b : a->menu()->actions())
                    menue << b->objectName() + '=' + b->text();
        }
        // clang-format off
        const QStringList erwartet{
            "&Datei:", "menOeffnen=Öffnen", "menSpeichern=Speichern unter...", "menEnde=Ende",
            "&Bearbeiten:", "menTextlaenge1Zeile=Textlänge 1. Zeile", "menerste5Zeichen=erste 5 Zeichen",
            "men10Zeichen=letzten 10 Zeichen", "menVokalmenge=Vokalmenge", "menWortmenge=Wortmenge",
            "mentextlaenge_gesamt=Textlänge Gesamt", "menvokalmenge_gesamt=Vokalmenge Gesamt",
            "menwortmenge_gesamt=Wortmenge Gesamt", "menGrossbuchstaben=Umwandeln in Großbuchstaben",
            "menascii=Umwandeln in ACSII", "&Hilfe:"};
        // clang-format on
        QCOMPARE(menue, erwartet);
        QCOMPARE(aktion("menHilfe")->menu(), nullptr);
        for (QAction* a : fenster->findChildren<QAction*>())
            QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->objectName()));
    }

    void tabulatorfolge()
    {
        teil("lbdatei")->setFocus();
        QStringList folge;
        for (int i = 0; i < 12; ++i) {
            folge << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // clang-format off
        // clang-format off
        const QStringList erwartet{"lbdatei", "BitBtn1", "etextlaenge", "e5Z", "e10Z", "eVokal", "ewortmenge",
                                   "etextlaenge_gesamt", "evokalmenge_gesamt", "ewortmenge_gesamt", "Memo1",
                                   "Memo1"}; // the memo keeps Tab for itself
        // clang-format on
        QCOMPARE(folge, erwartet);
    }

    void anfangszustand()
    {
        QCOMPARE(liste()->rowCount(), 0);
        QCOMPARE(fenster->zeilenspeicher().ZEILENZAHL(), std::size_t{0});
        QCOMPARE(fenster->zeilenspeicher().TXT(1), std::string_view{});
    }

    // Each command on the text it reads; a null file means nothing loaded.
    void analysen_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("datei");
        QTest::addColumn<QString>("befehl");
        QTest::addColumn<QString>("feld");
        QTest::addColumn<QString>("erwartet");

        const QByteArray hallo("Hallo Welt\r\nzweite Zeile\r\n");
        const QByteArray schoen("Programmieren ist schön\n");
        const QByteArray gesamt("Hallo Welt\n\nEnde gut\n");
        QTest::newRow("length") << hallo << "menTextlaenge1Zeile" << "etextlaenge" << "10 Zeichen";
        QTest::newRow("first 5") << schoen << "menerste5Zeichen" << "e5Z" << "Progr";
        QTest::newRow("last 10") << schoen << "men10Zeichen" << "e10Z" << "ist schön";
        QTest::newRow("first 5 cuts a character")
            << QByteArray("Grüße\n") << "menerste5Zeichen" << "e5Z" << QStringLiteral("Grü\uFFFD");
        QTest::newRow("last 10 cuts a character")
            << QByteArray("ääääääa\n") << "men10Zeichen" << "e10Z" << QStringLiteral("\uFFFDääääa");
        QTest::newRow("Latin-1 line") << QByteArray("Gr\xfc\xdf" "e\n") << "menerste5Zeichen" << "e5Z" << "Grüße";
        QTest::newRow("vowels") << hallo << "menVokalmenge" << "eVokal" << "3 Vokale";
        QTest::newRow("words") << QByteArray("a  b\n") << "menWortmenge" << "ewortmenge" << "3 Wörter";
        QTest::newRow("total length") << gesamt << "mentextlaenge_gesamt" << "etextlaenge_gesamt" << "18 Zeichen";
        QTest::newRow("total vowels") << gesamt << "menvokalmenge_gesamt" << "evokalmenge_gesamt" << "6 Vokale";
        QTest::newRow("total words") << gesamt << "menwortmenge_gesamt" << "ewortmenge_gesamt" << "5 Wörter";
        QTest::newRow("nothing loaded: length") << QByteArray() << "menTextlaenge1Zeile" << "etextlaenge" << "0 Zeichen";
        QTest::newRow("nothing loaded: first 5") << QByteArray() << "menerste5Zeichen" << "e5Z" << "";
        QTest::newRow("nothing loaded: last 10") << QByteArray() << "men10Zeichen" << "e10Z" << "";
        QTest::newRow("nothing loaded: words") << QByteArray() << "menWortmenge" << "ewortmenge" << "1 Wörter";
        QTest::newRow("nothing loaded: total words")
            << QByteArray() << "menwortmenge_gesamt" << "ewortmenge_gesamt" << "0 Wörter";
        QTest::newRow("empty file: first line is empty")
            << QByteArray("") << "menTextlaenge1Zeile" << "etextlaenge" << "0 Zeichen";
        // clang-format on
    }
    void analysen()
    {
        QFETCH(QByteArray, datei);
        QFETCH(QString, befehl);
        QFETCH(QString, feld);
        QFETCH(QString, erwartet);

        if (datei.isEmpty() && !datei.isNull())
            oeffnenMit("Hallo Welt\n"); // an older text must not show through
        if (!datei.isNull())
            oeffnenMit(datei);
        const QStringList vorher = listenzeilen();
        aktion(befehl)->trigger();
        QCOMPARE(teil<QLineEdit>(feld.toLatin1().constData())->text(), erwartet);
        QCOMPARE(listenzeilen(), vorher);
    }

    // Old Windows text shows as Windows-1252 in the list, to screen readers
    // and in the result fields; its bytes are counted and saved unchanged.
    void windows1252()
    {
#ifdef Q_OS_WIN
        // FIXTURES is a path of the build machine, which a Windows program
        // under Wine does not see as such; the decoding is the same code.
        QSKIP("the fixture's path is the build machine's");
#endif
        const QString datei = QStringLiteral(FIXTURES "/windows-1252.txt");
        oeffnen(datei);
        const QStringList zeilen{QStringLiteral("Preis: 5 €, „gut“ – oder so…"),
                                 QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD undefiniert"),
                                 QStringLiteral("Grüße in Latin-1"), QStringLiteral("Grüße in UTF-8 €")};
        QCOMPARE(listenzeilen(), zeilen);
        QAccessibleInterface* zugang = QAccessible::queryAccessibleInterface(teil("lbdatei"));
        QCOMPARE(zugang->childCount(), int(zeilen.size()));
        for (int i = 0; i < zugang->childCount(); ++i)
            QCOMPARE(zugang->child(i)->text(QAccessible::Name), zeilen.at(i));

        aktion("menTextlaenge1Zeile")->trigger();
        QCOMPARE(teil<QLineEdit>("etextlaenge")->text(), QStringLiteral("28 Zeichen"));
        aktion("men10Zeichen")->trigger();
        QCOMPARE(teil<QLineEdit>("e10Z")->text(), QStringLiteral("– oder so…"));

        speichern(pfad("ausgabe.txt"));
        QCOMPARE(lesen(pfad("ausgabe.txt")), lesen(datei));
    }

    // (How bytes split into lines is the file test's table.)
    void oeffnenFuelltListeUndSpeicher()
    {
        oeffnenMit("a\nb\nc\nd\n");
        QCOMPARE(listenzeilen(), QStringList({"a", "b", "c", "d"}));
        QCOMPARE(fenster->zeilenspeicher().ZEILENZAHL(), std::size_t{4});
        QCOMPARE(fenster->zeilenspeicher().TXT(4), std::string_view("d"));

        // A shorter file replaces the lines; the fields keep their results.
        aktion("menTextlaenge1Zeile")->trigger();
        oeffnenMit("x\n");
        QCOMPARE(listenzeilen(), QStringList{"x"});
        QCOMPARE(fenster->zeilenspeicher().ZEILENZAHL(), std::size_t{1});
        QCOMPARE(teil<QLineEdit>("etextlaenge")->text(), QStringLiteral("1 Zeichen"));

        oeffnenMit("");
        QCOMPARE(liste()->rowCount(), 0);
        QCOMPARE(fenster->zeilenspeicher().ZEILENZAHL(), std::size_t{0});
    }

    void umwandlungen_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("datei");
        QTest::addColumn<QStringList>("befehle");
        QTest::addColumn<QStringList>("liste");
        QTest::addColumn<QByteArray>("gespeichert");

        QTest::newRow("capitals") << QByteArray("Grüße, Welt!\nabc") << QStringList{"menGrossbuchstaben"}
                                  << QStringList{"GRüßE, WELT!", "ABC"} << QByteArray("GRüßE, WELT!\r\nABC\r\n");
        QTest::newRow("codes") << QByteArray("Hallo\nAB\n") << QStringList{"menascii"}
                               << QStringList{"72|97|108|108|111|", "65|66|"}
                               << QByteArray("72|97|108|108|111|\r\n65|66|\r\n");
        QTest::newRow("codes of codes") << QByteArray("H\n") << QStringList{"menascii", "menascii"}
                                        << QStringList{"55|50|124|"} << QByteArray("55|50|124|\r\n");
        QTest::newRow("codes of Latin-1 and byte 0") << QByteArray("\xe4\0b", 3) << QStringList{"menascii"}
                                                    << QStringList{"228|0|98|"} << QByteArray("228|0|98|\r\n");
        QTest::newRow("long line is cut on write-back")
            << QByteArray(300, 'a') << QStringList{"menGrossbuchstaben"} << QStringList{QString(255, 'A')}
            << QByteArray(255, 'A') + "\r\n";
        QTest::newRow("untransformed bytes are saved as loaded")
            << QByteArray("Gr\xfc\xdf" "e\nx\0y", 9) << QStringList{} << QStringList{"Grüße", QString::fromLatin1("x\0y", 3)}
            << QByteArray("Gr\xfc\xdf" "e\r\nx\0y\r\n", 12);
        QTest::newRow("long line is saved whole when untransformed")
            << QByteArray(300, 'a') << QStringList{} << QStringList{QString(300, 'a')} << QByteArray(300, 'a') + "\r\n";
        QTest::newRow("nothing loaded") << QByteArray() << QStringList{"menGrossbuchstaben", "menascii"}
                                        << QStringList{} << QByteArray("");
        // clang-format on
    }
    void umwandlungen()
    {
        QFETCH(QByteArray, datei);
        QFETCH(QStringList, befehle);
        QFETCH(QStringList, liste);
        QFETCH(QByteArray, gespeichert);

        if (!datei.isNull())
            oeffnenMit(datei);
        aktion("menTextlaenge1Zeile")->trigger();
        const QString feld = teil<QLineEdit>("etextlaenge")->text();
        for (const QString& b : befehle)
            aktion(b)->trigger();
        QCOMPARE(listenzeilen(), liste);
        QCOMPARE(fenster->zeilenspeicher().ZEILENZAHL(), std::size_t(liste.size()));
        QCOMPARE(teil<QLineEdit>("etextlaenge")->text(), feld); // fields are left alone
        speichern(pfad("ausgabe.txt"));
        QCOMPARE(lesen(pfad("ausgabe.txt")), gespeichert);
    }

    // The list keeps the texts of the rows it has shown, and gets those of
    // a new text's first rows with the text: after a transformation every
    // row, those first rows and any read before, shows the new lines.
    void listeZeigtNeueZeilen_data()
    {
        QTest::addColumn<int>("zeilen");
        QTest::addColumn<QString>("befehl");
        QTest::newRow("capitals, a few lines") << 3 << "menGrossbuchstaben";
        QTest::newRow("capitals, more lines than come with the text")
            << int(Zeilenmodell::VORAB) + 50 << "menGrossbuchstaben";
        QTest::newRow("codes, more lines than come with the text") << int(Zeilenmodell::VORAB) + 50 << "menascii";
    }
    void listeZeigtNeueZeilen()
    {
        QFETCH(int, zeilen);
        QFETCH(QString, befehl);
        QByteArray text;
        QStringList vorher;
        QStringList nachher;
        for (int i = 0; i < zeilen; ++i) {
            const QByteArray zeile = "zeile " + QByteArray::number(i);
            text += zeile + '\n';
            vorher << QString::fromLatin1(zeile);
            if (befehl == QLatin1String("menGrossbuchstaben")) {
                nachher << QString::fromLatin1(zeile.toUpper());
            } else {
                QString codes;
                for (const char c : zeile)
                    codes += QString::number(static_cast<unsigned char>(c)) + QLatin1Char('|');
                nachher << codes;
            }
        }
        oeffnenMit(text);
        QCOMPARE(listenzeilen(), vorher);
        teil<QAbstractItemView>("lbdatei")->viewport()->repaint();
        aktion(befehl)->trigger();
        QCOMPARE(listenzeilen(), nachher);
        // And so does a text opened after it.
        oeffnenMit("neu\n");
        QCOMPARE(listenzeilen(), QStringList{"neu"});
    }

    // Each tool button does what its menu item does.
    void werkzeugWieMenue_data()
    {
        // clang-format off
        QTest::addColumn<QString>("knopf");
        QTest::addColumn<QString>("befehl");
        QTest::addColumn<QString>("feld");
        QTest::newRow("sbtextlaenge") << "sbtextlaenge" << "menTextlaenge1Zeile" << "etextlaenge";
        QTest::newRow("sbersten5Zeichen") << "sbersten5Zeichen" << "menerste5Zeichen" << "e5Z";
        QTest::newRow("sbletzten10Zeichen") << "sbletzten10Zeichen" << "men10Zeichen" << "e10Z";
        // clang-format on
    }
    void werkzeugWieMenue()
    {
        QFETCH(QString, knopf);
        QFETCH(QString, befehl);
        QFETCH(QString, feld);
        oeffnenMit("Programmieren ist schön\n");
        auto* e = teil<QLineEdit>(feld.toLatin1().constData());
        aktion(befehl)->trigger();
        const QString ausMenue = e->text();
        e->setText(QStringLiteral("?"));
        QTest::mouseClick(teil(knopf.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(e->text(), ausMenue);
        QVERIFY(ausMenue != QLatin1String("?"));
    }

    void werkzeugOeffnenUndSpeichern()
    {
        const QString ein = pfad("ein.txt");
        QVERIFY(schreiben(ein, "eins\nzwei\n"));
        dateiDialog(ein);
        QTest::mouseClick(teil("sboeffnen"), Qt::LeftButton);
        QCOMPARE(listenzeilen(), QStringList({"eins", "zwei"}));
        QCOMPARE(fenster->zeilenspeicher().ZEILENZAHL(), std::size_t{2});

        dateiDialog(pfad("aus.txt"));
        QTest::mouseClick(teil("sbSpeichern"), Qt::LeftButton);
        QCOMPARE(lesen(pfad("aus.txt")), QByteArray("eins\r\nzwei\r\n"));
    }

    // The dialogs: their titles and modes, the name chosen last time offered
    // again, and no dialog (nor its model of the folder) kept once it is
    // closed: a hidden dialog would go on watching the folder.
    void dateidialoge()
    {
        QFileDialog* auf1 = nullptr;
        QFileDialog* zu1 = nullptr;
        const QString a = pfad("a.txt");
        QVERIFY(schreiben(a, "a\n"));
        dateiDialog(a, &auf1);
        aktion("menOeffnen")->trigger();
        QVERIFY(auf1);
        QCOMPARE(auf1->windowTitle(), QStringLiteral("Open existing file"));
        QCOMPARE(auf1->acceptMode(), QFileDialog::AcceptOpen);
#ifdef Q_OS_WIN
        QVERIFY(!auf1->testOption(QFileDialog::DontUseNativeDialog)); // Windows' own where there is one
#else
        QVERIFY(auf1->testOption(QFileDialog::DontUseNativeDialog));
#endif

        // Qt's dialog, kept hidden, does not watch its folder, and it tells a
        // file's type by its name: a type told by content would read every
        // new file there, a save's temporary file among them. So a file that
        // holds a PNG image is of the type of an empty one of such a name.
        auto* modell = auf1->findChild<QFileSystemModel*>();
        QVERIFY(modell);
        QVERIFY(modell->options().testFlag(QFileSystemModel::DontWatchForChanges));
        const QString bild = pfad("ziel.txt.GyjrRI");
        const QString leer = pfad("ziel.txt.kX3vPq");
        QVERIFY(schreiben(bild, QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")));
        QVERIFY(schreiben(leer, QByteArray()));
        QVERIFY(auf1->iconProvider());
        QCOMPARE(auf1->iconProvider()->type(QFileInfo(bild)), auf1->iconProvider()->type(QFileInfo(leer)));

        // The same object again, offering the name chosen last time.
        QCOMPARE(angebot("menOeffnen"), std::make_pair(auf1, a));

        // Saving replaces an existing file without asking (a question would
        // leave this test waiting in the question's loop).
        const QString b = pfad("b.txt");
        QVERIFY(schreiben(b, "old content\n"));
        dateiDialog(b, &zu1);
        aktion("menSpeichern")->trigger();
        QCOMPARE(lesen(b), QByteArray("a\r\n"));
        QVERIFY(zu1 && zu1 != auf1);
        QCOMPARE(zu1->windowTitle(), QStringLiteral("Save file as"));
        QCOMPARE(zu1->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(zu1->findChild<QFileSystemModel*>()->options().testFlag(QFileSystemModel::DontWatchForChanges));
        QCOMPARE(angebot("menSpeichern"), std::make_pair(zu1, b));
    }

    // The program keeps nothing between runs: Qt's file dialogs would read
    // and store their history under "QtProject" in the user's settings, and
    // neither reaches them; another program's settings there stay as they
    // are. (The test's own settings folder is set in CMake: XDG_CONFIG_HOME.)
    void nichtsBleibt_data()
    {
        QTest::addColumn<QByteArray>("vorher"); // the settings file; null: none
        QTest::newRow("none stored") << QByteArray();
        QTest::newRow("another program's dialog history")
            << QByteArray("[FileDialog]\nhistory=file:///anderswo\nlastVisited=file:///anderswo\n"
                          "qtVersion=6.4.2\nviewMode=Detail\n\n[Anderes]\nwert=1\n");
    }

    void nichtsBleibt()
    {
        QFETCH(QByteArray, vorher);
#ifdef Q_OS_WIN
        QSKIP("Windows keeps the settings in the registry: tests/windows/installation.sh checks it");
#endif
        const QString konfig = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (konfig.isEmpty() || !konfig.startsWith(QCoreApplication::applicationDirPath()))
            QSKIP("needs a settings folder of its own: run it through ctest, which sets XDG_CONFIG_HOME");
        QVERIFY(QDir(konfig).removeRecursively());
        QVERIFY(QDir().mkpath(konfig));
        const QString datei = konfig + QStringLiteral("/QtProject.conf");
        if (!vorher.isNull())
            QVERIFY(schreiben(datei, vorher));
        const QStringList eintraegeVorher = eintraege(konfig);

        const QString a = pfad("a.txt");
        QVERIFY(schreiben(a, "a\n"));
        oeffnen(a);
        QCOMPARE(listenzeilen(), QStringList{"a"});
        dateiDialog(pfad("b.txt"));
        aktion("menSpeichern")->trigger();
        QCOMPARE(lesen(pfad("b.txt")), QByteArray("a\r\n"));
        // The dialogs write Qt's settings when they go, with the window.
        fenster.reset();

        QCOMPARE(eintraege(konfig), eintraegeVorher);
        if (!vorher.isNull())
            QCOMPARE(lesen(datei), vorher);
    }

    void abbrechenAendertNichts()
    {
        oeffnenMit("eins\nzwei\n");
        dateiDialog(QString());
        aktion("menOeffnen")->trigger();
        QCOMPARE(listenzeilen(), QStringList({"eins", "zwei"}));
        QCOMPARE(fenster->zeilenspeicher().ZEILENZAHL(), std::size_t{2});

        const QString ziel = pfad("nie.txt");
        dateiDialog(QString());
        aktion("menSpeichern")->trigger();
        QVERIFY(!QFile::exists(ziel));
        QCOMPARE(QDir(ordner->path()).entryList(QDir::Files), QStringList{"eingabe.txt"});
    }

    void speichernGleichNachDemStart()
    {
        speichern(pfad("leer.txt"));
        QCOMPARE(lesen(pfad("leer.txt")), QByteArray(""));
    }

    // A message that ends in a period gets no second one.
    void berichtMitPunkt()
    {
        QVERIFY(fehlerberichtText(QStringLiteral("Out of memory.")).startsWith(QStringLiteral("Out of memory.\n")));
    }

    // A failed command shows the report; leaving it by OK, Enter, Escape or
    // the close box returns with list, store and fields as they were (Abort
    // would end the test before its totals).
    void fehlschlag_data()
    {
        // clang-format off
        QTest::addColumn<QString>("befehl");
        QTest::addColumn<QString>("ziel");   // relative to the test folder
        QTest::addColumn<QString>("meldung");
        QTest::addColumn<QString>("antwort");
        for (const char* antwort : {"escape", "ok", "enter", "close box"}) {
            QTest::addRow("open, %s", antwort) << "menOeffnen" << "fehlt.txt" << "Unable to open file" << antwort;
            QTest::addRow("save, %s", antwort)
                << "menSpeichern" << "kein/ordner.txt" << "Unable to create file" << antwort;
        }
        // clang-format on
    }
    void fehlschlag()
    {
        QFETCH(QString, befehl);
        QFETCH(QString, ziel);
        QFETCH(QString, meldung);
        QFETCH(QString, antwort);

        oeffnenMit("eins\nzwei\n");
        aktion("menTextlaenge1Zeile")->trigger();
        const QString voll = QDir::cleanPath(ordner->filePath(ziel));

        QString titel, text;
        QMessageBox::StandardButtons knoepfe;
        QMessageBox::Icon bild = QMessageBox::NoIcon;
        bool zeigerFrei = false;
        beiModal<QFileDialog>([&](QFileDialog* d) {
            beiModal<QMessageBox>([&](QMessageBox* box) {
                titel = box->windowTitle();
                text = box->text();
                knoepfe = box->standardButtons();
                bild = box->icon();
                zeigerFrei = QApplication::overrideCursor() == nullptr;
                if (antwort == QLatin1String("escape"))
                    QTest::keyClick(box, Qt::Key_Escape);
                else if (antwort == QLatin1String("enter"))
                    QTest::keyClick(box, Qt::Key_Return);
                else if (antwort == QLatin1String("ok"))
                    box->button(QMessageBox::Ok)->click();
                else
                    box->close();
            });
            namenEingeben(d, voll);
        });
        aktion(befehl)->trigger();

        QCOMPARE(titel, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        QCOMPARE(text, meldung + " \"" + QDir::toNativeSeparators(voll)
                           + "\".\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
        QCOMPARE(knoepfe, QMessageBox::Ok | QMessageBox::Abort);
        QCOMPARE(bild, QMessageBox::Critical);
        QVERIFY(zeigerFrei); // no wait cursor over the report
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(listenzeilen(), QStringList({"eins", "zwei"}));
        QCOMPARE(fenster->zeilenspeicher().ZEILENZAHL(), std::size_t{2});
        QCOMPARE(fenster->zeilenspeicher().TXT(1), std::string_view("eins"));
        QCOMPARE(teil<QLineEdit>("etextlaenge")->text(), QStringLiteral("4 Zeichen"));
        QVERIFY(!QFile::exists(ordner->filePath("fehlt.txt")));
        QVERIFY(fenster->isVisible());
    }

    void endeSchliesst_data()
    {
        // clang-format off
        QTest::addColumn<QString>("weg");
        QTest::newRow("Ende") << "menEnde";
        QTest::newRow("Close button") << "BitBtn1";
        QTest::newRow("close box") << "";
        // clang-format on
    }
    void endeSchliesst()
    {
        QFETCH(QString, weg);
        oeffnenMit("abc\n");
        aktion("menGrossbuchstaben")->trigger(); // unsaved, and still no question
        if (weg == QLatin1String("menEnde"))
            aktion(weg)->trigger();
        else if (weg == QLatin1String("BitBtn1"))
            QTest::mouseClick(teil(weg.toLatin1().constData()), Qt::LeftButton);
        else
            fenster->close();
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(!fenster->isVisible());
    }
};

QTEST_MAIN(TstUtextfaden)
#include "tst_utextfaden.moc"
