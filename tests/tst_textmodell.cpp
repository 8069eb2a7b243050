// SPDX-License-Identifier: GPL-3.0-or-later
// The text model: splitting into lines, the line store, the eight analyses
// and the two transformations.

#include "regeln.h"
#include "testzeilen.h"
#include "textmodell/analysen.h"
#include "textmodell/utf8.h"
#include "textmodell/zeilenspeicher.h"
#include "umwandeln.h"
#include "zeilenenden.h"

#include <QtTest>

using namespace textmodell;

namespace {

// Hands back a store that has already been through fuellen(), so every test starts from one of its
// own. A row with no lines therefore tests a store filled with an empty list; only
// speicherVorDemLaden looks at one that was never filled.
Zeilenspeicher gefuellt(const Bytezeilen& zeilen)
{
    Zeilenspeicher speicher;
    speicher.fuellen(ausZeilen(zeilen));
    return speicher;
}

// QTEST wants the value and the column to be of the same type, so texts are turned into QByteArray
// here. A literal passed in ends at its first NUL, because the string_view takes its length from
// there; rows with a NUL must build their QByteArray with an explicit size.
QByteArray b(std::string_view s) { return bytesVon(s); }

// "dd…": n bytes with three-digit codes.
QByteArray dreistellige(int n) { return QByteArray(n, 'd'); }

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a partner ending in
// _data runs once for each row the partner adds, and its QFETCH names and types must match the
// columns there. The class holds no fields: each test builds what it needs, so none depends on
// another having run.
class TestTextmodell : public QObject {
    Q_OBJECT

private slots:
    void zerlegen_data();
    void zerlegen();

    void speicherVorDemLaden();
    void speicherOhneAlteZeilen();
    void speicherSchneidetNach255Bytes();

    void ersteZeile_data();
    void ersteZeile();

    void gesamterText_data();
    void gesamterText();

    void grossbuchstaben_data();
    void grossbuchstaben();
    void grossbuchstabenAendernNurKleinbuchstaben();

    void ascii_data();
    void ascii();
    void asciiZweimal();

    void utf8_data();
    void utf8();
};

// The same table drives the file round trip in TestTextdatei, so a case added to it is tested in
// memory and through a file.
void TestTextmodell::zerlegen_data() { zeilenendfaelleTabelle(); }

void TestTextmodell::zerlegen()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Bytezeilen, zeilen);
    // The size is passed along with the pointer, since the cases may contain NUL bytes and a view
    // made from the pointer alone would end at the first.
    QCOMPARE(zeilenVon(ausBytes({bytes.constData(), static_cast<std::size_t>(bytes.size())})), zeilen);
}

void TestTextmodell::speicherVorDemLaden()
{
    Zeilenspeicher speicher;
    QCOMPARE(speicher.ZEILENZAHL(), 0u);
    QVERIFY(speicher.TXT(1).empty());
    QCOMPARE(speicher.alsListe().anzahl(), 0u);
}

void TestTextmodell::speicherOhneAlteZeilen()
{
    Zeilenspeicher speicher = gefuellt({"eins", "zwei", "drei", "vier", "fuenf"});
    speicher.fuellen(ausZeilen({"a", "b", "c"}));
    QCOMPARE(speicher.ZEILENZAHL(), 3u);
    QVERIFY(speicher.TXT(4).empty());
    QCOMPARE(textlaengeGesamt(speicher), "3 Zeichen");

    // After an empty file the first-line commands see an empty line.
    speicher.fuellen(ausBytes(""));
    QCOMPARE(speicher.ZEILENZAHL(), 0u);
    QCOMPARE(textlaenge1Zeile(speicher), "0 Zeichen");
    // The word count is the number of blanks plus one, so an empty line, or no line at all, still
    // gives 1.
    QCOMPARE(wortmenge(speicher), "1 W\xC3\xB6rter");
    QCOMPARE(zeilenVon(speicher.alsListe()), Bytezeilen{});
}

void TestTextmodell::speicherSchneidetNach255Bytes()
{
    // 250 + 10 + 40 = 300 bytes. The cut at 255 falls among the digits, so the stored line must
    // end in "01234"; a cut one byte off would show at once.
    const QByteArray lang = QByteArray(250, 'x') + "0123456789" + QByteArray(40, 'y');
    const Zeilenansicht liste = ausZeilen({lang, "kurz"});
    Zeilenspeicher speicher;
    speicher.fuellen(liste);

    // TXT() counts lines from 1, while zeile() on the list below counts from 0.
    QCOMPARE(b(speicher.TXT(1)), lang.left(255));
    QCOMPARE(b(speicher.TXT(2)), "kurz");
    // The list keeps the whole line until the store is written back.
    QCOMPARE(b(liste.zeile(0)), lang);
    QCOMPARE(zeilenVon(speicher.alsListe()), (Bytezeilen{lang.left(255), "kurz"}));
}

void TestTextmodell::ersteZeile_data()
{
    QTest::addColumn<Bytezeilen>("zeilen");
    QTest::addColumn<QByteArray>("laenge");
    QTest::addColumn<QByteArray>("erste5");
    QTest::addColumn<QByteArray>("letzte10");
    QTest::addColumn<QByteArray>("vokale");
    QTest::addColumn<QByteArray>("woerter");

    QTest::newRow("Hallo Welt") << Bytezeilen{"Hallo Welt", "zweite Zeile"} << b("10 Zeichen") << b("Hallo")
                                << b("Hallo Welt") << b("3 Vokale") << b("2 W\xC3\xB6rter");
    QTest::newRow("Hallo") << Bytezeilen{"Hallo"} << b("5 Zeichen") << b("Hallo") << b("Hallo") << b("2 Vokale")
                           << b("1 W\xC3\xB6rter");
    QTest::newRow("multi-byte UTF-8") << Bytezeilen{b("Programmieren ist sch\xC3\xB6n")} << b("24 Zeichen")
                                      << b("Progr") << b("ist sch\xC3\xB6n") << b("6 Vokale") << b("3 W\xC3\xB6rter");
    QTest::newRow("two blanks are two separators")
        << Bytezeilen{"a  b"} << b("4 Zeichen") << b("a  b") << b("a  b") << b("1 Vokale") << b("3 W\xC3\xB6rter");
    QTest::newRow("no file loaded") << Bytezeilen{} << b("0 Zeichen") << b("") << b("") << b("0 Vokale")
                                    << b("1 W\xC3\xB6rter");
    QTest::newRow("empty first line") << Bytezeilen{"", "Hallo"} << b("0 Zeichen") << b("") << b("") << b("0 Vokale")
                                      << b("1 W\xC3\xB6rter");
    QTest::newRow("exactly 10 bytes") << Bytezeilen{"0123456789"} << b("10 Zeichen") << b("01234") << b("0123456789")
                                      << b("0 Vokale") << b("1 W\xC3\xB6rter");
    QTest::newRow("11 bytes drop the first") << Bytezeilen{"A0123456789"} << b("11 Zeichen") << b("A0123")
                                             << b("0123456789") << b("1 Vokale") << b("1 W\xC3\xB6rter");
    // 4 bytes up to the first blank, 6 for the three umlauts, a blank and 10 vowels make 21. The
    // first five bytes end inside the ä, so a lone \xC3 is the right answer. Two blanks give three
    // words; the tab adds none.
    QTest::newRow("tab is no separator, y and umlauts no vowels")
        << Bytezeilen{b("y\tY \xC3\xA4\xC3\xB6\xC3\xBC AEIOUaeiou")} << b("21 Zeichen") << b("y\tY \xC3")
        << b("AEIOUaeiou") << b("10 Vokale") << b("3 W\xC3\xB6rter");
    // Only the stored 255 bytes count; what lies beyond is not seen.
    QTest::newRow("300-byte line") << Bytezeilen{QByteArray(245, 'a') + "bcdfghjklm" + QByteArray(45, ' ')}
                                   << b("255 Zeichen") << b("aaaaa") << b("bcdfghjklm") << b("245 Vokale")
                                   << b("1 W\xC3\xB6rter");
}

void TestTextmodell::ersteZeile()
{
    QFETCH(Bytezeilen, zeilen);
    const Zeilenspeicher speicher = gefuellt(zeilen);
    QTEST(b(textlaenge1Zeile(speicher)), "laenge");
    QTEST(b(erste5Zeichen(speicher)), "erste5");
    QTEST(b(letzte10Zeichen(speicher)), "letzte10");
    QTEST(b(vokalmenge(speicher)), "vokale");
    QTEST(b(wortmenge(speicher)), "woerter");
}

// Totals are sums over the lines, with nothing counted for line ends: "a b" and "c" give 3 + 1 =
// 4. Each line adds its blanks plus one to the words, so the empty line among three still adds 1
// (2 + 1 + 2 = 5). With no lines the sum is 0, where the first-line count gives 1.
void TestTextmodell::gesamterText_data()
{
    QTest::addColumn<Bytezeilen>("zeilen");
    QTest::addColumn<QByteArray>("laenge");
    QTest::addColumn<QByteArray>("vokale");
    QTest::addColumn<QByteArray>("woerter");

    QTest::newRow("no file loaded") << Bytezeilen{} << b("0 Zeichen") << b("0 Vokale") << b("0 W\xC3\xB6rter");
    QTest::newRow("a b / c") << Bytezeilen{"a b", "c"} << b("4 Zeichen") << b("1 Vokale") << b("3 W\xC3\xB6rter");
    QTest::newRow("with an empty line") << Bytezeilen{"Hallo Welt", "", "Ende gut"} << b("18 Zeichen") << b("6 Vokale")
                                        << b("5 W\xC3\xB6rter");
    QTest::newRow("more than 24 lines") << Bytezeilen(30, "ab") << b("60 Zeichen") << b("30 Vokale")
                                        << b("30 W\xC3\xB6rter");
    // Vowels and blanks past a slot's 255 bytes are not stored.
    QTest::newRow("long lines are cut") << Bytezeilen{QByteArray(255, 'x') + "a a a", QByteArray(300, 'e')}
                                        << b("510 Zeichen") << b("255 Vokale") << b("2 W\xC3\xB6rter");
}

void TestTextmodell::gesamterText()
{
    QFETCH(Bytezeilen, zeilen);
    const Zeilenspeicher speicher = gefuellt(zeilen);
    QTEST(b(textlaengeGesamt(speicher)), "laenge");
    QTEST(b(vokalmengeGesamt(speicher)), "vokale");
    QTEST(b(wortmengeGesamt(speicher)), "woerter");
}

void TestTextmodell::grossbuchstaben_data()
{
    QTest::addColumn<Bytezeilen>("zeilen");
    QTest::addColumn<Bytezeilen>("ergebnis");

    QTest::newRow("no file loaded") << Bytezeilen{} << Bytezeilen{};
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it. The Latin-1 row below is split before "abc" for the
    // same reason.
    QTest::newRow("umlauts stay") << Bytezeilen{b("Gr\xC3\xBC\xC3\x9F"
                                                  "e, Welt!")}
                                  << Bytezeilen{b("GR\xC3\xBC\xC3\x9F"
                                                  "E, WELT!")};
    QTest::newRow("capitals, digits, punctuation unchanged")
        << Bytezeilen{"ABC", "123 .,;", ""} << Bytezeilen{"ABC", "123 .,;", ""};
    QTest::newRow("Latin-1 bytes unchanged") << Bytezeilen{b("\xE4\xF6\xFC"
                                                             "abc")}
                                             << Bytezeilen{b("\xE4\xF6\xFC"
                                                             "ABC")};
    // Digits have no capitals, so the cut to 255 bytes is the only change this row can show.
    QTest::newRow("long line shown cut") << Bytezeilen{QByteArray(300, '1')} << Bytezeilen{QByteArray(255, '1')};
}

void TestTextmodell::grossbuchstaben()
{
    QFETCH(Bytezeilen, zeilen);
    Zeilenspeicher speicher = gefuellt(zeilen);
    umwandeln::grossbuchstaben(speicher);
    QTEST(zeilenVon(speicher.alsListe()), "ergebnis");
}

void TestTextmodell::grossbuchstabenAendernNurKleinbuchstaben()
{
    // Every byte value except the line ends, on one line.
    QByteArray alle;
    for (int c = 0; c < 256; ++c)
        if (c != '\n' && c != '\r')
            alle += static_cast<char>(c);
    // The 254 values are split into 200 and 54 bytes, both short enough for a slot. Joining the
    // two lines again puts each byte back at its index in "alle".
    Zeilenspeicher speicher = gefuellt({alle.left(200), alle.mid(200)});
    umwandeln::grossbuchstaben(speicher);
    const QByteArray ergebnis = b(speicher.TXT(1)) + b(speicher.TXT(2));
    // Checked before the loop, which indexes the result by the positions of the input.
    QCOMPARE(ergebnis.size(), alle.size());
    for (int i = 0; i < alle.size(); ++i) {
        const auto c = static_cast<unsigned char>(alle[i]);
        // Only a to z move, by 32: 97 becomes 65. Bytes from 128 on must come back as they were,
        // or UTF-8 sequences would break.
        const char erwartet = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
        QCOMPARE(ergebnis[i], erwartet);
    }
}

// Each byte becomes its decimal code and a bar, and the result is cut to 255 bytes like any stored
// line. How many codes survive depends on their digits.
void TestTextmodell::ascii_data()
{
    QTest::addColumn<Bytezeilen>("zeilen");
    QTest::addColumn<Bytezeilen>("ergebnis");

    QTest::newRow("no file loaded") << Bytezeilen{} << Bytezeilen{};
    QTest::newRow("Hallo") << Bytezeilen{"Hallo"} << Bytezeilen{"72|97|108|108|111|"};
    QTest::newRow("each line its own codes")
        << Bytezeilen{"AB", "Hallo", ""} << Bytezeilen{"65|66|", "72|97|108|108|111|", ""};
    QTest::newRow("empty lines stay empty") << Bytezeilen{"", ""} << Bytezeilen{"", ""};
    QTest::newRow("UTF-8 umlaut is two codes") << Bytezeilen{b("\xC3\xA4")} << Bytezeilen{"195|164|"};
    // The size is given because a QByteArray made from the literal alone would end at the leading
    // NUL and be empty.
    QTest::newRow("NUL and control bytes") << Bytezeilen{QByteArray("\0\t", 2)} << Bytezeilen{"0|9|"};
    // 63 × 4 = 252 bytes, so three remain: room for the digits of a 64th code but not its bar, as
    // the next row shows.
    QTest::newRow("63 three-digit codes fit")
        << Bytezeilen{dreistellige(63)} << Bytezeilen{QByteArray("100|").repeated(63)};
    QTest::newRow("64th code loses its bar")
        << Bytezeilen{dreistellige(64)} << Bytezeilen{QByteArray("100|").repeated(63) + "100"};
    QTest::newRow("cut inside a number") << Bytezeilen{dreistellige(100)}
                                         << Bytezeilen{b(regeln::codes(dreistellige(100).toStdString()))};
    // More than 80 codes survive the cut: 85 two-digit codes are 255 bytes.
    QTest::newRow("85 capitals, all codes")
        << Bytezeilen{QByteArray(85, 'A')} << Bytezeilen{QByteArray("65|").repeated(85)};
    // 130 codes of two bytes would be 260; 127 of them fill 254, and the last byte holds a digit
    // without its bar.
    QTest::newRow("one-digit codes") << Bytezeilen{QByteArray(130, '\x05')}
                                     << Bytezeilen{QByteArray("5|").repeated(127) + "5"};
    // Two cuts apply: the store keeps 255 of the 300 bytes, and their 510 bytes of codes are cut
    // to 255 again.
    QTest::newRow("only the stored 255 bytes")
        << Bytezeilen{QByteArray(300, '\x01')} << Bytezeilen{QByteArray("1|").repeated(127) + "1"};
}

void TestTextmodell::ascii()
{
    QFETCH(Bytezeilen, zeilen);
    Zeilenspeicher speicher = gefuellt(zeilen);
    umwandeln::ascii(speicher);
    const Bytezeilen ergebnis = zeilenVon(speicher.alsListe());
    QTEST(ergebnis, "ergebnis");
    // Empty lines stay in place, so the line count must not change.
    QCOMPARE(speicher.ZEILENZAHL(), static_cast<std::size_t>(zeilen.size()));
}

void TestTextmodell::asciiZweimal()
{
    Zeilenspeicher speicher = gefuellt({"H", "ab"});
    umwandeln::ascii(speicher);
    umwandeln::ascii(speicher);
    // The second pass reads the text the first one stored: "H" became "72|", whose bytes '7', '2'
    // and '|' are 55, 50 and 124.
    QCOMPARE(zeilenVon(speicher.alsListe()), (Bytezeilen{"55|50|124|", "57|55|124|57|56|124|"}));

    // Capitals after codes see the codes; codes after capitals see capitals.
    Zeilenspeicher zweiter = gefuellt({"ab"});
    umwandeln::grossbuchstaben(zweiter);
    umwandeln::ascii(zweiter);
    umwandeln::grossbuchstaben(zweiter);
    QCOMPARE(zeilenVon(zweiter.alsListe()), Bytezeilen{"65|66|"});
    QCOMPARE(textlaengeGesamt(zweiter), "6 Zeichen");
}

// "strikt" is what istUtf8() must say of the bytes, "zeile255" what zeileIstUtf8() must say. They
// differ only where a line of exactly 255 bytes ends in the middle of a character.
void TestTextmodell::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("strikt");
    QTest::addColumn<bool>("zeile255");

    QTest::newRow("ASCII") << b("Hallo") << true << true;
    QTest::newRow("umlaut") << b("sch\xC3\xB6n") << true << true;
    QTest::newRow("4-byte") << b("\xF0\x9F\x98\x80") << true << true;
    // \xE4 would open a three-byte character, yet the line check refuses it too: an unfinished
    // character is forgiven only at the full slot length.
    QTest::newRow("Latin-1") << b("\xE4") << false << false;
    QTest::newRow("overlong") << b("\xC0\xAF") << false << false;
    QTest::newRow("surrogate") << b("\xED\xA0\x80") << false << false;
    QTest::newRow("above U+10FFFF") << b("\xF4\x90\x80\x80") << false << false;
    QTest::newRow("stray continuation") << b("a\x80") << false << false;
    // A slot-length line cut inside a character still reads as UTF-8.
    QTest::newRow("cut at 255") << QByteArray(253, 'a') + "\xE2\x82" << false << true;
    // Also 1 + 252 + 2 = 255 bytes with the same cut end, but the stray \xE4 at the front must
    // still make it fail.
    QTest::newRow("cut, but bad before") << b("\xE4") + QByteArray(252, 'a') + "\xE2\x82" << false << false;
}

void TestTextmodell::utf8()
{
    QFETCH(QByteArray, bytes);
    // The view only points into "bytes", which has to outlive it.
    const std::string_view s(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    QTEST(istUtf8(s), "strikt");
    QTEST(zeileIstUtf8(s), "zeile255");
}

// Supplies a main() that creates no application object; these tests need no event loop.
QTEST_APPLESS_MAIN(TestTextmodell)
#include "tst_textmodell.moc"
