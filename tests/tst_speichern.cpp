// SPDX-License-Identifier: GPL-3.0-or-later
// Saves through a symbolic link write the link's target and keep the link
// and the target's permissions: a relative and an absolute link, a link in
// another folder, a link to a link. (The saves that fail are grouped by
// what they stage: tst_fehlt, tst_rechte, tst_kein_platz, and on Windows
// tst_windows.)

#include "dateien.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The message speichern() threw, or "" when it succeeded.
QString speichernMeldung(const QString& pfad, const textmodell::Zeilenansicht& zeilen)
{
    return meldungVon([&] { textdatei::speichern(pfad, zeilen); });
}

} // namespace

class TstSpeichern : public QObject {
    Q_OBJECT

private slots:
    void verknuepfung_data();
    void verknuepfung();
};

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

QTEST_GUILESS_MAIN(TstSpeichern)
#include "tst_speichern.moc"
