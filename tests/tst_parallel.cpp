// SPDX-License-Identifier: GPL-3.0-or-later
// The passes that run on several threads, and the same code on one thread,
// against a plain reading of the rules: reading and splitting, both
// transformations, the three totals and saving, on random texts cut into
// pieces small enough that piece edges fall on line ends, between CR and
// LF, and inside lines longer than a slot or a piece. Then the stops: a pass told to stop after its first, a middle or
// its last piece throws Angehalten and has changed nothing.

#include "dateien.h"
#include "regeln.h"
#include "testzeilen.h"
#include "umwandeln.h"

#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/parallel.h"
#include "textmodell/umwandlungen.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

using namespace textmodell;

namespace {

// Random bytes; about `endenJe256` in 256 are CR, LF or CR LF.
std::string zufallstext(std::mt19937& zufall, std::size_t laenge, int endenJe256)
{
    static constexpr char ZEICHEN[] = "aeiouAEIOUbcdxyz  QWZ0123456789|\t\xE4\xC3\xBC\xFF";
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s;
    while (s.size() < laenge) {
        const int r = byte(zufall);
        if (r < endenJe256)
            s += r % 3 == 0 ? "\r" : r % 3 == 1 ? "\n" : "\r\n";
        else if (r == 255)
            s += '\0';
        else
            s += ZEICHEN[static_cast<std::size_t>(byte(zufall)) % (sizeof ZEICHEN - 1)];
    }
    s.resize(laenge);
    return s;
}

// Texts for pieces of `stueck` bytes: every length near a piece edge, every
// kind of line end right there, and random texts with short and long lines.
std::vector<std::string> texte(std::size_t stueck, unsigned saat)
{
    std::vector<std::string> t{"", "\r", "\n", "\r\n", "\n\r", "a", "a\r\nb"};
    for (const std::size_t vor : {stueck - 1, stueck, stueck + 1})
        for (const char* ende : {"\r\n", "\r", "\n", "\n\r", "\r\r\n", "x"}) {
            std::string s(vor, 'a');
            s += ende;
            s += std::string(stueck, 'b');
            t.push_back(s);
        }
    // Few line ends first, then only line ends: more lines than the start
    // promised.
    t.push_back(std::string(2 * stueck, 'a') + "\n" + std::string(6 * stueck, '\n') + std::string(6 * stueck, '\r'));
    std::mt19937 zufall(saat);
    for (const int dichte : {0, 1, 4, 30, 200})
        for (const std::size_t laenge : {stueck / 2, 3 * stueck + 2, std::size_t{6000}, 9 * stueck + 5})
            t.push_back(zufallstext(zufall, laenge, dichte));
    return t;
}

// Thread count and piece size for one test, and back to the machine's after.
class Aufteilung {
public:
    Aufteilung(std::size_t threads, std::size_t stueck)
    {
        parallel::threadzahlSetzen(threads);
        parallel::stueckgroesseSetzen(stueck);
    }
    ~Aufteilung()
    {
        parallel::threadzahlSetzen(0);
        parallel::stueckgroesseSetzen(0);
    }
    Aufteilung(const Aufteilung&) = delete;
    Aufteilung& operator=(const Aufteilung&) = delete;
};

// Says stop at call `halt` (never when 0), and notes what it was told.
struct Zaehler : Fortschritt {
    explicit Zaehler(std::uint64_t h = 0) : halt(h) {}
    bool weiter(std::uint64_t getan, std::uint64_t von) override
    {
        ++aufrufe;
        if (getan < letztes || getan > von || (gesamt && von != gesamt))
            unstimmig = true;
        letztes = getan;
        gesamt = von;
        return halt == 0 || aufrufe < halt;
    }
    std::uint64_t halt;
    std::uint64_t aufrufe = 0;
    std::uint64_t letztes = 0;
    std::uint64_t gesamt = 0;
    bool unstimmig = false;
};

// Hands out the bytes in reads of random size, as a file may.
Zeilen::Leser leserFuer(const std::string& text, std::mt19937& zufall)
{
    auto ab = std::make_shared<std::size_t>(0);
    return [&text, &zufall, ab](char* ziel, std::size_t platz) {
        std::uniform_int_distribution<std::size_t> menge(1, platz);
        const std::size_t n = std::min(menge(zufall), text.size() - *ab);
        text.copy(ziel, n, *ab);
        *ab += n;
        return n;
    };
}

Bytezeilen slotInhalte(const Zeilenspeicher& s)
{
    Bytezeilen z;
    for (std::size_t n = 1; n <= s.ZEILENZAHL(); ++n)
        z.append(bytesVon(s.TXT(n)));
    return z;
}

Zeilenspeicher speicherAus(const std::string& text)
{
    Zeilenspeicher s;
    s.fuellen(ausBytes(text));
    return s;
}

void aufteilungen()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("stueck");
    for (const int threads : {1, 2, 3, 7})
        for (const int stueck : {16, 61, 4096})
            QTest::addRow("%d threads, pieces of %d", threads, stueck) << threads << stueck;
}

} // namespace

class TstParallel : public QObject {
    Q_OBJECT

private slots:
    void zerlegen_data() { aufteilungen(); }
    void zerlegen()
    {
        QFETCH(int, threads);
        QFETCH(int, stueck);
        const Aufteilung aufteilung(threads, stueck);
        std::mt19937 zufall(static_cast<unsigned>(threads * 100 + stueck));
        for (const std::string& text : texte(stueck, stueck)) {
            const auto soll = Zeilen::zerlegen(blockAus(text));
            Zaehler zaehler;
            const auto ist = Zeilen::lesenUndZerlegen(text.size(), leserFuer(text, zufall), &zaehler);
            QCOMPARE(zeilenVon(Zeilenansicht(ist)), alsBytezeilen(regeln::zerlegen(text)));
            QCOMPARE(zeilenVon(Zeilenansicht(soll)), alsBytezeilen(regeln::zerlegen(text)));
            QCOMPARE(ist->bytes(), soll->bytes());
            std::uint64_t zeichen = 0;
            for (std::size_t i = 0; i < soll->anzahl(); ++i)
                zeichen += soll->zeile(i).size();
            QCOMPARE(ist->zeichen(), zeichen);
            QCOMPARE(soll->zeichen(), zeichen);
            QVERIFY(!zaehler.unstimmig);
            QCOMPARE(zaehler.letztes, std::uint64_t{text.size()});
            for (const std::size_t l : {0, 1, 2, 3, 60, 61, 62, 63, 64, 65, 254, 255, 256, 257, 5000})
                QVERIFY2(ist->keineLaengerAls(l) == soll->keineLaengerAls(l), qPrintable(QString::number(l)));
        }
    }

    // A file that ends earlier than it said: what was there.
    void zerlegenKuerzer()
    {
        const Aufteilung aufteilung(3, 16);
        const std::string text = "eins\r\nzwei\r\ndrei\r\nvier\r\n";
        std::size_t ab = 0;
        const auto ist = Zeilen::lesenUndZerlegen(text.size() + 100, [&](char* ziel, std::size_t platz) {
            const std::size_t n = std::min(platz, text.size() - ab);
            text.copy(ziel, n, ab);
            ab += n;
            return n;
        });
        QCOMPARE(zeilenVon(Zeilenansicht(ist)), (Bytezeilen{"eins", "zwei", "drei", "vier"}));
    }

    void umwandlungenUndSummen_data() { aufteilungen(); }
    void umwandlungenUndSummen()
    {
        QFETCH(int, threads);
        QFETCH(int, stueck);
        const Aufteilung aufteilung(threads, stueck);
        for (const std::string& text : texte(stueck, stueck + 1)) {
            const regeln::Text inhalte = regeln::gespeichert(regeln::zerlegen(text));
            Zeilenspeicher ist = speicherAus(text);
            regeln::Text soll = inhalte;
            // Twice: the codes of codes have lines of a slot and cut ones.
            for (int runde = 0; runde < 2; ++runde) {
                umwandeln::ascii(ist);
                soll = regeln::ascii(soll);
                QCOMPARE(slotInhalte(ist), alsBytezeilen(soll));
                // The codes have no line ends.
                std::string alle;
                for (const std::string& z : soll)
                    alle += z;
                QCOMPARE(ist.alsListe().zeilen()->bytes(), alle);
            }
            Zeilenspeicher vomText = speicherAus(text);
            for (const bool codes : {false, true}) {
                Zeilenspeicher& a = codes ? ist : vomText;
                const regeln::Text& b = codes ? soll : inhalte;
                const regeln::Ergebnisse e = regeln::ergebnisse(b);
                QCOMPARE(textlaengeGesamt(a), e.laengeGesamt);
                QCOMPARE(vokalmengeGesamt(a), e.vokaleGesamt);
                QCOMPARE(wortmengeGesamt(a), e.woerterGesamt);
                // Every byte, past a slot's cut too.
                const std::string vorher(a.alsListe().zeilen()->bytes());
                umwandeln::grossbuchstaben(a);
                QCOMPARE(slotInhalte(a), alsBytezeilen(regeln::gross(b)));
                QCOMPARE(a.alsListe().zeilen()->bytes(), regeln::grossbuchstaben(vorher));
            }
        }
    }

    // The capitals are new lines: the ones before, which the list may still
    // show, keep their bytes.
    void grossbuchstabenLaesstAlteZeilen()
    {
        const Aufteilung aufteilung(3, 16);
        Zeilenspeicher s = speicherAus("klein und gross\nnoch eine zeile\n");
        const Zeilenansicht vorher = s.alsListe();
        umwandeln::grossbuchstaben(s);
        QCOMPARE(zeilenVon(vorher), (Bytezeilen{"klein und gross", "noch eine zeile"}));
        QCOMPARE(slotInhalte(s), (Bytezeilen{"KLEIN UND GROSS", "NOCH EINE ZEILE"}));
    }

    void speichern_data() { aufteilungen(); }
    void speichern()
    {
        QFETCH(int, threads);
        QFETCH(int, stueck);
        const Aufteilung aufteilung(threads, stueck);
        QTemporaryDir ordner;
        QVERIFY(ordner.isValid());
        const QString ziel = ordner.filePath("ziel.txt");
        for (const std::string& text : texte(stueck, stueck + 2)) {
            const Zeilenansicht zeilen = ausBytes(text);
            Zaehler zaehler;
            textdatei::speichern(ziel, zeilen, &zaehler);
            QCOMPARE(lesen(ziel), bytesVon(gespeicherteBytes(zeilen)));
            QVERIFY(!zaehler.unstimmig);
            QCOMPARE(zaehler.letztes, std::uint64_t{zeilen.anzahl()});
            // And the codes, whose lines may all be empty.
            Zeilenspeicher codes = speicherAus(text);
            umwandeln::ascii(codes);
            textdatei::speichern(ziel, codes.alsListe());
            QCOMPARE(lesen(ziel), bytesVon(gespeicherteBytes(codes.alsListe())));
        }
        QCOMPARE(eintraege(ordner.path()), QStringList{"ziel.txt"});
    }

    // Stopped after the first, a middle or the last of its pieces, a pass
    // throws Angehalten, is asked no more, and has changed nothing.
    void anhalten_data()
    {
        QTest::addColumn<QString>("befehl");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("wann");
        for (const char* befehl : {"oeffnen", "ascii", "grossbuchstaben", "textlaenge_gesamt", "vokalmenge_gesamt",
                                   "wortmenge_gesamt", "speichern"})
            for (const int threads : {1, 3})
                for (const char* wann : {"first", "middle", "last"})
                    QTest::addRow("%s, %d threads, %s piece", befehl, threads, wann) << befehl << threads << wann;
    }
    void anhalten()
    {
        QFETCH(QString, befehl);
        QFETCH(int, threads);
        QFETCH(QString, wann);
        const Aufteilung aufteilung(threads, 1024);
        QTemporaryDir ordner;
        QVERIFY(ordner.isValid());
        std::mt19937 zufall(7);
        // Some lines longer than a slot, so that every pass must look at
        // lines and not only at the whole.
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += zufallstext(zufall, 1000, 8) + '\n' + std::string(300, 'x') + '\n';
        const QString datei = ordner.filePath("text.txt");
        QVERIFY(schreiben(datei, bytesVon(text)));
        const QString ziel = ordner.filePath("ziel.txt");
        const QByteArray alt = "alter Inhalt\r\n";
        QVERIFY(schreiben(ziel, alt));

        Zeilenspeicher speicher = speicherAus(text);
        const Bytezeilen vorher = slotInhalte(speicher);
        const std::string bytesVorher(speicher.alsListe().zeilen()->bytes());
        auto laufen = [&](Fortschritt& f) {
            if (befehl == "oeffnen")
                textdatei::laden(datei, &f);
            else if (befehl == "ascii")
                alsCodes(speicher, &f);
            else if (befehl == "grossbuchstaben")
                inGrossbuchstaben(speicher, &f);
            else if (befehl == "textlaenge_gesamt")
                textlaengeGesamt(speicher, &f);
            else if (befehl == "vokalmenge_gesamt")
                vokalmengeGesamt(speicher, &f);
            else if (befehl == "wortmenge_gesamt")
                wortmengeGesamt(speicher, &f);
            else
                textdatei::speichern(ziel, speicher.alsListe(), &f);
        };

        // How often the whole pass asks.
        Zaehler ganz;
        laufen(ganz);
        QVERIFY(ganz.aufrufe >= 8);
        QVERIFY(!ganz.unstimmig);
        QCOMPARE(ganz.letztes, ganz.gesamt);
        QVERIFY(schreiben(ziel, alt));

        const std::uint64_t halt = wann == "first" ? 1 : wann == "middle" ? ganz.aufrufe / 2 : ganz.aufrufe;
        Zaehler zaehler(halt);
        bool angehalten = false;
        try {
            laufen(zaehler);
        } catch (const Angehalten&) {
            angehalten = true;
        }
        QVERIFY(angehalten);
        QCOMPARE(zaehler.aufrufe, halt);
        QCOMPARE(slotInhalte(speicher), vorher);
        QCOMPARE(speicher.alsListe().zeilen()->bytes(), bytesVorher);
        QCOMPARE(lesen(ziel), alt);
        QCOMPARE(eintraege(ordner.path()), (QStringList{"text.txt", "ziel.txt"}));
    }

    // The first failure of any thread comes back, once all have ended.
    void fehlerKommenZurueck_data()
    {
        QTest::addColumn<int>("threads");
        for (const int threads : {1, 2, 3, 7})
            QTest::addRow("%d threads", threads) << threads;
    }
    void fehlerKommenZurueck()
    {
        QFETCH(int, threads);
        const Aufteilung aufteilung(threads, 0);
        std::atomic<int> laufend{0};
        auto stueck = [&](std::size_t i) {
            ++laufend;
            const auto fertig = qScopeGuard([&] { --laufend; });
            if (i == 5)
                throw std::runtime_error("Stueck 5");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, parallel::stuecke(40, stueck));
        QCOMPARE(laufend.load(), 0);

        // Either side of a pair may fail while the other waits on the band.
        for (const bool nebenan : {false, true}) {
            parallel::Band<int> band(1);
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, parallel::nebeneinander(
                                                             [&] {
                                                                 if (nebenan)
                                                                     throw std::runtime_error("neben");
                                                                 while (band.nehmen()) {
                                                                 }
                                                             },
                                                             [&] {
                                                                 if (!nebenan)
                                                                     throw std::runtime_error("hier");
                                                                 for (int i = 0; band.legen(i); ++i) {
                                                                 }
                                                             },
                                                             [&] { band.aufgeben(); }));
        }
    }

    // Clean-up aside runs on another thread and does not hold up the caller:
    // run here, it would wait for the go it is only given afterwards.
    void nebenbei()
    {
        std::promise<void> los;
        auto fertig = std::make_shared<std::promise<std::thread::id>>();
        std::future<std::thread::id> ergebnis = fertig->get_future();
        parallel::nebenbei([losGegeben = los.get_future().share(), fertig] {
            losGegeben.wait_for(std::chrono::seconds(10));
            fertig->set_value(std::this_thread::get_id());
        });
        los.set_value();
        QVERIFY(ergebnis.get() != std::this_thread::get_id());
    }
};

QTEST_APPLESS_MAIN(TstParallel)
#include "tst_parallel.moc"
