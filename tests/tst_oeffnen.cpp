// SPDX-License-Identifier: GPL-3.0-or-later
// Opens that fail: a missing file, a folder, a file removed just before it
// is read, a file the user may not read, a file too big for the memory. Each throws Fehler with
// "Unable to open file "<absolute path>"" and changes nothing: the lines
// loaded before stay, and nothing on disk is created or touched.

#include "dateien.h"
#include "kind.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString erwartet(const QString& absolut) { return "Unable to open file \"" + absolut + '"'; }

} // namespace

class TstOeffnen : public QObject {
    Q_OBJECT

private slots:
    void fehlschlag_data();
    void fehlschlag();
    void unlesbar_data();
    void unlesbar();
    void zuGrossFuerDenSpeicher();
};

void TstOeffnen::fehlschlag_data()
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

void TstOeffnen::fehlschlag()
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

void TstOeffnen::unlesbar_data()
{
    QTest::addColumn<int>("rechte");
    QTest::addColumn<bool>("gelingt");
    // The readable row shows the child can reach the file at all, so the
    // unreadable one fails for the file's own permissions.
    QTest::newRow("readable") << 0644 << true;
    QTest::newRow("unreadable") << 0600 << false;
    QTest::newRow("no permissions at all") << 0000 << false;
}

// As root, every file is readable: the load then runs in a child process
// that has given up root for "nobody".
void TstOeffnen::unlesbar()
{
    QFETCH(int, rechte);
    QFETCH(bool, gelingt);

    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    QVERIFY(QFile::setPermissions(ordner.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                     | QFile::ExeOther));
    const QString datei = ordner.filePath(QStringLiteral("geheim.txt"));
    const QByteArray bytes = "nur f\xC3\xBCr mich\r\n";
    QVERIFY(schreiben(datei, bytes));
    QCOMPARE(chmod(QFile::encodeName(datei).constData(), static_cast<mode_t>(rechte)), 0);

    QString meldung;
    if (geteuid() == 0) {
        const Kindergebnis kind =
            kindAusfuehren({QStringLiteral("laden"), datei, QStringLiteral("65534"), QStringLiteral("-")});
        QVERIFY(kind.beendet);
        if (kind.code == 2)
            QSKIP(qPrintable("cannot become the user nobody: " + kind.fehler));
        meldung = kind.ausgabe;
        QCOMPARE(kind.code, gelingt ? 0 : 1);
    } else {
        meldung = meldungVon([&] { textdatei::laden(datei); });
    }

    QCOMPARE(meldung, gelingt ? QString() : erwartet(datei));
    struct stat s {};
    QCOMPARE(stat(QFile::encodeName(datei).constData(), &s), 0);
    QCOMPARE(static_cast<int>(s.st_mode & 07777), rechte);
    QVERIFY(chmod(QFile::encodeName(datei).constData(), 0600) == 0);
    QCOMPARE(lesen(datei), bytes);
}

// A file bigger than the memory the program may use ends in a message, not
// in a crash. Tested in a child process whose address space is capped.
void TstOeffnen::zuGrossFuerDenSpeicher()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer needs more address space than the cap allows");
#else
    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    const QString pfad = ordner.filePath(QStringLiteral("gross.txt"));
    {
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64{512} << 20)); // sparse: costs no disk
    }
    const Kindergebnis kind =
        kindAusfuehren({QStringLiteral("laden"), pfad, QStringLiteral("-"), QString::number(qint64{256} << 20)});
    QVERIFY(kind.beendet);
    QCOMPARE(kind.ausgabe, QStringLiteral("Not enough memory to open file \"%1\"").arg(pfad));
    QCOMPARE(kind.code, 1);
#endif
}

QTEST_GUILESS_MAIN(TstOeffnen)
#include "tst_oeffnen.moc"
