// SPDX-License-Identifier: GPL-3.0-or-later
// Pathological files beyond their line ends (tst_textdatei opens and saves
// them): both transformations on only NUL bytes and on every byte value, and
// one line of 100 MiB. Saving writes every line followed by CR LF, bytes
// unchanged.

#include "dateien.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "umwandeln.h"
#include "zeilenenden.h"

#include <QTemporaryDir>
#include <QtTest>

using textmodell::Zeilenansicht;
using textmodell::Zeilenspeicher;

class TstGrenzfaelle : public QObject {
    Q_OBJECT

private slots:
    void umwandeln_data();
    void umwandeln();
    void zeileVon100MiB();
};

void TstGrenzfaelle::umwandeln_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Bytezeilen>("gross");
    QTest::addColumn<Bytezeilen>("codes");

    // 255 bytes of "0|": the cut falls inside the last code.
    QTest::newRow("1000 NUL bytes") << QByteArray(1000, '\0') << Bytezeilen{QByteArray(255, '\0')}
                                    << Bytezeilen{QByteArray("0|").repeated(127) + "0"};
    // Only 97 to 122 change. The codes 14| to 98| are exactly 255 bytes.
    QByteArray bis98;
    for (int c = 14; c <= 98; ++c)
        bis98 += QByteArray::number(c) + '|';
    QTest::newRow("every byte value") << bereich(0, 255)
                                      << Bytezeilen{bereich(0, 9), bereich(11, 12),
                                                    bereich(14, 96) + bereich(65, 90) + bereich(123, 255).left(133)}
                                      << Bytezeilen{"0|1|2|3|4|5|6|7|8|9|", "11|12|", bis98};
}

// Both transformations, each on a fresh load; saving afterwards writes the
// store written back.
void TstGrenzfaelle::umwandeln()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Bytezeilen, gross);
    QFETCH(Bytezeilen, codes);
    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    const QString pfad = ordner.filePath(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(pfad, bytes));
    const QString ziel = ordner.filePath(QStringLiteral("gespeichert.txt"));

    Zeilenspeicher speicher;
    speicher.fuellen(textdatei::laden(pfad));
    umwandeln::grossbuchstaben(speicher);
    QCOMPARE(zeilenVon(speicher.alsListe()), gross);
    textdatei::speichern(ziel, speicher.alsListe());
    QCOMPARE(lesen(ziel), bytesVon(gespeicherteBytes(speicher.alsListe())));

    speicher.fuellen(textdatei::laden(pfad));
    umwandeln::ascii(speicher);
    QCOMPARE(zeilenVon(speicher.alsListe()), codes);
    textdatei::speichern(ziel, speicher.alsListe());
    QCOMPARE(lesen(ziel), bytesVon(gespeicherteBytes(speicher.alsListe())));
}

// Made at test time: 100 MiB of "abcde " and an LF.
void TstGrenzfaelle::zeileVon100MiB()
{
    QTemporaryDir ordner;
    QVERIFY(ordner.isValid());
    const QString pfad = ordner.filePath(QStringLiteral("lang.txt"));
    constexpr qsizetype LAENGE = 100 << 20;
    const QByteArray zeile = QByteArray("abcde ").repeated(LAENGE / 6 + 1).left(LAENGE);
    QVERIFY(schreiben(pfad, zeile + '\n'));

    const Zeilenansicht liste = textdatei::laden(pfad);
    QCOMPARE(liste.anzahl(), std::size_t{1});
    QVERIFY(bytesVon(liste.zeile(0)) == zeile);

    Zeilenspeicher speicher;
    speicher.fuellen(liste);
    QCOMPARE(speicher.TXT(1).size(), std::size_t{255});
    // 42 times "abcde " and "abc": 85 vowels, 42 spaces.
    QCOMPARE(ergebnisse(speicher), (Bytezeilen{"255 Zeichen", "abcde", " abcde abc", "85 Vokale", "43 W\xC3\xB6rter",
                                               "255 Zeichen", "85 Vokale", "43 W\xC3\xB6rter"}));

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
