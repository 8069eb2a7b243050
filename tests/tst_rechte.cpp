// SPDX-License-Identifier: GPL-3.0-or-later
// Opens and saves that the permissions refuse: a file the user may not read,
// a read-only file, a writable file in a read-only folder, and another
// user's file in a shared folder with the sticky bit (as /tmp), whose
// replace fails after the new content is written. An open gives "Unable to
// open file "<path>"", a save "Unable to create file "<path>"" (the sticky
// folder's "Stream write error"); the file stays as it was and nothing is
// left beside it. A folder that may be entered and written but not read
// (a drop box) takes a new file, and its entry is synced all the same: a
// failure of that sync says "Stream write error" with the new content in
// place. As root every permission is granted: the core then runs in a
// child process that has given up root for "nobody". Only root can give a
// file to another user: speichernAlsRoot, which CTest runs as a test of
// its own, so that it shows as skipped for anybody else.

#include "dateien.h"
#include "kind.h"
#include "testlauf.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TstRechte : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oeffnen_data();
    void oeffnen();
    void speichern_data();
    void speichern();
    void speichernAlsRoot_data();
    void speichernAlsRoot() { speichern(); }
    void ordnerOhneLesen_data();
    void ordnerOhneLesen();

private:
    QTemporaryDir zustand_;
};

void TstRechte::initTestCase()
{
    // The folder of the user's own where a save in place keeps its backup
    // when the file's folder takes no new file: each user, nobody too,
    // makes theirs in it.
    QVERIFY(zustand_.isValid());
    QCOMPARE(chmod(QFile::encodeName(zustand_.path()).constData(), 01777), 0);
    qputenv("XDG_STATE_HOME", QFile::encodeName(zustand_.path()));
}

void TstRechte::oeffnen_data()
{
    QTest::addColumn<int>("rechte");
    QTest::addColumn<bool>("gelingt");
    // The readable row shows the child can reach the file at all, so the
    // unreadable one fails for the file's own permissions.
    QTest::newRow("readable") << 0644 << true;
    QTest::newRow("unreadable") << 0600 << false;
    QTest::newRow("no permissions at all") << 0000 << false;
}

void TstRechte::oeffnen()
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

    QCOMPARE(meldung, gelingt ? QString() : "Unable to open file \"" + datei + '"');
    struct stat s {};
    QCOMPARE(stat(QFile::encodeName(datei).constData(), &s), 0);
    QCOMPARE(static_cast<int>(s.st_mode & 07777), rechte);
    QVERIFY(chmod(QFile::encodeName(datei).constData(), 0600) == 0);
    QCOMPARE(lesen(datei), bytes);
}

namespace {

void speichernSpalten()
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
}

} // namespace

void TstRechte::speichern_data()
{
    speichernSpalten();
    QTest::newRow("read-only file") << "ziel.txt" << 0777 << 0444 << true << false << QString();
    // A folder that takes no new file: a file there is written in place
    // (tst_erhalten checks what it keeps); a new one cannot be made.
    QTest::newRow("writable file in a read-only folder") << "ziel.txt" << 0755 << 0666 << true << true << QString();
    QTest::newRow("new file in a read-only folder") << "neu.txt" << 0755 << -1 << true << false << QString();
    QTest::newRow("writable file in a writable folder") << "ziel.txt" << 0777 << 0666 << true << true << QString();
}

void TstRechte::speichernAlsRoot_data()
{
    speichernSpalten();
    // In a shared folder with the sticky bit (as /tmp), only the owner may
    // replace a file: another's writable file is written in place.
    QTest::newRow("another's writable file in a sticky folder")
        << "ziel.txt" << 01777 << 0666 << true << true << QString();
}

void TstRechte::speichern()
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
    QCOMPARE(eintraege(zustand_.path()), QStringList());
}

void TstRechte::ordnerOhneLesen_data()
{
    // Whether there is an old file to replace, and whether the sync of the
    // file system fails (a folder that cannot be read is synced through it).
    QTest::addColumn<bool>("alt");
    QTest::addColumn<bool>("syncFehlt");
    QTest::newRow("replaced") << true << false;
    QTest::newRow("new") << false << false;
    QTest::newRow("replaced, the sync fails") << true << true;
    QTest::newRow("new, the sync fails") << false << true;
}

void TstRechte::ordnerOhneLesen()
{
    QFETCH(bool, alt);
    QFETCH(bool, syncFehlt);
    const bool alsRoot = geteuid() == 0;

    QTemporaryDir basis;
    QVERIFY(basis.isValid());
    QCOMPARE(chmod(QFile::encodeName(basis.path()).constData(), 0755), 0);
    const QString ordner = basis.filePath(QStringLiteral("einwurf"));
    const QByteArray o = QFile::encodeName(ordner);
    QVERIFY(QDir().mkdir(ordner));
    const QString pfad = ordner + QStringLiteral("/ziel.txt");
    const QByteArray p = QFile::encodeName(pfad);
    struct stat vorher {};
    if (alt) {
        QVERIFY(schreiben(pfad, ALT));
        // The user's own file, which a new one may take the place of.
        if (alsRoot)
            QCOMPARE(chown(p.constData(), 65534, 65534), 0);
        QCOMPARE(stat(p.constData(), &vorher), 0);
    }
    QCOMPARE(chmod(o.constData(), 0333), 0);
    const auto aufraeumen = qScopeGuard([&] { chmod(o.constData(), 0700); });

    QStringList argumente{syncFehlt ? QStringLiteral("ohne_syncfs") : QStringLiteral("speichern"), pfad,
                          QStringLiteral("100")};
    if (!syncFehlt)
        argumente << QStringLiteral("-");
    if (alsRoot)
        argumente << QStringLiteral("65534");
    const Kindergebnis kind = kindAusfuehren(argumente);
    QVERIFY(kind.beendet);
    if (kind.code == 2)
        QSKIP("cannot become the user nobody, or make syncfs() fail");
    QCOMPARE(kind.ausgabe, syncFehlt ? QStringLiteral("Stream write error") : QString());
    QCOMPARE(kind.code, syncFehlt ? 1 : 0);

    // A new file took the name either way, and nothing is left beside it.
    QCOMPARE(chmod(o.constData(), 0700), 0);
    QCOMPARE(lesen(pfad).toStdString(), gespeicherteBytes(zeilenFuerGroesse(100)));
    struct stat nachher {};
    QCOMPARE(stat(p.constData(), &nachher), 0);
    if (alt)
        QVERIFY(nachher.st_ino != vorher.st_ino);
    QCOMPARE(eintraege(ordner), QStringList{QStringLiteral("ziel.txt")});
}

TEXTFADEN_TEST_MAIN(TstRechte)
#include "tst_rechte.moc"
