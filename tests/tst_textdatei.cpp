// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and saving text files: the format, byte for byte, on the line-end
// cases, the pathological ones among them (empty, only line ends, only NUL
// bytes, every byte value). (The opens and saves that fail are grouped by
// what they stage: tst_fehlt, tst_rechte, tst_kein_platz, and on Windows
// tst_windows.)

#include "dateien.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "zeilenenden.h"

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

// Each line-end case through a file: it opens into its lines, the store
// reports on them what the rules say, and the save writes every line and
// CR LF, bytes unchanged, and opens into the same lines again.
void TestTextdatei::oeffnenUndSpeichern_data() { zeilenendfaelleTabelle(); }

void TestTextdatei::oeffnenUndSpeichern()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Bytezeilen, zeilen);

    const QString quelle = ordner_.filePath("quelle.txt");
    QVERIFY(schreiben(quelle, bytes));
    const textmodell::Zeilenansicht liste = textdatei::laden(quelle);
    QCOMPARE(zeilenVon(liste), zeilen);

    textmodell::Zeilenspeicher speicher;
    speicher.fuellen(liste);
    QCOMPARE(speicher.ZEILENZAHL(), static_cast<std::size_t>(zeilen.size()));
    QCOMPARE(ergebnisse(speicher),
             ergebnisse(regeln::ergebnisse(regeln::gespeichert(regeln::zerlegen(bytes.toStdString())))));

    const QString ziel = ordner_.filePath("ziel.txt");
    textdatei::speichern(ziel, liste);
    QCOMPARE(lesen(ziel), bytesVon(gespeicherteBytes(liste)));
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
