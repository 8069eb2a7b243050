// SPDX-License-Identifier: GPL-3.0-or-later
// The list's model and view: bounds, decoding for the screen, refusing what
// cannot be shown, and moving through a text far bigger than any row count
// times row height fits into an int.

#include "zeilenliste.h"

#include "dateien.h"
#include "testzeilen.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <set>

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

    void zuVieleZeilenAbgelehnt()
    {
        Zeilenmodell m(nullptr, 2);
        m.setzen(ausBytes("a\nb\n"));
        QSignalSpy zurueck(&m, &QAbstractItemModel::modelAboutToBeReset);
        QCOMPARE(meldungVon([&] { m.setzen(ausBytes("1\n2\n3\n")); }),
                 QStringLiteral("The text has 3 lines, more than the list can show (2)"));
        QCOMPARE(zurueck.count(), 0);
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.index(0).data().toString(), QStringLiteral("a"));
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
