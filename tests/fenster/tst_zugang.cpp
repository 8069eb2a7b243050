// SPDX-License-Identifier: GPL-3.0-or-later
// The list as screen readers see it, through Qt's accessibility interfaces
// in the process: its rows after opening and after each transformation,
// their places and states, the events that keyboard moves send, a text of
// 23 M lines that answers for its last row without making the others, and
// rows that move when the model's window over the lines moves.

#include "dateien.h"
#include "modal.h"
#include "programm.h"

#include "zeilenliste.h"
#include "zeilenliste_zugang.h"

#include "textmodell/zeilen.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QtTest>

// Qt sends accessibility events, to the update handler too, only while a
// screen reader is there; the offscreen platform is told so through its
// platform interface, as Qt's own accessibility tests do.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

struct Ereignis {
    QAccessible::Event art;
    int kind;
    QString name; // of the row the event names
};

std::vector<Ereignis> ereignisse;
const QObject* beobachtet = nullptr;

void merken(QAccessibleEvent* e)
{
    if (!beobachtet || e->object() != beobachtet)
        return;
    QAccessibleInterface* z = e->child() >= 0 ? e->accessibleInterface() : nullptr;
    ereignisse.push_back({e->type(), e->child(), z ? z->text(QAccessible::Name) : QString()});
}

QByteArray nummerierteZeilen(int anzahl)
{
    QByteArray text;
    for (int i = 0; i < anzahl; ++i)
        text += "Zeile " + QByteArray::number(i) + '\n';
    return text;
}

// The rectangle on screen where the list draws a row.
QRect bildschirmRechteck(const Zeilenliste* liste, int zeile)
{
    const QRect r = liste->visualRect(liste->model()->index(zeile, 0));
    return r.isNull() ? QRect() : QRect(liste->viewport()->mapToGlobal(r.topLeft()), r.size());
}

// The list's own interface, with the count of the rows it keeps.
Zeilenlistenzugang* zugangVon(Zeilenliste* liste)
{
    return dynamic_cast<Zeilenlistenzugang*>(QAccessible::queryAccessibleInterface(liste));
}

// Notes which rows the list asks for.
class ZaehlendesModell : public Zeilenmodell {
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        gefragt.insert(index.row());
        return Zeilenmodell::data(index, role);
    }
    mutable std::set<int> gefragt;
};

} // namespace

class TstZugang : public Fenstertest {
    Q_OBJECT

    Zeilenliste* lbdatei = nullptr;

    QAccessibleInterface* listenzugang() { return QAccessible::queryAccessibleInterface(lbdatei); }

    void oeffnenMit(const QByteArray& bytes)
    {
        const QString datei = ordner->filePath(QStringLiteral("eingabe.txt"));
        QVERIFY(schreiben(datei, bytes));
        dateiDialog(datei);
        fenster->findChild<QAction*>(QStringLiteral("menOeffnen"))->trigger();
        QCOMPARE(lbdatei->model()->rowCount(), bytes.count('\n'));
        // The offscreen platform leaves the closed dialog active, where a
        // window manager gives the main window back its activation.
        fenster->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), fenster.get());
    }

    // A text of 100 lines, the list with the focus and `zeile` current and
    // selected; the events so far forgotten.
    void bereit(int zeile)
    {
        oeffnenMit(nummerierteZeilen(100));
        lbdatei->setFocus();
        QTRY_VERIFY(lbdatei->hasFocus());
        lbdatei->setCurrentIndex(lbdatei->model()->index(zeile, 0));
        ereignisse.clear();
    }

private slots:
    void initTestCase()
    {
        QPlatformIntegration* plattform = QGuiApplicationPrivate::platformIntegration();
        if (!plattform || !plattform->accessibility())
            QSKIP("This platform has no accessibility");
        QAccessible::installUpdateHandler(merken);
        plattform->accessibility()->setActive(true);
        QVERIFY(QAccessible::isActive());
    }
    void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

    void init()
    {
        QVERIFY(aufbauen());
        // Focus and keys as a user has them: in the active window.
        fenster->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fenster.get()));
        lbdatei = fenster->findChild<Zeilenliste*>(QStringLiteral("lbdatei"));
        QVERIFY(lbdatei);
        beobachtet = lbdatei;
        ereignisse.clear();
    }
    void cleanup()
    {
        beobachtet = nullptr;
        abbauen();
    }

    // Three lines are opened and every row asked for; then the step, after
    // which the earlier rows are released and the tree shows the new lines.
    void zeilen_data()
    {
        QTest::addColumn<QString>("schritt"); // a menu item, or a file to open next
        QTest::addColumn<QByteArray>("naechsteDatei");
        QTest::addColumn<QStringList>("namen");
        QTest::addColumn<int>("aktuell"); // the row with the focus; none after a transformation
        const QStringList drei{"Erste Zeile", "zweite: Grüße", "ärger in Latin-1"};
        QTest::newRow("opened") << QString() << QByteArray() << drei << 0;
        QTest::newRow("capitals") << "menGrossbuchstaben" << QByteArray()
                                  << QStringList{"ERSTE ZEILE", "ZWEITE: GRüßE", "äRGER IN LATIN-1"} << -1;
        QTest::newRow("codes") << "menascii" << QByteArray()
                               << QStringList{"69|114|115|116|101|32|90|101|105|108|101|",
                                              "122|119|101|105|116|101|58|32|71|114|195|188|195|159|101|",
                                              "228|114|103|101|114|32|105|110|32|76|97|116|105|110|45|49|"}
                               << -1;
        QTest::newRow("another file") << "menOeffnen" << QByteArray("nur eine\n") << QStringList{"nur eine"} << 0;
        QTest::newRow("empty file") << "menOeffnen" << QByteArray() << QStringList{} << -1;
    }
    void zeilen()
    {
        QFETCH(QString, schritt);
        QFETCH(QByteArray, naechsteDatei);
        QFETCH(QStringList, namen);
        QFETCH(int, aktuell);

        oeffnenMit("Erste Zeile\r\nzweite: Grüße\n\xe4rger in Latin-1\n");
        QAccessibleInterface* liste = listenzugang();
        QVERIFY(liste);
        std::vector<QAccessible::Id> vorher;
        vorher.reserve(static_cast<std::size_t>(liste->childCount()));
        for (int i = 0; i < liste->childCount(); ++i)
            vorher.push_back(QAccessible::uniqueId(liste->child(i)));
        QCOMPARE(vorher.size(), std::size_t(3));

        if (!schritt.isEmpty()) {
            ereignisse.clear();
            if (schritt == QLatin1String("menOeffnen"))
                oeffnenMit(naechsteDatei);
            else
                fenster->findChild<QAction*>(schritt)->trigger();
            for (const QAccessible::Id id : vorher)
                QVERIFY2(!QAccessible::accessibleInterface(id), "a row of the old lines is still there");
            QVERIFY(std::any_of(ereignisse.begin(), ereignisse.end(),
                                [](const Ereignis& e) { return e.art == QAccessible::TableModelChanged; }));
        }

        QCOMPARE(listenzugang(), liste);
        QCOMPARE(liste->role(), QAccessible::List);
        QCOMPARE(liste->text(QAccessible::Name), QStringLiteral("Textzeilen"));
        QCOMPARE(liste->childCount(), int(namen.size()));
        QVERIFY(!liste->child(-1));
        QVERIFY(!liste->child(int(namen.size())));
        QCOMPARE(liste->rect(), QRect(lbdatei->mapToGlobal(QPoint(0, 0)), lbdatei->size()));
        for (int i = 0; i < int(namen.size()); ++i) {
            QAccessibleInterface* zeile = liste->child(i);
            QVERIFY(zeile);
            QCOMPARE(liste->child(i), zeile); // made once
            QCOMPARE(zeile->role(), QAccessible::ListItem);
            QCOMPARE(zeile->text(QAccessible::Name), namen.at(i));
            QCOMPARE(zeile->text(QAccessible::Name), lbdatei->model()->index(i, 0).data().toString());
            QCOMPARE(zeile->parent(), liste);
            QCOMPARE(liste->indexOfChild(zeile), i);
            QCOMPARE(zeile->childCount(), 0);

            const QRect rechteck = zeile->rect();
            QCOMPARE(rechteck, bildschirmRechteck(lbdatei, i));
            QVERIFY(liste->rect().contains(rechteck.topLeft()));
            QCOMPARE(rechteck.height(), lbdatei->zeilenhoehe());
            QCOMPARE(liste->childAt(rechteck.left() + 5, rechteck.center().y()), zeile);

            const QAccessible::State s = zeile->state();
            QVERIFY(s.selectable);
            QVERIFY(s.focusable);
            QVERIFY(!s.selected);
            QVERIFY(!s.invisible);
            QVERIFY(!s.offscreen);
            // The list took the focus back from the dialog and, after opening,
            // made its first row current.
            QCOMPARE(bool(s.focused), i == aktuell);
        }
        QCOMPARE(zugangVon(lbdatei)->gebauteZeilen(), int(namen.size()));
    }

    // Selected and focused follow the current row; a row scrolled away is
    // neither on screen nor has a place there.
    void zustaende()
    {
        bereit(0);
        QAccessibleInterface* liste = listenzugang();
        QTest::keyClick(lbdatei, Qt::Key_Down);
        QVERIFY(liste->child(1)->state().selected);
        QVERIFY(liste->child(1)->state().focused);
        QVERIFY(!liste->child(0)->state().selected);
        QVERIFY(!liste->child(0)->state().focused);
        QCOMPARE(liste->focusChild(), liste->child(1));

        const int n = lbdatei->sichtbareZeilen();
        QVERIFY(n < 50);
        QVERIFY(liste->child(50)->state().invisible);
        QVERIFY(liste->child(50)->state().offscreen);
        QVERIFY(liste->child(50)->rect().isNull());
        QVERIFY(!liste->child(n - 1)->state().invisible);

        QTest::keyClick(lbdatei, Qt::Key_End);
        QVERIFY(liste->child(0)->state().invisible);
        QVERIFY(!liste->child(99)->state().invisible);
        QCOMPARE(liste->child(99)->rect(), bildschirmRechteck(lbdatei, 99));
        QVERIFY(liste->child(99)->state().focused);

        // Elsewhere the focus, the row stays selected but has no focus.
        fenster->findChild<QLineEdit*>(QStringLiteral("etextlaenge"))->setFocus();
        QTRY_VERIFY(!lbdatei->hasFocus());
        QVERIFY(liste->child(99)->state().selected);
        QVERIFY(!liste->child(99)->state().focused);
        QVERIFY(liste->focusChild() != liste->child(99));
    }

    // Each kind of keyboard move: the row it reaches is selected and gets
    // the focus, and the events name that row.
    void tastatur_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("taste");
        QTest::addColumn<int>("ziel"); // plus `seiten` pages
        QTest::addColumn<int>("seiten");
        QTest::newRow("Down") << 10 << int(Qt::Key_Down) << 11 << 0;
        QTest::newRow("Up") << 10 << int(Qt::Key_Up) << 9 << 0;
        QTest::newRow("PageDown") << 10 << int(Qt::Key_PageDown) << 10 << 1;
        QTest::newRow("PageUp") << 50 << int(Qt::Key_PageUp) << 50 << -1;
        QTest::newRow("Home") << 10 << int(Qt::Key_Home) << 0 << 0;
        QTest::newRow("End") << 10 << int(Qt::Key_End) << 99 << 0;
    }
    void tastatur()
    {
        QFETCH(int, start);
        QFETCH(int, taste);
        QFETCH(int, ziel);
        QFETCH(int, seiten);
        bereit(start);
        ziel += seiten * (lbdatei->sichtbareZeilen() - 1);
        const QString name = QStringLiteral("Zeile %1").arg(ziel);

        QTest::keyClick(lbdatei, Qt::Key(taste));
        QCOMPARE(lbdatei->currentIndex().row(), ziel);
        std::vector<Ereignis> fokus, dazu, weg;
        for (const Ereignis& e : ereignisse) {
            if (e.art == QAccessible::Focus)
                fokus.push_back(e);
            else if (e.art == QAccessible::SelectionAdd)
                dazu.push_back(e);
            else if (e.art == QAccessible::SelectionRemove)
                weg.push_back(e);
        }
        QCOMPARE(fokus.size(), std::size_t(1));
        QCOMPARE(fokus.front().kind, ziel);
        QCOMPARE(fokus.front().name, name);
        QCOMPARE(dazu.size(), std::size_t(1));
        QCOMPARE(dazu.front().kind, ziel);
        QCOMPARE(weg.size(), std::size_t(1));
        QCOMPARE(weg.front().kind, start);

        QAccessibleInterface* zeile = listenzugang()->child(ziel);
        QVERIFY(zeile->state().focused);
        QVERIFY(zeile->state().selected);
        QVERIFY(!zeile->state().invisible); // scrolled into view
        QCOMPARE(zeile->text(QAccessible::Name), name);
    }

    // Tabbing into the list: Qt names the list, then the current row
    // follows, here the first, as no row was current after the
    // transformation.
    void hineintabben()
    {
        oeffnenMit(nummerierteZeilen(3));
        auto* schliessen = fenster->findChild<QPushButton*>(QStringLiteral("BitBtn1"));
        schliessen->setFocus(); // next after the list in the tab order
        QTRY_VERIFY(schliessen->hasFocus());
        fenster->findChild<QAction*>(QStringLiteral("menGrossbuchstaben"))->trigger();
        ereignisse.clear();
        QTest::keyClick(schliessen, Qt::Key_Backtab);
        QVERIFY(lbdatei->hasFocus());
        QTRY_VERIFY(!ereignisse.empty() && ereignisse.back().kind == 0);
        QCOMPARE(ereignisse.back().art, QAccessible::Focus);
        QCOMPARE(ereignisse.back().name, QStringLiteral("ZEILE 0"));
        // Before it, the list itself.
        const auto liste = std::find_if(ereignisse.begin(), ereignisse.end(),
                                        [](const Ereignis& e) { return e.art == QAccessible::Focus && e.kind == -1; });
        QVERIFY(liste != ereignisse.end() && liste + 1 != ereignisse.end());
        QVERIFY(listenzugang()->child(0)->state().focused);
    }

    // 23 M lines, all empty but the last, in untouched zeroed memory.
    void riesigerText()
    {
        constexpr std::size_t ZEILEN = 23'000'000;
        const char letzte[] = "die letzte Zeile";
        textmodell::Speicherblock bytes(sizeof letzte - 1);
        std::memcpy(bytes.daten(), letzte, sizeof letzte - 1);
        textmodell::Feld<std::uint64_t> anfang(ZEILEN + 1);
        anfang[ZEILEN] = sizeof letzte - 1;
        ZaehlendesModell modell;
        modell.setzen(textmodell::Zeilenansicht(
            std::make_shared<textmodell::Zeilen>(std::move(bytes), std::move(anfang), ZEILEN)));
        Zeilenliste liste;
        liste.resize(300, 144);
        liste.setModel(&modell);
        liste.show();
        QVERIFY(QTest::qWaitForWindowExposed(&liste));
        liste.grab();
        modell.gefragt.clear();

        QAccessibleInterface* zugang = QAccessible::queryAccessibleInterface(&liste);
        QCOMPARE(zugang->childCount(), int(ZEILEN));
        QAccessibleInterface* zeile = zugang->child(int(ZEILEN) - 1);
        QVERIFY(zeile);
        QCOMPARE(zeile->text(QAccessible::Name), QString::fromLatin1(letzte));
        QVERIFY(zeile->state().invisible);
        QCOMPARE(zugang->indexOfChild(zeile), int(ZEILEN) - 1);
        QCOMPARE(zugangVon(&liste)->gebauteZeilen(), 1);
        QCOMPARE(modell.gefragt, std::set<int>{int(ZEILEN) - 1});

        // However many rows are asked for, only the newest few are kept.
        const QAccessible::Id ersteId = QAccessible::uniqueId(zeile);
        for (int i = 0; i < Zeilenlistenzugang::ZWISCHENSPEICHER + 10; ++i)
            QVERIFY(zugang->child(i));
        QCOMPARE(zugangVon(&liste)->gebauteZeilen(), Zeilenlistenzugang::ZWISCHENSPEICHER);
        QVERIFY(!QAccessible::accessibleInterface(ersteId));
        QCOMPARE(zugang->child(Zeilenlistenzugang::ZWISCHENSPEICHER + 9)->text(QAccessible::Name), QString());

        modell.setzen(textmodell::Zeilenansicht());
        QCOMPARE(zugangVon(&liste)->gebauteZeilen(), 0);
        QCOMPARE(zugang->childCount(), 0);
    }

    // A window of 20 rows over 100 lines: when it moves, the rows screen
    // readers were given are released, and each row names the line it
    // shows now.
    void fensterVerschoben()
    {
        Zeilenmodell modell(nullptr, 20);
        const QByteArray text = nummerierteZeilen(100);
        modell.setzen(textmodell::Zeilenansicht(textmodell::Zeilen::zerlegen([&] {
            textmodell::Speicherblock b(static_cast<std::size_t>(text.size()));
            std::memcpy(b.daten(), text.constData(), b.groesse());
            return b;
        }())));
        Zeilenliste liste;
        liste.resize(300, 144);
        liste.setModel(&modell);
        liste.show();
        QVERIFY(QTest::qWaitForWindowExposed(&liste));
        liste.setFocus();
        QAccessibleInterface* zugang = QAccessible::queryAccessibleInterface(&liste);
        QCOMPARE(zugang->childCount(), 20);
        auto alleRichtig = [&] {
            for (int i = 0; i < 20; ++i)
                if (zugang->child(i)->text(QAccessible::Name)
                    != QStringLiteral("Zeile %1").arg(modell.fensteranfang() + std::size_t(i)))
                    return false;
            return true;
        };
        QVERIFY(alleRichtig());
        const QAccessible::Id alt = QAccessible::uniqueId(zugang->child(3));

        // Down until the window moves a little: most rows stay in it, on
        // other lines.
        while (modell.fensteranfang() == 0)
            QTest::keyClick(&liste, Qt::Key_Down);
        QVERIFY(modell.fensteranfang() < 20);
        QVERIFY(!QAccessible::accessibleInterface(alt));
        QCOMPARE(zugang->childCount(), 20);
        QVERIFY(alleRichtig());
        QTest::keyClick(&liste, Qt::Key_End);
        QCOMPARE(modell.fensteranfang(), std::size_t{80});
        QVERIFY(alleRichtig());
        QVERIFY(zugang->child(19)->state().focused);
        QCOMPARE(zugang->focusChild(), zugang->child(19));
    }

    // A row whose interface went invalid is made anew and counts as new:
    // the full cache releases the row made longest ago, not the new one.
    void zeileNeuGemacht()
    {
        constexpr int VOLL = Zeilenlistenzugang::ZWISCHENSPEICHER;
        QStringListModel modell(QStringList(VOLL + 10, QStringLiteral("Zeile")));
        Zeilenliste liste;
        liste.setModel(&modell);
        QAccessibleInterface* zugang = QAccessible::queryAccessibleInterface(&liste);
        const int letzte = modell.rowCount() - 1;
        QVERIFY(zugang->child(letzte));
        const QAccessible::Id ersteId = QAccessible::uniqueId(zugang->child(0));
        for (int i = 1; i < 10; ++i)
            QVERIFY(zugang->child(i));
        // The last row goes and comes back: its interface is invalid now.
        QVERIFY(modell.removeRows(letzte, 1));
        QVERIFY(modell.insertRows(letzte, 1));
        QAccessibleInterface* neu = zugang->child(letzte);
        QVERIFY(neu && neu->isValid());
        const QAccessible::Id neuId = QAccessible::uniqueId(neu);

        for (int i = 10; i < VOLL; ++i)
            QVERIFY(zugang->child(i));
        QCOMPARE(zugangVon(&liste)->gebauteZeilen(), VOLL);
        QVERIFY(!QAccessible::accessibleInterface(ersteId));
        QCOMPARE(QAccessible::accessibleInterface(neuId), neu);
        QCOMPARE(zugang->child(letzte), neu);
        QCOMPARE(zugang->indexOfChild(neu), letzte);
    }
};

QTEST_MAIN(TstZugang)
#include "tst_zugang.moc"
