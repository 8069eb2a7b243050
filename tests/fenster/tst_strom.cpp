// SPDX-License-Identifier: GPL-3.0-or-later
// Every save of the window byte for byte as tests/strom writes it: the
// bytes worked out the plain way, one after another, by a program of its
// own that shares no code with ours. The window opens a fixture with lines
// of every kind (each sort of end, lines over 255 bytes, bytes 0 and above
// 127, a last line without an end, a last line ending in a lone CR) and
// saves it as read, after the capitals and after the codes of those. CTest runs it once
// more with every text on disk (tst_strom_platte).

#include "dateien.h"
#include "modal.h"
#include "programm.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>

class TstStrom : public Fenstertest {
    Q_OBJECT

    // What strom writes for the text in `datei` after `art` (offen, gross,
    // codes); the null array when it fails.
    static QByteArray strom(const QString& art, const QString& datei)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_WIN
        const QString programm = QStringLiteral("/../strom.exe");
#else
        const QString programm = QStringLiteral("/../strom");
#endif
        p.start(QCoreApplication::applicationDirPath() + programm, {art, QDir::toNativeSeparators(datei)});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return {};
        QByteArray bytes = p.readAllStandardOutput();
        return bytes.isNull() ? QByteArray("") : bytes;
    }

    // Runs a command of the menu; what went wrong in its windows, if
    // anything (an error report, which it should not show).
    QStringList befehl(const char* name)
    {
        Regie regie;
        return regie.ausfuehren([&] { aktion(QString::fromLatin1(name))->trigger(); });
    }

private slots:
    void speichern_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("mixed lines, the last without an end") << QStringLiteral("gemischte_zeilen.txt");
        QTest::newRow("the last line ending in a lone CR") << QStringLiteral("endet_mit_cr.txt");
    }

    void speichern()
    {
        QFETCH(QString, fixture);
        // A copy of the fixture, so that the Windows build, run where the
        // source tree is not, has it too.
        QFile quelle(QStringLiteral(":/fixtures/") + fixture);
        QVERIFY(quelle.open(QIODevice::ReadOnly));
        const QString text = pfad(fixture);
        QVERIFY(schreiben(text, quelle.readAll()));

        const QStringList arten{QStringLiteral("offen"), QStringLiteral("gross"), QStringLiteral("codes")};
        QList<QByteArray> erwartet;
        for (const QString& art : arten) {
            erwartet << strom(art, text);
            QVERIFY2(!erwartet.last().isNull(), qPrintable(QStringLiteral("strom %1 failed").arg(art)));
        }

        QCOMPARE(meldungVon([&] { fenster->oeffnen(text); }), QString());
        for (qsizetype i = 0; i < arten.size(); ++i) {
            if (i == 1)
                QCOMPARE(befehl("menGrossbuchstaben"), QStringList());
            if (i == 2)
                QCOMPARE(befehl("menascii"), QStringList());
            const QString ziel = pfad(arten[i] + QStringLiteral(".txt"));
            QCOMPARE(meldungVon([&] { fenster->speichern(ziel); }), QString());
            QCOMPARE(lesen(ziel), erwartet[i]);
        }
    }
};

QTEST_MAIN(TstStrom)
#include "tst_strom.moc"
