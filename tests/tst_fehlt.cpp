// SPDX-License-Identifier: GPL-3.0-or-later
// Opens and saves that fail because what the path names is not there, or is
// no file: a missing file (by an absolute or relative path, with umlauts in
// its name), a folder, a file removed just before it is read, a named pipe,
// and for saving a missing folder or a folder in the target's place. An open
// throws Fehler with "Unable to open file "<absolute path>"", a save "Unable
// to create file "<absolute path>""; nothing changes: the lines loaded
// before stay, and nothing on disk is created or touched. On every platform.

#include "dateien.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

QString erwartet(const QString& absolut) { return "Unable to open file \"" + QDir::toNativeSeparators(absolut) + '"'; }

} // namespace

class TstFehlt : public QObject {
    Q_OBJECT

private slots:
    void oeffnen_data();
    void oeffnen();
    void speichern_data();
    void speichern();
};

void TstFehlt::oeffnen_data()
{
    // The path as given (relative to the test folder, which is the working
    // directory) and what is there before the open.
    QTest::addColumn<QString>("pfad");
    QTest::addColumn<QString>("vorhanden");
    QTest::newRow("missing file") << "<dir>/fehlt.txt"
                                  << "";
    QTest::newRow("missing file, relative path") << "fehlt.txt"
                                                 << "";
    QTest::newRow("missing file, name with umlauts") << QString::fromUtf8("<dir>/Grüße.txt") << "";
    QTest::newRow("folder") << "<dir>/ordner"
                            << "folder";
    QTest::newRow("folder, relative path") << "ordner"
                                           << "folder";
    QTest::newRow("file removed just before the read") << "<dir>/weg.txt"
                                                       << "removed";
    // Opening a named pipe would wait for a writer forever.
    QTest::newRow("named pipe") << "<dir>/rohr"
                                << "fifo";
}

void TstFehlt::oeffnen()
{
    QFETCH(QString, pfad);
    QFETCH(QString, vorhanden);

    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    const QString vorher = QDir::currentPath();
    QVERIFY(QDir::setCurrent(ordner.path()));
    const auto zurueck = qScopeGuard([&] { QDir::setCurrent(vorher); });

    pfad.replace(QStringLiteral("<dir>"), ordner.path());
    const QString absolut = QDir(ordner.path()).absoluteFilePath(pfad);
    const QString gut = ordner.filePath(QStringLiteral("gut.txt"));
    QVERIFY(schreiben(gut, "eins\r\nzwei\r\n"));
    if (vorhanden == "fifo") {
#ifdef Q_OS_UNIX
        QCOMPARE(mkfifo(QFile::encodeName(absolut).constData(), 0600), 0);
#else
        QSKIP("no named pipes in the file system here");
#endif
    }
    if (vorhanden == "folder") {
        QVERIFY(QDir().mkdir(absolut));
        QVERIFY(schreiben(absolut + QStringLiteral("/drin.txt"), "x"));
    }

    textmodell::Zeilenansicht liste = textdatei::laden(gut);
    const QStringList davor = eintraege(ordner.path());
    if (vorhanden == "removed") {
        // As when the file goes between the dialog and the read.
        QVERIFY(schreiben(absolut, "gleich weg\r\n"));
        QVERIFY(QFile::remove(absolut));
    }

    QCOMPARE(meldungVon([&] { liste = textdatei::laden(pfad); }), erwartet(absolut));

    QCOMPARE(liste.anzahl(), std::size_t{2});
    QCOMPARE(liste.zeile(0), std::string_view("eins"));
    QCOMPARE(liste.zeile(1), std::string_view("zwei"));
    QCOMPARE(eintraege(ordner.path()), davor);
    if (vorhanden == "folder")
        QCOMPARE(eintraege(absolut), QStringList{QStringLiteral("drin.txt")});
}

void TstFehlt::speichern_data()
{
    // The target relative to the test folder, and whether an old file of
    // that name is there (beside the missing folder).
    QTest::addColumn<QString>("ziel");
    QTest::newRow("folder missing") << "fehlt/datei.txt";
    QTest::newRow("target is a folder") << "ordner";
    QTest::newRow("target is a folder with a file in it") << "voll";
}

void TstFehlt::speichern()
{
    QFETCH(QString, ziel);
    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    QVERIFY(QDir(ordner.path()).mkdir(QStringLiteral("ordner")));
    QVERIFY(QDir(ordner.path()).mkdir(QStringLiteral("voll")));
    QVERIFY(schreiben(ordner.filePath(QStringLiteral("voll/drin.txt")), "x"));
    const QString pfad = ordner.filePath(ziel);
    const QStringList vorher = eintraege(ordner.path());

    QCOMPARE(meldungVon([&] { textdatei::speichern(pfad, ausZeilen({"a"})); }),
             QStringLiteral("Unable to create file \"%1\"")
                 .arg(QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath())));

    QCOMPARE(eintraege(ordner.path()), vorher);
    QVERIFY(!QFileInfo::exists(ordner.filePath(QStringLiteral("fehlt"))));
    QCOMPARE(eintraege(ordner.filePath(QStringLiteral("ordner"))), QStringList{});
    QCOMPARE(eintraege(ordner.filePath(QStringLiteral("voll"))), QStringList{QStringLiteral("drin.txt")});
}

QTEST_GUILESS_MAIN(TstFehlt)
#include "tst_fehlt.moc"
