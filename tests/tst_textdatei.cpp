// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and saving text files: the format, byte for byte. (The opens and
// saves that fail are grouped by what they stage: tst_fehlt, tst_rechte,
// tst_kein_platz, and on Windows tst_windows.)

#include "dateien.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"

#include <QtTest>

class TestTextdatei : public QObject {
    Q_OBJECT

private slots:
    void oeffnenUndSpeichern_data();
    void oeffnenUndSpeichern();
    void leereListeGibtLeereDatei();
    void speichernErsetztDieGanzeDatei();

private:
    QTemporaryDir ordner_;
};

void TestTextdatei::oeffnenUndSpeichern_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Bytezeilen>("zeilen");
    QTest::addColumn<QByteArray>("gespeichert");

    QTest::newRow("LF without final line end")
        << "lf-ohne-ende.txt" << Bytezeilen{"a", "b"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("CR LF CR LF") << "crlf-crlf.txt" << Bytezeilen{"a", ""} << QByteArray("a\r\n\r\n");
    QTest::newRow("lone CRs") << "nur-cr.txt" << Bytezeilen{"eins", "zwei", "drei"}
                              << QByteArray("eins\r\nzwei\r\ndrei\r\n");
    QTest::newRow("LF CR is two line ends") << "lf-cr.txt" << Bytezeilen{"a", "", "b"} << QByteArray("a\r\n\r\nb\r\n");
    QTest::newRow("BOM stays in line 1") << "bom.txt" << Bytezeilen{"\xEF\xBB\xBFHallo Welt"}
                                         << QByteArray("\xEF\xBB\xBFHallo Welt\r\n");
    QTest::newRow("empty file") << "leer.txt" << Bytezeilen{} << QByteArray();
    QTest::newRow("Latin-1 and UTF-8 bytes survive")
        << "latin1-und-utf8.txt" << Bytezeilen{"K\xE4se", "sch\xC3\xB6n"} << QByteArray("K\xE4se\r\nsch\xC3\xB6n\r\n");
    QTest::newRow("NUL bytes survive") << "mit-nullbytes.txt" << Bytezeilen{QByteArray("a\0b", 3), QByteArray(1, '\0')}
                                       << QByteArray("a\0b\r\n\0\r\n", 8);
    QTest::newRow("mixed") << "gemischt.txt" << Bytezeilen{"Hallo Welt", "", "Ende gut"}
                           << QByteArray("Hallo Welt\r\n\r\nEnde gut\r\n");
}

void TestTextdatei::oeffnenUndSpeichern()
{
    QFETCH(QString, fixture);
    QFETCH(Bytezeilen, zeilen);
    QFETCH(QByteArray, gespeichert);

    const textmodell::Zeilenansicht liste = textdatei::laden(QStringLiteral(FIXTURES "/") + fixture);
    QCOMPARE(zeilenVon(liste), zeilen);

    const QString ziel = ordner_.filePath(fixture);
    textdatei::speichern(ziel, liste);
    QCOMPARE(lesen(ziel), gespeichert);

    // Saved once, the file reads back as the same lines and saves the same.
    QCOMPARE(zeilenVon(textdatei::laden(ziel)), zeilen);
}

void TestTextdatei::leereListeGibtLeereDatei()
{
    const QString ziel = ordner_.filePath("leer-gespeichert.txt");
    textdatei::speichern(ziel, textmodell::Zeilenansicht());
    QVERIFY(QFileInfo::exists(ziel));
    QCOMPARE(lesen(ziel), QByteArray());
}

void TestTextdatei::speichernErsetztDieGanzeDatei()
{
    const QString ziel = ordner_.filePath("ersetzt.txt");
    QVERIFY(schreiben(ziel, QByteArray(100000, 'x')));
    textdatei::speichern(ziel, ausZeilen({"kurz"}));
    QCOMPARE(lesen(ziel), QByteArray("kurz\r\n"));
    QCOMPARE(QDir(ordner_.path()).entryList(QDir::Files | QDir::Hidden).filter("ersetzt"), QStringList{"ersetzt.txt"});
}

QTEST_APPLESS_MAIN(TestTextdatei)
#include "tst_textdatei.moc"
