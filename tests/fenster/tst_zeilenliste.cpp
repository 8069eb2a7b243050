// SPDX-License-Identifier: GPL-3.0-or-later
// The list's model and view: bounds, decoding for the screen, and moving
// through a text far bigger than any row count times row height fits into
// an int, and through one of more lines than an int counts.

#include "zeilenliste.h"

#include "dateien.h"
#include "testzeilen.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <set>
#include <string>

namespace {

// Rows without any lines behind them, as many as asked for: the view's
// arithmetic needs only the count, and each row's text says which it is.
class RiesenModell : public QAbstractListModel {
public:
    explicit RiesenModell(int zeilen) : zeilen_(zeilen) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : zeilen_; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= zeilen_)
            return {};
        gefragt.insert(index.row());
        return QString::number(index.row());
    }
    mutable std::set<int> gefragt;

private:
    int zeilen_;
};

// Shows the view of `m` at the window's size, with the focus; false when it
// does not come up.
bool zeigen(Zeilenliste& v, QAbstractItemModel& m)
{
    v.resize(300, 144);
    v.setModel(&m);
    v.show();
    if (!QTest::qWaitForWindowExposed(&v))
        return false;
    v.setFocus();
    return true;
}

// Lines made up as they are asked for, as many as wanted, each saying which
// it is: a text of more lines than an int counts, without the text.
class ErfundeneZeilen : public Zeilenmodell {
public:
    explicit ErfundeneZeilen(std::size_t anzahl, std::size_t fenster = FENSTER)
        : Zeilenmodell(nullptr, fenster), anzahl_(anzahl)
    {
    }
    std::size_t zeilenzahl() const override { return anzahl_; }

protected:
    std::string_view zeile(std::size_t i) const override
    {
        text_ = "Zeile " + std::to_string(i);
        return text_;
    }

private:
    std::size_t anzahl_;
    mutable std::string text_;
};

QString zeileText(std::size_t i) { return QStringLiteral("Zeile %1").arg(i); }

constexpr std::size_t DREI_MILLIARDEN = 3'000'000'000;

// Lets the test make an index the model would never hand out.
struct OffenesModell : Zeilenmodell {
    using Zeilenmodell::createIndex;
};

} // namespace

class TstZeilenliste : public QObject {
    Q_OBJECT

private slots:
    void modellGrenzen()
    {
        OffenesModell m;
        m.setzen(ausBytes("eins\nzwei\n"));
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.rowCount(m.index(0)), 0); // a list has no children
        QCOMPARE(m.index(1).data().toString(), QStringLiteral("zwei"));
        QVERIFY(!m.index(2).data().isValid());
        QVERIFY(!m.data(m.createIndex(5, 0)).isValid());
        QVERIFY(!m.data(m.createIndex(-1, 0)).isValid());
        QVERIFY(!m.index(0).data(Qt::EditRole).isValid());
    }

    void bildschirm_data()
    {
        QTest::addColumn<QByteArray>("zeile");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTF-8") << QByteArray("Grüße") << QStringLiteral("Grüße");
        QTest::newRow("Latin-1") << QByteArray("Gr\xfc\xdf"
                                               "e")
                                 << QStringLiteral("Grüße");
        QTest::newRow("mixed is Windows-1252") << QByteArray("ü\xfc") << QStringLiteral("Ã¼ü");
        // Old Windows text: 0x80 to 0x9F are Windows-1252's, not Latin-1's controls.
        QTest::newRow("Windows-1252") << QByteArray("\x80 \x84gut\x93 \x96 \x85 \x8a\x9f\xa0\xff")
                                      << QStringLiteral("€ „gut“ – … ŠŸ\u00a0ÿ");
        QTest::newRow("undefined in Windows-1252")
            << QByteArray("\x81\x8d\x8f\x90\x9d") << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
        QTest::newRow("byte 0") << QByteArray("a\0b", 3) << QString::fromLatin1("a\0b", 3);
        // A long line is decoded only as far as the screen can show it.
        QTest::newRow("huge line") << QByteArray(100000, 'x') << QString(int(Zeilenmodell::ANZEIGEBYTES), 'x');
        QTest::newRow("huge Windows-1252 line")
            << QByteArray(100000, '\x80') << QString(int(Zeilenmodell::ANZEIGEBYTES), QChar(0x20AC));
    }
    void bildschirm()
    {
        QFETCH(QByteArray, zeile);
        QFETCH(QString, text);
        Zeilenmodell m;
        m.setzen(ausBytes((zeile + "\n").toStdString()));
        QCOMPARE(m.index(0).data().toString(), text);
    }

    // Rows are ints: of 3e9 lines the model shows a window of 2^31 - 1,
    // which moves over them; the rows handed out move with their lines.
    void mehrZeilenAlsEinIntZaehlt()
    {
        ErfundeneZeilen m(DREI_MILLIARDEN);
        QCOMPARE(m.rowCount(), INT_MAX);
        QCOMPARE(m.index(0).data().toString(), zeileText(0));
        QCOMPARE(m.index(INT_MAX - 1).data().toString(), zeileText(INT_MAX - 1));
        QVERIFY(!m.index(INT_MAX).isValid());

        QSignalSpy umgestellt(&m, &QAbstractItemModel::layoutChanged);
        QSignalSpy zurueck(&m, &QAbstractItemModel::modelReset);
        const QPersistentModelIndex spaet(m.index(INT_MAX - 1)), frueh(m.index(5));
        m.fensterVerschieben(500'000'000);
        QCOMPARE(m.fensteranfang(), std::size_t{500'000'000});
        QCOMPARE(m.rowCount(), INT_MAX);
        QCOMPARE(spaet.row(), INT_MAX - 1 - 500'000'000);
        QCOMPARE(spaet.data().toString(), zeileText(INT_MAX - 1));
        QVERIFY(!frueh.isValid()); // its line is no longer in the window

        // No further than the last line: the last row is the last line.
        m.fensterVerschieben(std::size_t(-1));
        QCOMPARE(m.fensteranfang(), DREI_MILLIARDEN - INT_MAX);
        QCOMPARE(m.index(INT_MAX - 1).data().toString(), zeileText(DREI_MILLIARDEN - 1));
        QCOMPARE(spaet.data().toString(), zeileText(INT_MAX - 1));
        const QPersistentModelIndex letzte(m.index(INT_MAX - 1));
        m.fensterVerschieben(DREI_MILLIARDEN - INT_MAX); // already there
        QCOMPARE(umgestellt.count(), 2);

        m.fensterVerschieben(0);
        QCOMPARE(spaet.row(), INT_MAX - 1);
        QVERIFY(!letzte.isValid());
        QCOMPARE(umgestellt.count(), 3);
        QCOMPARE(zurueck.count(), 0);
        // Rows that leave a small window at its bottom, too.
        ErfundeneZeilen klein(100, 10);
        klein.fensterVerschieben(50);
        const QPersistentModelIndex unten(klein.index(9)), oben(klein.index(0));
        klein.fensterVerschieben(45);
        QVERIFY(!unten.isValid());
        QCOMPARE(oben.row(), 5);
        QCOMPARE(oben.data().toString(), zeileText(50));

        // New lines are shown from the first.
        m.fensterVerschieben(7);
        m.setzen(ausBytes("x\n"));
        QCOMPARE(m.fensteranfang(), std::size_t{0});
    }

    // The view over 3e9 lines: End goes to the very last, Home back, and the
    // scroll bar reaches the end too.
    void dreiMilliardenZeilen()
    {
        ErfundeneZeilen m(DREI_MILLIARDEN);
        Zeilenliste v;
        QVERIFY(zeigen(v, m));
        const int n = v.sichtbareZeilen();
        QCOMPARE(v.verticalScrollBar()->maximum(), INT_MAX - n);

        QTest::keyClick(&v, Qt::Key_End);
        QCOMPARE(v.currentIndex().data().toString(), zeileText(DREI_MILLIARDEN - 1));
        QCOMPARE(v.ersteSichtbareZeile(), DREI_MILLIARDEN - static_cast<std::size_t>(n));
        QVERIFY(v.selectionModel()->isSelected(v.currentIndex()));
        const QRect letzte = v.visualRect(v.currentIndex());
        QCOMPARE(letzte.top(), (n - 1) * v.zeilenhoehe());
        QCOMPARE(v.indexAt(letzte.center()), v.currentIndex());
        QTest::keyClick(&v, Qt::Key_PageUp);
        QCOMPARE(v.currentIndex().data().toString(), zeileText(DREI_MILLIARDEN - static_cast<std::size_t>(n)));
        QTest::keyClick(&v, Qt::Key_Home);
        QCOMPARE(v.currentIndex().data().toString(), zeileText(0));
        QCOMPARE(v.ersteSichtbareZeile(), std::size_t{0});

        // The handle pulled to the bottom and let go, until the window has
        // moved to the end.
        QScrollBar* leiste = v.verticalScrollBar();
        for (int zug = 0; zug < 4 && v.ersteSichtbareZeile() + static_cast<std::size_t>(n) < DREI_MILLIARDEN; ++zug) {
            const std::size_t vorher = m.fensteranfang();
            leiste->setSliderDown(true);
            leiste->setValue(leiste->maximum());
            QCOMPARE(m.fensteranfang(), vorher); // not under the pointer
            leiste->setSliderDown(false);
        }
        QCOMPARE(v.ersteSichtbareZeile(), DREI_MILLIARDEN - static_cast<std::size_t>(n));
        QCOMPARE(v.indexAt(QPoint(5, 1)).data().toString(), zeileText(DREI_MILLIARDEN - static_cast<std::size_t>(n)));
    }

    // A window of 40 rows over 1000 lines: every line reached by the keys,
    // one by one and a page at a time, and by scrolling, with the lines on
    // screen staying put whenever the window moves.
    void fensterWandertMit()
    {
        constexpr std::size_t ZEILEN = 1000;
        QByteArray text;
        for (std::size_t i = 0; i < ZEILEN; ++i)
            text += zeileText(i).toUtf8() + '\n';
        Zeilenmodell m(nullptr, 40);
        m.setzen(ausBytes(text.toStdString()));
        QCOMPARE(m.rowCount(), 40);
        Zeilenliste v;
        QVERIFY(zeigen(v, m));
        const auto n = static_cast<std::size_t>(v.sichtbareZeilen());
        QVERIFY(n > 2 && n < 10);

        QCOMPARE(v.currentIndex().data().toString(), zeileText(0));
        for (std::size_t i = 1; i < ZEILEN; ++i) {
            QTest::keyClick(&v, Qt::Key_Down);
            QCOMPARE(v.currentIndex().data().toString(), zeileText(i));
            QVERIFY(v.selectionModel()->isSelected(v.currentIndex()));
            QVERIFY(!v.visualRect(v.currentIndex()).isNull()); // on screen
        }
        QTest::keyClick(&v, Qt::Key_Down);
        QCOMPARE(v.currentIndex().data().toString(), zeileText(ZEILEN - 1));
        QCOMPARE(v.selectionModel()->selectedRows().size(), 1);
        for (std::size_t i = ZEILEN - 1; i-- > 0;) {
            QTest::keyClick(&v, Qt::Key_Up);
            QCOMPARE(v.currentIndex().data().toString(), zeileText(i));
        }
        for (std::size_t i = n - 1; i < ZEILEN + n; i += n - 1) {
            QTest::keyClick(&v, Qt::Key_PageDown);
            QCOMPARE(v.currentIndex().data().toString(), zeileText(std::min(i, ZEILEN - 1)));
        }
        QTest::keyClick(&v, Qt::Key_Home);
        QCOMPARE(v.currentIndex().data().toString(), zeileText(0));
        QTest::keyClick(&v, Qt::Key_End);
        QCOMPARE(v.currentIndex().data().toString(), zeileText(ZEILEN - 1));
        QCOMPARE(v.ersteSichtbareZeile(), ZEILEN - n);

        // Page by page from the top with the scroll bar: never a line
        // skipped or shown twice, and the row drawn first is the line shown.
        QTest::keyClick(&v, Qt::Key_Home);
        QScrollBar* leiste = v.verticalScrollBar();
        for (std::size_t erste = 0; erste < ZEILEN - n; erste += n) {
            QCOMPARE(v.ersteSichtbareZeile(), erste);
            QCOMPARE(v.indexAt(QPoint(5, 1)).data().toString(), zeileText(erste));
            leiste->triggerAction(QAbstractSlider::SliderPageStepAdd);
        }
        QCOMPARE(v.ersteSichtbareZeile(), ZEILEN - n);
        for (std::size_t erste = ZEILEN - n; erste > 0; --erste) {
            QCOMPARE(v.ersteSichtbareZeile(), erste);
            leiste->triggerAction(QAbstractSlider::SliderSingleStepSub);
        }
        QCOMPARE(v.ersteSichtbareZeile(), std::size_t{0});
    }

    void tastaturUndMaus()
    {
        Zeilenmodell m;
        QByteArray text;
        for (int i = 0; i < 100; ++i)
            text += "Zeile " + QByteArray::number(i) + '\n';
        m.setzen(ausBytes(text.toStdString()));
        Zeilenliste v;
        QVERIFY(zeigen(v, m));
        const int n = v.sichtbareZeilen();
        QVERIFY(n > 2 && n < 20);
        QCOMPARE(v.verticalScrollBar()->maximum(), 100 - n);
        QCOMPARE(v.horizontalScrollBar()->maximum(), Zeilenliste::BREITE - v.viewport()->width());

        QCOMPARE(v.currentIndex().row(), 0); // focus makes the first row current
        QTest::keyClick(&v, Qt::Key_Down);
        QCOMPARE(v.currentIndex().row(), 1);
        QVERIFY(v.selectionModel()->isRowSelected(1, {}));
        QTest::keyClick(&v, Qt::Key_PageDown);
        QCOMPARE(v.currentIndex().row(), n);
        QCOMPARE(v.verticalScrollBar()->value(), 1); // scrolled just far enough
        QTest::keyClick(&v, Qt::Key_End);
        QCOMPARE(v.currentIndex().row(), 99);
        QCOMPARE(v.verticalScrollBar()->value(), 100 - n);
        QTest::keyClick(&v, Qt::Key_Down);
        QCOMPARE(v.currentIndex().row(), 99);
        QTest::keyClick(&v, Qt::Key_PageUp);
        QCOMPARE(v.currentIndex().row(), 99 - (n - 1));
        QTest::keyClick(&v, Qt::Key_Home);
        QCOMPARE(v.currentIndex().row(), 0);
        QCOMPARE(v.verticalScrollBar()->value(), 0);
        QTest::keyClick(&v, Qt::Key_Up);
        QCOMPARE(v.currentIndex().row(), 0);

        // A click selects the row under the pointer.
        const int h = v.zeilenhoehe();
        QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, QPoint(20, 2 * h + h / 2));
        QCOMPARE(v.currentIndex().row(), 2);
        QCOMPARE(v.selectionModel()->selectedRows(), QModelIndexList{m.index(2)});
        QCOMPARE(v.indexAt(QPoint(500, 2 * h + 1)).row(), 2); // rows are wider than the viewport

        // New lines start from the top with nothing selected.
        QTest::keyClick(&v, Qt::Key_End);
        m.setzen(ausBytes("x\ny\n"));
        QTRY_COMPARE(v.verticalScrollBar()->maximum(), 0);
        QCOMPARE(v.verticalScrollBar()->value(), 0);
        QVERIFY(!v.currentIndex().isValid());
    }

    // 200 M rows of 18 px each would be 3.6e9 px: scrolling by rows keeps
    // every coordinate small.
    void riesigerText()
    {
        constexpr int ZEILEN = 200'000'000;
        RiesenModell m(ZEILEN);
        Zeilenliste v;
        QVERIFY(zeigen(v, m));
        const int n = v.sichtbareZeilen();
        QCOMPARE(m.rowCount(), ZEILEN);
        QCOMPARE(v.verticalScrollBar()->maximum(), ZEILEN - n);

        QTest::keyClick(&v, Qt::Key_End);
        QCOMPARE(v.currentIndex().row(), ZEILEN - 1);
        QCOMPARE(v.verticalScrollBar()->value(), ZEILEN - n);
        const QRect letzte = v.visualRect(m.index(ZEILEN - 1));
        QCOMPARE(letzte.top(), (n - 1) * v.zeilenhoehe());
        QCOMPARE(v.indexAt(letzte.center()).row(), ZEILEN - 1);
        QVERIFY(v.visualRect(m.index(0)).isNull()); // far off screen
        QTest::keyClick(&v, Qt::Key_PageUp);
        QCOMPARE(v.currentIndex().row(), ZEILEN - n);
        // Painting asks only for the rows on screen, and the one partly below.
        m.gefragt.clear();
        v.grab();
        QVERIFY(!m.gefragt.empty());
        QCOMPARE(*m.gefragt.begin(), v.verticalScrollBar()->value());
        QVERIFY(*m.gefragt.rbegin() <= v.verticalScrollBar()->value() + n);
    }
};

QTEST_MAIN(TstZeilenliste)
#include "tst_zeilenliste.moc"
