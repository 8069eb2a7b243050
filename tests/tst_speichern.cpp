// SPDX-License-Identifier: GPL-3.0-or-later
// Saves that fail for real: onto a full filesystem and past a file-size
// limit. Each must report "Stream write error", keep the old file byte for
// byte and leave no temporary file behind. A target that cannot be created
// or replaced gives "Unable to create file "<path>"" and stays as it was.
// Saves through a symbolic link must write the link's target and keep the
// link and the target's permissions.
//
// The sizes sit around 16 KiB on purpose: that is the size of Qt's own
// write buffer. A save that fits into it fails only when the buffer is
// flushed, which a commit may not report (the 16 KiB - 1 rows); a save whose
// very last byte does not fit fails in a short write (the + 1 rows).

#include "dateien.h"
#include "kind.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
const QByteArray ALT = "alter Inhalt\r\nbleibt\r\n";

qint64 freierPlatz(const QString& ordner)
{
    struct statvfs s {};
    if (statvfs(QFile::encodeName(ordner).constData(), &s) != 0)
        return -1;
    return static_cast<qint64>(s.f_bavail) * static_cast<qint64>(s.f_frsize);
}

// The message speichern() threw, or "" when it succeeded.
QString speichernMeldung(const QString& pfad, const textmodell::Zeilenansicht& zeilen)
{
    return meldungVon([&] { textdatei::speichern(pfad, zeilen); });
}

} // namespace

class TstSpeichern : public QObject {
    Q_OBJECT

private slots:
    void volleDatentraeger_data();
    void volleDatentraeger();
    void dateigroessengrenze_data();
    void dateigroessengrenze();
    void verknuepfung_data();
    void verknuepfung();
    void erstellenFehlschlag_data();
    void erstellenFehlschlag();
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

void TstSpeichern::volleDatentraeger_data() { platzUndGroesse(); }

void TstSpeichern::volleDatentraeger()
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
        QSKIP(qPrintable(QStringLiteral("this machine does not allow mounting a tmpfs: ")
                         + QString::fromLocal8Bit(std::strerror(errno))));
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
    const QString meldung = speichernMeldung(ziel, zeilen);

    if (gelingt) {
        QCOMPARE(meldung, QString());
        QCOMPARE(lesen(ziel).toStdString(), gespeicherteBytes(zeilen));
    } else {
        QCOMPARE(meldung, QStringLiteral("Stream write error"));
        QCOMPARE(lesen(ziel), ALT);
    }
    QCOMPARE(eintraege(ordner), vorher);
}

void TstSpeichern::dateigroessengrenze_data() { platzUndGroesse(); }

// The limit is set in a child process: the test itself must go on writing.
void TstSpeichern::dateigroessengrenze()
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

void TstSpeichern::verknuepfung_data()
{
    // Where the link lives and what it says, relative to the test folder;
    // "" saves to the file itself.
    QTest::addColumn<QString>("verknuepfung");
    QTest::addColumn<QString>("verweis");
    QTest::addColumn<int>("rechte");
    QTest::newRow("the file itself") << QString() << QString() << 0640;
    QTest::newRow("relative link") << "verweis.txt"
                                   << "daten/ziel.txt" << 0604;
    QTest::newRow("absolute link") << "verweis.txt"
                                   << "<abs>/daten/ziel.txt" << 0640;
    QTest::newRow("link in another folder") << "anderswo/verweis.txt"
                                            << "../daten/ziel.txt" << 0660;
    QTest::newRow("link to a link") << "verweis.txt"
                                    << "anderswo/zwischen.txt" << 0604;
}

void TstSpeichern::verknuepfung()
{
    QFETCH(QString, verknuepfung);
    QFETCH(QString, verweis);
    QFETCH(int, rechte);

    QTemporaryDir basis;
    QVERIFY(basis.isValid());
    const QString b = basis.path();
    QVERIFY(QDir(b).mkpath(QStringLiteral("daten")));
    QVERIFY(QDir(b).mkpath(QStringLiteral("anderswo")));
    const QString ziel = b + QStringLiteral("/daten/ziel.txt");
    QVERIFY(schreiben(ziel, ALT));
    QCOMPARE(chmod(QFile::encodeName(ziel).constData(), static_cast<mode_t>(rechte)), 0);
    QVERIFY(symlink("../daten/ziel.txt", QFile::encodeName(b + QStringLiteral("/anderswo/zwischen.txt"))) == 0);

    QString pfad = ziel;
    const QByteArray verweisText = QFile::encodeName(verweis.replace(QStringLiteral("<abs>"), b));
    if (!verknuepfung.isEmpty()) {
        pfad = b + '/' + verknuepfung;
        QCOMPARE(symlink(verweisText.constData(), QFile::encodeName(pfad).constData()), 0);
    }
    const QStringList vorherDaten = eintraege(b + QStringLiteral("/daten"));
    const QStringList vorherBasis = eintraege(b);
    const QStringList vorherAnderswo = eintraege(b + QStringLiteral("/anderswo"));

    const auto zeilen = zeilenFuerGroesse(20 * KiB);
    QCOMPARE(speichernMeldung(pfad, zeilen), QString());

    QCOMPARE(lesen(ziel).toStdString(), gespeicherteBytes(zeilen));
    struct stat s {};
    QCOMPARE(lstat(QFile::encodeName(ziel).constData(), &s), 0);
    QVERIFY(S_ISREG(s.st_mode));
    QCOMPARE(static_cast<int>(s.st_mode & 07777), rechte);
    if (!verknuepfung.isEmpty()) {
        char gelesen[4096] = {};
        QVERIFY(readlink(QFile::encodeName(pfad).constData(), gelesen, sizeof gelesen - 1) > 0);
        QCOMPARE(QByteArray(gelesen), verweisText);
    }
    QCOMPARE(eintraege(b + QStringLiteral("/daten")), vorherDaten);
    QCOMPARE(eintraege(b), vorherBasis);
    QCOMPARE(eintraege(b + QStringLiteral("/anderswo")), vorherAnderswo);
}

void TstSpeichern::erstellenFehlschlag_data()
{
    // The target relative to the folder "daten", the permissions of that
    // folder and of the old target (-1: no old file), and whether the save
    // runs as an ordinary user (as root permissions are not enforced).
    QTest::addColumn<QString>("ziel");
    QTest::addColumn<int>("ordnerRechte");
    QTest::addColumn<int>("dateiRechte");
    QTest::addColumn<bool>("alsBenutzer");
    QTest::addColumn<bool>("gelingt");
    QTest::addColumn<QString>("meldung"); // of a failure; "" for "Unable to create file "…""
    QTest::newRow("folder does not exist") << "fehlt/ziel.txt" << 0755 << -1 << false << false << QString();
    QTest::newRow("target is a folder") << "ordner" << 0755 << -1 << false << false << QString();
    QTest::newRow("read-only file") << "ziel.txt" << 0777 << 0444 << true << false << QString();
    // The old file survives a failed save only because the new content is
    // written beside it first; a folder that takes no new file refuses the
    // save even when the target itself is writable.
    QTest::newRow("writable file in a read-only folder") << "ziel.txt" << 0755 << 0666 << true << false << QString();
    QTest::newRow("writable file in a writable folder") << "ziel.txt" << 0777 << 0666 << true << true << QString();
    // In a shared folder with the sticky bit (as /tmp), only the owner may
    // replace a file: the new content is written, and the replace at the
    // end fails. The new file goes again.
    QTest::newRow("another's writable file in a sticky folder: the replace fails")
        << "ziel.txt" << 01777 << 0666 << true << false << QStringLiteral("Stream write error");
}

void TstSpeichern::erstellenFehlschlag()
{
    QFETCH(QString, ziel);
    QFETCH(int, ordnerRechte);
    QFETCH(int, dateiRechte);
    QFETCH(bool, alsBenutzer);
    QFETCH(bool, gelingt);
    QFETCH(QString, meldung);
    if ((ordnerRechte & S_ISVTX) && geteuid() != 0)
        QSKIP("the file of another user needs root to set up");

    QTemporaryDir basis;
    QVERIFY(basis.isValid());
    QCOMPARE(chmod(QFile::encodeName(basis.path()).constData(), 0755), 0);
    const QString ordner = basis.filePath(QStringLiteral("daten"));
    QVERIFY(QDir().mkpath(ordner + QStringLiteral("/ordner")));
    const QString pfad = ordner + '/' + ziel;
    if (dateiRechte >= 0) {
        QVERIFY(schreiben(pfad, ALT));
        QCOMPARE(chmod(QFile::encodeName(pfad).constData(), static_cast<mode_t>(dateiRechte)), 0);
    }
    QCOMPARE(chmod(QFile::encodeName(ordner).constData(), static_cast<mode_t>(ordnerRechte)), 0);
    // So that the folder can be removed again.
    const auto aufraeumen = qScopeGuard([&] { chmod(QFile::encodeName(ordner).constData(), 0700); });
    const QStringList vorher = eintraege(ordner);

    QStringList argumente{QStringLiteral("speichern"), pfad, QStringLiteral("100"), QStringLiteral("-")};
    if (alsBenutzer && geteuid() == 0)
        argumente << QStringLiteral("65534");
    const Kindergebnis kind = kindAusfuehren(argumente);
    QVERIFY(kind.beendet);
    if (kind.code == 2)
        QSKIP("cannot become the user nobody");

    if (gelingt) {
        QCOMPARE(kind.code, 0);
        QCOMPARE(lesen(pfad).toStdString(), gespeicherteBytes(zeilenFuerGroesse(100)));
    } else {
        QCOMPARE(kind.ausgabe, meldung.isEmpty() ? "Unable to create file \"" + pfad + '"' : meldung);
        QCOMPARE(kind.code, 1);
        if (dateiRechte >= 0)
            QCOMPARE(lesen(pfad), ALT);
        QCOMPARE(eintraege(ordner), vorher);
        QVERIFY(!QFileInfo::exists(ordner + QStringLiteral("/fehlt")));
        QVERIFY(QFileInfo(ordner + QStringLiteral("/ordner")).isDir());
    }
}

QTEST_GUILESS_MAIN(TstSpeichern)
#include "tst_speichern.moc"
