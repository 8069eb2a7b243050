// SPDX-License-Identifier: GPL-3.0-or-later
// Saves and opens that run out of room: a save onto a full filesystem and
// one past a file-size limit must report "Stream write error", keep the old
// file byte for byte and leave no temporary file behind; a file bigger than
// the memory the program may use ends in "Not enough memory to open file
// "<path>"", not in a crash.
//
// The sizes sit around 16 KiB on purpose: that is the size of Qt's own
// write buffer. A save that fits into it fails only when the buffer is
// flushed, which a commit may not report (the 16 KiB - 1 rows); a save whose
// very last byte does not fit fails in a short write (the + 1 rows).
//
// Only root can mount the small tmpfs of volleDatentraeger: CTest runs it as
// a test of its own, so that it shows as skipped for anybody else.

#include "dateien.h"
#include "kind.h"
#include "testlauf.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr qint64 MiB = 1024 * KiB;

qint64 freierPlatz(const QString& ordner)
{
    struct statvfs s {};
    if (statvfs(QFile::encodeName(ordner).constData(), &s) != 0)
        return -1;
    return static_cast<qint64>(s.f_bavail) * static_cast<qint64>(s.f_frsize);
}

} // namespace

class TstKeinPlatz : public QObject {
    Q_OBJECT

private slots:
    void volleDatentraeger_data();
    void volleDatentraeger();
    void dateigroessengrenze_data();
    void dateigroessengrenze();
    void zuGrossFuerDenSpeicher();
};

// Rows shared by both kinds of failure: how much room there is (free bytes
// on the filesystem, or the file-size limit) and how big the saved file is.
static void platzUndGroesse()
{
    QTest::addColumn<qint64>("platz");
    QTest::addColumn<qint64>("groesse");
    QTest::addColumn<bool>("gelingt");
    QTest::newRow("16 KiB - 1 into 12 KiB") << 12 * KiB << 16 * KiB - 1 << false;
    QTest::newRow("16 KiB + 1 into 16 KiB, the last byte fails") << 16 * KiB << 16 * KiB + 1 << false;
    QTest::newRow("5 MiB into 1 MiB") << 1 * MiB << 5 * MiB << false;
    QTest::newRow("5 MiB + 1 into 5 MiB, the last byte fails") << 5 * MiB << 5 * MiB + 1 << false;
    QTest::newRow("16 KiB into 16 KiB, fits exactly") << 16 * KiB << 16 * KiB << true;
}

void TstKeinPlatz::volleDatentraeger_data() { platzUndGroesse(); }

void TstKeinPlatz::volleDatentraeger()
{
    QFETCH(qint64, platz);
    QFETCH(qint64, groesse);
    QFETCH(bool, gelingt);
    if (geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");

    QTemporaryDir basis;
    QVERIFY(basis.isValid());
    const QByteArray punkt = QFile::encodeName(basis.path());
    const QByteArray optionen = "size=" + QByteArray::number(platz + 64 * KiB) + ",mode=0700";
    if (mount("tmpfs", punkt.constData(), "tmpfs", MS_NOSUID | MS_NODEV, optionen.constData()) != 0)
        QSKIP(qPrintable(QStringLiteral("this machine does not allow mounting a tmpfs: ") + qt_error_string(errno)));
    const auto aushaengen = qScopeGuard([&] { umount2(punkt.constData(), MNT_DETACH); });

    const QString ordner = basis.path();
    const QString ziel = ordner + QStringLiteral("/ziel.txt");
    QVERIFY(schreiben(ziel, ALT));
    // Take up all but `platz` bytes (tmpfs counts whole pages).
    const qint64 fuellen = freierPlatz(ordner) - platz;
    QVERIFY2(fuellen >= 0 && fuellen % (4 * KiB) == 0, qPrintable(QString::number(fuellen)));
    QVERIFY(schreiben(ordner + QStringLiteral("/fueller"), QByteArray(fuellen, 'f')));
    QCOMPARE(freierPlatz(ordner), platz);
    const QStringList vorher = eintraege(ordner);

    const auto zeilen = zeilenFuerGroesse(static_cast<std::size_t>(groesse));
    const QString meldung = meldungVon([&] { textdatei::speichern(ziel, zeilen); });

    if (gelingt) {
        QCOMPARE(meldung, QString());
        QCOMPARE(lesen(ziel).toStdString(), gespeicherteBytes(zeilen));
    } else {
        QCOMPARE(meldung, QStringLiteral("Stream write error"));
        QCOMPARE(lesen(ziel), ALT);
    }
    QCOMPARE(eintraege(ordner), vorher);
}

void TstKeinPlatz::dateigroessengrenze_data() { platzUndGroesse(); }

// The limit is set in a child process: the test itself must go on writing.
void TstKeinPlatz::dateigroessengrenze()
{
    QFETCH(qint64, platz);
    QFETCH(qint64, groesse);
    QFETCH(bool, gelingt);

    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    const QString ziel = ordner.filePath(QStringLiteral("ziel.txt"));
    QVERIFY(schreiben(ziel, ALT));
    const QStringList vorher = eintraege(ordner.path());

    const Kindergebnis kind =
        kindAusfuehren({QStringLiteral("speichern"), ziel, QString::number(groesse), QString::number(platz)});
    QVERIFY(kind.beendet);
    const QString meldung = kind.ausgabe;

    if (gelingt) {
        QCOMPARE(kind.code, 0);
        const auto zeilen = zeilenFuerGroesse(static_cast<std::size_t>(groesse));
        QCOMPARE(lesen(ziel).toStdString(), gespeicherteBytes(zeilen));
    } else {
        QCOMPARE(meldung, QStringLiteral("Stream write error"));
        QCOMPARE(kind.code, 1);
        QCOMPARE(lesen(ziel), ALT);
    }
    QCOMPARE(eintraege(ordner.path()), vorher);
}

// A file bigger than the memory the program may use ends in a message, not
// in a crash. Tested in a child process whose address space is capped.
void TstKeinPlatz::zuGrossFuerDenSpeicher()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers need more address space than the cap allows");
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

TEXTFADEN_TEST_MAIN(TstKeinPlatz)
#include "tst_kein_platz.moc"
