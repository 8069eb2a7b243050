// SPDX-License-Identifier: GPL-3.0-or-later
// Pathological files: empty, only line ends, only NUL bytes, every byte
// value, mixed line ends, one line of 100 MiB. Each opens into the lines the
// rules give, reports the eight analyses on the store, and saves every line
// followed by CR LF, bytes unchanged.

#include "dateien.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/zeilenspeicher.h"
#include "umwandeln.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using textmodell::Zeilenansicht;
using textmodell::Zeilenspeicher;

namespace {

QByteArray zeichen(int n) { return QByteArray::number(n) + " Zeichen"; }
QByteArray vokale(int n) { return QByteArray::number(n) + " Vokale"; }
QByteArray woerter(int n) { return QByteArray::number(n) + " W\xC3\xB6rter"; }

// The eight result texts, in menu order.
Bytezeilen ergebnisse(const Zeilenspeicher& s)
{
    return {bytesVon(textmodell::textlaenge1Zeile(s)), bytesVon(textmodell::erste5Zeichen(s)),
            bytesVon(textmodell::letzte10Zeichen(s)),  bytesVon(textmodell::vokalmenge(s)),
            bytesVon(textmodell::wortmenge(s)),        bytesVon(textmodell::textlaengeGesamt(s)),
            bytesVon(textmodell::vokalmengeGesamt(s)), bytesVon(textmodell::wortmengeGesamt(s))};
}

QByteArray mitCrLf(const Bytezeilen& zeilen)
{
    QByteArray datei;
    for (const QByteArray& z : zeilen)
        datei += z + "\r\n";
    return datei;
}

QByteArray bereich(int von, int bis)
{
    QByteArray b;
    for (int c = von; c <= bis; ++c)
        b += static_cast<char>(c);
    return b;
}

} // namespace

class TstGrenzfaelle : public QObject {
    Q_OBJECT

private slots:
    void datei_data();
    void datei();
    void umwandeln_data();
    void umwandeln();
    void zeileVon100MiB();
};

void TstGrenzfaelle::datei_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Bytezeilen>("zeilen");
    QTest::addColumn<Bytezeilen>("soll");

    QTest::newRow("empty file") << "leer.txt" << Bytezeilen{}
                                << Bytezeilen{zeichen(0), "",         "",        vokale(0),
                                              woerter(1), zeichen(0), vokale(0), woerter(0)};
    // CR LF, LF, CR, CR LF, LF, CR: six empty lines.
    QTest::newRow("only line ends") << "nur_zeilenenden.txt" << Bytezeilen(6, QByteArray())
                                    << Bytezeilen{zeichen(0), "",         "",        vokale(0),
                                                  woerter(1), zeichen(0), vokale(0), woerter(6)};
    const QByteArray nul(1000, '\0');
    QTest::newRow("1000 NUL bytes") << "nul_bytes.bin" << Bytezeilen{nul}
                                    << Bytezeilen{zeichen(255), nul.left(5),  nul.left(10), vokale(0),
                                                  woerter(1),   zeichen(255), vokale(0),    woerter(1)};
    // Bytes 0 to 255: LF (10) ends the first line, the lone CR (13) the second.
    QTest::newRow("every byte value") << "alle_bytewerte.bin"
                                      << Bytezeilen{bereich(0, 9), bereich(11, 12), bereich(14, 255)}
                                      << Bytezeilen{zeichen(10), bereich(0, 4), bereich(0, 9), vokale(0),
                                                    woerter(1),  zeichen(254),  vokale(10),    woerter(4)};
    QTest::newRow("mixed line ends") << "gemischte_zeilenenden.txt"
                                     << Bytezeilen{"Hallo Welt", "zwei", "CR", "LFCR", "", "Ende"}
                                     << Bytezeilen{zeichen(10), "Hallo",     "Hallo Welt", vokale(3),
                                                   woerter(2),  zeichen(24), vokale(7),    woerter(7)};
}

void TstGrenzfaelle::datei()
{
    QFETCH(QString, fixture);
    QFETCH(Bytezeilen, zeilen);
    QFETCH(Bytezeilen, soll);

    const Zeilenansicht liste = textdatei::laden(QStringLiteral(FIXTURES "/") + fixture);
    QCOMPARE(zeilenVon(liste), zeilen);

    Zeilenspeicher speicher;
    speicher.fuellen(liste);
    QCOMPARE(speicher.ZEILENZAHL(), static_cast<std::size_t>(zeilen.size()));
    QCOMPARE(ergebnisse(speicher), soll);

    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    const QString ziel = ordner.filePath(QStringLiteral("gespeichert.txt"));
    textdatei::speichern(ziel, liste);
    QCOMPARE(lesen(ziel), mitCrLf(zeilen));
    QCOMPARE(zeilenVon(textdatei::laden(ziel)), zeilen);
}

void TstGrenzfaelle::umwandeln_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Bytezeilen>("gross");
    QTest::addColumn<Bytezeilen>("codes");

    // 255 bytes of "0|": the cut falls inside the last code.
    QTest::newRow("1000 NUL bytes") << "nul_bytes.bin" << Bytezeilen{QByteArray(255, '\0')}
                                    << Bytezeilen{QByteArray("0|").repeated(127) + "0"};
    // Only 97 to 122 change. The codes 14| to 98| are exactly 255 bytes.
    QByteArray bis98;
    for (int c = 14; c <= 98; ++c)
        bis98 += QByteArray::number(c) + '|';
    QTest::newRow("every byte value") << "alle_bytewerte.bin"
                                      << Bytezeilen{bereich(0, 9), bereich(11, 12),
                                                    bereich(14, 96) + bereich(65, 90) + bereich(123, 255).left(133)}
                                      << Bytezeilen{"0|1|2|3|4|5|6|7|8|9|", "11|12|", bis98};
}

// Both transformations, each on a fresh load; saving afterwards writes the
// store written back.
void TstGrenzfaelle::umwandeln()
{
    QFETCH(QString, fixture);
    QFETCH(Bytezeilen, gross);
    QFETCH(Bytezeilen, codes);
    const QString pfad = QStringLiteral(FIXTURES "/") + fixture;
    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    const QString ziel = ordner.filePath(QStringLiteral("gespeichert.txt"));

    Zeilenspeicher speicher;
    speicher.fuellen(textdatei::laden(pfad));
    umwandeln::grossbuchstaben(speicher);
    QCOMPARE(zeilenVon(speicher.alsListe()), gross);
    textdatei::speichern(ziel, speicher.alsListe());
    QCOMPARE(lesen(ziel), mitCrLf(gross));

    speicher.fuellen(textdatei::laden(pfad));
    umwandeln::ascii(speicher);
    QCOMPARE(zeilenVon(speicher.alsListe()), codes);
    textdatei::speichern(ziel, speicher.alsListe());
    QCOMPARE(lesen(ziel), mitCrLf(codes));
}

// Made at test time: 100 MiB of "abcde " and an LF.
void TstGrenzfaelle::zeileVon100MiB()
{
    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    const QString pfad = ordner.filePath(QStringLiteral("lang.txt"));
    QByteArray zeile(100 << 20, '\0');
    for (qsizetype i = 0; i < zeile.size(); ++i)
        zeile[i] = "abcde "[i % 6];
    {
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(zeile + '\n'), zeile.size() + 1);
    }

    const Zeilenansicht liste = textdatei::laden(pfad);
    QCOMPARE(liste.anzahl(), std::size_t{1});
    QVERIFY(bytesVon(liste.zeile(0)) == zeile);

    Zeilenspeicher speicher;
    speicher.fuellen(liste);
    QCOMPARE(speicher.TXT(1).size(), std::size_t{255});
    // 42 times "abcde " and "abc": 85 vowels, 42 spaces.
    QCOMPARE(ergebnisse(speicher), (Bytezeilen{zeichen(255), "abcde", " abcde abc", vokale(85), woerter(43),
                                               zeichen(255), vokale(85), woerter(43)}));

    // The list shows the whole line, so saving writes it whole...
    const QString ziel = ordner.filePath(QStringLiteral("gespeichert.txt"));
    textdatei::speichern(ziel, liste);
    QVERIFY(lesen(ziel) == zeile + "\r\n");

    // ...until a transformation writes the store back: then the cut line.
    umwandeln::grossbuchstaben(speicher);
    textdatei::speichern(ziel, speicher.alsListe());
    QCOMPARE(lesen(ziel), zeile.left(255).toUpper() + "\r\n");
}

QTEST_GUILESS_MAIN(TstGrenzfaelle)
#include "tst_grenzfaelle.moc"
