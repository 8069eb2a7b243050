// SPDX-License-Identifier: GPL-3.0-or-later
// Random use of the real main window: thousands of commands from menu and
// tool bar, file dialogs confirmed, cancelled and failing, error reports
// answered, the help window opened and closed. After every command the list,
// the line store, the result fields and the files in the test folder must
// match a plain model of what the program should hold, kept here by the
// obvious rules and nothing from the program's own code.
//
//   TEXTFADEN_ZUFALL_SAAT=n     replay with this seed (printed on every run)
//   TEXTFADEN_ZUFALL_BEFEHLE=n  run this many commands (default 3000)

#include "dateien.h"
#include "modal.h"
#include "programm.h"
#include "regeln.h"
#include "zeilenenden.h"
#include "zustand.h"

#include "uhilfe.h"
#include "utextfaden.h"
#include "zeilenliste.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <string>
#include <vector>

#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Another name for the file `pfad` (a hard link); false when it cannot be made.
bool zweiterName(const QString& pfad, const QString& zweiter)
{
#ifdef Q_OS_WIN
    return CreateHardLinkW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(zweiter).utf16()),
                           reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(pfad).utf16()), nullptr);
#else
    return ::link(QFile::encodeName(pfad).constData(), QFile::encodeName(zweiter).constData()) == 0;
#endif
}

// --- The model: what the program should do, written the plain way ---------

using regeln::SLOT;

// One code point from p (n bytes left): its length, or 0 when invalid.
std::size_t zeichen(const unsigned char* p, std::size_t n)
{
    std::size_t laenge;
    char32_t c;
    char32_t kleinster;
    if (p[0] < 0x80)
        return 1;
    if ((p[0] & 0xE0) == 0xC0) {
        laenge = 2, c = p[0] & 0x1F, kleinster = 0x80;
    } else if ((p[0] & 0xF0) == 0xE0) {
        laenge = 3, c = p[0] & 0x0F, kleinster = 0x800;
    } else if ((p[0] & 0xF8) == 0xF0) {
        laenge = 4, c = p[0] & 0x07, kleinster = 0x10000;
    } else {
        return 0;
    }
    if (n < laenge)
        return 0;
    for (std::size_t k = 1; k < laenge; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    if (c < kleinster || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return laenge;
}

// Well-formed UTF-8; with `abgeschnitten`, the last character may be cut
// off, as long as some ending would make it whole.
bool istUtf8(const std::string& s, bool abgeschnitten)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = zeichen(p + i, s.size() - i);
        if (n == 0) {
            if (!abgeschnitten || s.size() - i >= 4)
                return false;
            for (unsigned char a : {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF}) {
                std::string ganz = s.substr(i);
                while (ganz.size() < 4
                       && zeichen(reinterpret_cast<const unsigned char*>(ganz.data()), ganz.size()) == 0)
                    ganz += static_cast<char>(a);
                if (zeichen(reinterpret_cast<const unsigned char*>(ganz.data()), ganz.size()) == ganz.size())
                    return true;
            }
            return false;
        }
        i += n;
    }
    return true;
}

// How the screen shows bytes of a line: UTF-8, or Windows-1252 for a line
// that is not UTF-8 (Latin-1 but for 0x80 to 0x9F; its undefined bytes show
// as U+FFFD). A line of a slot's length may have been cut inside a
// character.
QString anzeige(const std::string& bytes, const std::string& zeile)
{
    const bool utf8 = istUtf8(zeile, false) || (zeile.size() == SLOT && istUtf8(zeile, true));
    if (utf8)
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    static const QString windows80bis9F = QStringLiteral("€\uFFFD‚ƒ„…†‡ˆ‰Š‹Œ\uFFFDŽ\uFFFD\uFFFD‘’“”•–—˜™š›œ\uFFFDžŸ");
    QString text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += b >= 0x80 && b < 0xA0 ? windows80bis9F.at(b - 0x80) : QChar(char16_t{b});
    }
    return text;
}

QByteArray alsBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

QString bericht(const QString& meldung)
{
    return meldung
           + QStringLiteral(".\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.");
}

QString nativ(const QString& pfad) { return QDir::toNativeSeparators(pfad); }

unsigned long umgebung(const char* name, unsigned long vorgabe)
{
    const char* wert = std::getenv(name);
    return wert && *wert ? std::strtoul(wert, nullptr, 10) : vorgabe;
}

} // namespace

class TstZufall : public Fenstertest {
    Q_OBJECT

    std::mt19937 zufall;

    Zustand soll;
    std::set<QString> dateien;             // what the test folder should hold (names)
    std::vector<QString> quellen;          // files to open
    std::map<QString, QString> zweitnamen; // a saved file's second name (a hard link)
    std::deque<QString> verlauf;           // the last commands, for the failure message
    QString fehlschlag;                    // the first mismatch
    unsigned long saat = 0;
    unsigned long schritt = 0;

    std::size_t wuerfeln(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(zufall); }
    bool chance(double p) { return std::bernoulli_distribution(p)(zufall); }

    void feld(const char* name, const QString& text)
    {
        soll.felder[ergebnisfelder().indexOf(QLatin1String(name))] = text;
    }
    std::string ersteZeile() const { return soll.speicher.empty() ? std::string() : soll.speicher.front(); }

    // --- Input files -------------------------------------------------------

    // A random text from the kinds of bytes that matter: vowels, spaces,
    // UTF-8 and Latin-1 letters, the byte 0, tabs, every line end, and now
    // and then a line around the 255-byte cut.
    QByteArray zufallstext()
    {
        static const std::vector<std::string> stuecke{"a",
                                                      "e",
                                                      "o",
                                                      "u",
                                                      "i",
                                                      "x",
                                                      "t",
                                                      "n",
                                                      "A",
                                                      "E",
                                                      "Z",
                                                      " ",
                                                      " ",
                                                      "7",
                                                      "|",
                                                      "\t",
                                                      "\xc3\xa4",
                                                      "\xc3\x9f",
                                                      "\xe2\x82\xac",
                                                      "\xf0\x9f\x98\x80",
                                                      "\xe4",
                                                      "\xfc",
                                                      "\x80",
                                                      "\x93",
                                                      "\x8d",
                                                      std::string(1, '\0')};
        static const std::vector<std::string> enden{"\n", "\r\n", "\r"};
        std::string t;
        const std::size_t zeilen = wuerfeln(12);
        for (std::size_t z = 0; z < zeilen; ++z) {
            const std::size_t laenge = chance(0.15) ? 240 + wuerfeln(40) : wuerfeln(30);
            std::string zeile;
            const bool einheitlich = chance(0.3); // one kind of piece, e.g. only 'ä'
            const std::string& eins = stuecke[wuerfeln(stuecke.size())];
            while (zeile.size() < laenge)
                zeile += einheitlich ? eins : stuecke[wuerfeln(stuecke.size())];
            t += zeile;
            if (z + 1 < zeilen || chance(0.7))
                t += enden[wuerfeln(enden.size())];
        }
        return alsBytes(t);
    }

    // --- Commands ----------------------------------------------------------

    void pruefen(const QString& was, const QString& probleme)
    {
        if (!fehlschlag.isEmpty())
            return;
        QStringList alles;
        if (!probleme.isEmpty())
            alles << probleme;
        const Zustand ist = zustandVon(*fenster);
        if (!(ist == soll))
            alles << unterschied(ist, soll);
        // What the list shows for each line.
        Zeilenmodell* m = listenmodell(*fenster);
        if (m->rowCount() != static_cast<int>(soll.liste.size()))
            alles << QStringLiteral("the list has %1 rows").arg(m->rowCount());
        for (int i = 0; i < m->rowCount() && i < static_cast<int>(soll.liste.size()); ++i) {
            const auto& z = soll.liste[static_cast<std::size_t>(i)];
            if (m->index(i).data().toString() != anzeige(z, z)) {
                alles << QStringLiteral("list row %1 shows \"%2\"").arg(i).arg(m->index(i).data().toString());
                break;
            }
        }
        std::set<QString> da;
        for (const QString& n :
             QDir(ordner->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            da.insert(n);
        if (da != dateien) {
            QStringList namen(da.begin(), da.end());
            alles << QStringLiteral("the test folder holds: ") + namen.join(QStringLiteral(", "));
        }
        if (!fenster->isVisible())
            alles << QStringLiteral("the window is gone");
        if (QApplication::overrideCursor())
            alles << QStringLiteral("the wait cursor stayed");
        if (alles.isEmpty())
            return;
        QStringList v(verlauf.begin(), verlauf.end());
        fehlschlag =
            QStringLiteral("seed %1 (replay: TEXTFADEN_ZUFALL_SAAT=%1), command %2: %3\n  %4\nlast commands:\n  %5")
                .arg(saat)
                .arg(schritt)
                .arg(was, alles.join(QStringLiteral("\n  ")), v.join(QStringLiteral("\n  ")));
    }

    // A menu item or a tool button, picked at random where both exist.
    std::function<void()> ausloeser(const char* menue, const char* knopf)
    {
        if (knopf && chance(0.5)) {
            auto* b = fenster->findChild<QToolButton*>(QLatin1String(knopf));
            return [b] { QTest::mouseClick(b, Qt::LeftButton); };
        }
        QAction* a = fenster->findChild<QAction*>(QLatin1String(menue));
        return [a] { a->trigger(); };
    }

    QString ausfuehren(Regie& regie, const QString& was, const std::function<void()>& befehl)
    {
        verlauf.push_back(was);
        if (verlauf.size() > 12)
            verlauf.pop_front();
        return regie.ausfuehren(befehl).join(QStringLiteral("; "));
    }

    void analyse()
    {
        const std::string erste = ersteZeile();
        const regeln::Ergebnisse e = regeln::ergebnisse(soll.speicher);
        struct Fall {
            const char* menue;
            const char* knopf;
            const char* feld;
            QString text;
        };
        const std::vector<Fall> faelle{
            {"menTextlaenge1Zeile", "sbtextlaenge", "etextlaenge", QString::fromUtf8(e.laenge)},
            {"menerste5Zeichen", "sbersten5Zeichen", "e5Z", anzeige(e.erste5, erste)},
            {"men10Zeichen", "sbletzten10Zeichen", "e10Z", anzeige(e.letzte10, erste)},
            {"menVokalmenge", nullptr, "eVokal", QString::fromUtf8(e.vokale)},
            {"menWortmenge", nullptr, "ewortmenge", QString::fromUtf8(e.woerter)},
            {"mentextlaenge_gesamt", nullptr, "etextlaenge_gesamt", QString::fromUtf8(e.laengeGesamt)},
            {"menvokalmenge_gesamt", nullptr, "evokalmenge_gesamt", QString::fromUtf8(e.vokaleGesamt)},
            {"menwortmenge_gesamt", nullptr, "ewortmenge_gesamt", QString::fromUtf8(e.woerterGesamt)},
        };
        const Fall& f = faelle[wuerfeln(faelle.size())];
        Regie regie;
        const QString p = ausfuehren(regie, QString::fromLatin1(f.menue), ausloeser(f.menue, f.knopf));
        feld(f.feld, f.text);
        pruefen(QString::fromLatin1(f.menue), p);
    }

    void umwandeln()
    {
        const bool gross = chance(0.6);
        Regie regie;
        const QString p = ausfuehren(regie, gross ? "menGrossbuchstaben" : "menascii",
                                     ausloeser(gross ? "menGrossbuchstaben" : "menascii", nullptr));
        for (std::string& z : soll.speicher)
            z = gross ? regeln::grossbuchstaben(z) : regeln::codes(z);
        soll.liste = soll.speicher;
        pruefen(gross ? "menGrossbuchstaben" : "menascii", p);
    }

    Regie::Antwort antwort()
    {
        const std::size_t w = wuerfeln(3);
        return w == 0 ? Regie::Antwort::Ok : w == 1 ? Regie::Antwort::Escape : Regie::Antwort::Schliessen;
    }

    void oeffnen()
    {
        Regie regie;
        QString ziel;
        QString meldung; // of the expected error, if any
        const std::size_t art = wuerfeln(20);
        if (art == 0) {
            // cancelled: ziel stays empty
        } else if (art <= 2) {
            // (A folder cannot be opened this way: the dialog enters it.)
            ziel = pfad(art == 1 ? "fehlt.txt" : "fehlt/ein.txt");
            meldung = QStringLiteral("Unable to open file \"%1\"").arg(nativ(ziel));
        } else if (art <= 5) {
            ziel = pfad("zufall.txt");
            bool geschrieben = schreiben(ziel, zufallstext());
#ifdef Q_OS_WIN
            // A text on disk maps its file, which Windows lets nobody cut
            // short: another name.
            for (int n = 2; !geschrieben && n < 1000; ++n) {
                ziel = pfad(QStringLiteral("zufall-%1.txt").arg(n));
                geschrieben = !QFile::exists(ziel) && schreiben(ziel, zufallstext());
            }
#endif
            if (!geschrieben)
                fehlschlag = QStringLiteral("cannot write ") + ziel;
            dateien.insert(QFileInfo(ziel).fileName());
        } else {
            ziel = quellen[wuerfeln(quellen.size())];
        }
        regie.dateiDialog(false, ziel);
        if (!meldung.isEmpty())
            regie.bericht(antwort());
        const QByteArray inhalt = lesen(ziel);
        const QString was = QStringLiteral("open ") + (ziel.isEmpty() ? QStringLiteral("(cancelled)") : ziel);
        QString p = ausfuehren(regie, was, ausloeser("menOeffnen", "sboeffnen"));
        if (!meldung.isEmpty() && regie.berichte().value(0) != bericht(meldung))
            p += QStringLiteral("; report \"%1\"").arg(regie.berichte().value(0));
        if (!ziel.isEmpty() && meldung.isEmpty()) {
            soll.liste = regeln::zerlegen(inhalt.toStdString());
            soll.speicher = regeln::gespeichert(soll.liste);
        }
        pruefen(was, p);
    }

#ifdef Q_OS_WIN
    // On Windows a text read where it lies is not moved off its file: a
    // save over that file is refused.
    bool liestAus(const QString& datei) const
    {
        const HANDLE h =
            CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(datei).utf16()), 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        return ok
               && fenster->zeilenspeicher().zeilen().liestAus(
                   info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    }
#endif

    void speichern()
    {
        Regie regie;
        QString ziel, name, meldung;
        const std::size_t art = wuerfeln(20);
        if (art == 0) {
            // cancelled
        } else if (art <= 2) {
            ziel = pfad("fehlt/aus.txt");
            meldung = QStringLiteral("Unable to create file \"%1\"").arg(nativ(ziel));
        } else {
            name = QStringLiteral("aus%1.txt").arg(wuerfeln(5));
            ziel = pfad(name);
            // Now and then the file saved over gets a second name, which
            // every later save must reach too.
            if (wuerfeln(4) == 0 && dateien.count(name) && !zweitnamen.count(name)) {
                const QString zweiter = QStringLiteral("zweit-") + name;
                if (!zweiterName(ziel, pfad(zweiter)))
                    fehlschlag = QStringLiteral("cannot link ") + ziel;
                zweitnamen[name] = zweiter;
                dateien.insert(zweiter);
            }
#ifdef Q_OS_WIN
            if (liestAus(ziel)) {
                meldung = QStringLiteral("Unable to create file \"%1\"").arg(nativ(ziel));
                name.clear(); // the file keeps what it held
            }
#endif
        }
        regie.dateiDialog(true, ziel);
        if (!meldung.isEmpty())
            regie.bericht(antwort());
        const QString was = QStringLiteral("save ") + (ziel.isEmpty() ? QStringLiteral("(cancelled)") : ziel);
        QString p = ausfuehren(regie, was, ausloeser("menSpeichern", "sbSpeichern"));
        if (!meldung.isEmpty() && regie.berichte().value(0) != bericht(meldung))
            p += QStringLiteral("; report \"%1\"").arg(regie.berichte().value(0));
        if (!name.isEmpty()) {
            std::string erwartet;
            for (const std::string& z : soll.liste)
                erwartet += z + "\r\n";
            if (lesen(ziel) != alsBytes(erwartet))
                p += QStringLiteral("; %1 holds other bytes than the list").arg(name);
            if (zweitnamen.count(name) && lesen(pfad(zweitnamen[name])) != alsBytes(erwartet))
                p += QStringLiteral("; its second name %1 holds other bytes").arg(zweitnamen[name]);
            if (dateien.insert(name).second)
                quellen.push_back(ziel);
        }
        pruefen(was, p);
    }

    void hilfeZeigen()
    {
        Regie regie;
        regie.hilfe(chance(0.5) ? Regie::Antwort::Ok : Regie::Antwort::Escape);
        pruefen("menHilfe", ausfuehren(regie, "menHilfe", ausloeser("menHilfe", nullptr)));
    }

    // "Ende" or the close button: the window closes without a question. The
    // test shows it again; what it held is still there.
    void schliessen()
    {
        Regie regie;
        const bool ende = chance(0.5);
        auto* knopf = fenster->findChild<QPushButton*>(QStringLiteral("BitBtn1"));
        QString p =
            ausfuehren(regie, ende ? "menEnde" : "BitBtn1",
                       ende ? ausloeser("menEnde", nullptr) : std::function<void()>([knopf] { knopf->click(); }));
        if (fenster->isVisible())
            p += QStringLiteral("; the window did not close");
        fenster->show();
        if (!QTest::qWaitForWindowExposed(fenster.get()))
            p += QStringLiteral("; the window did not come back");
        pruefen(ende ? "menEnde" : "BitBtn1", p);
    }

private slots:
    void zufallsbefehle()
    {
        saat = umgebung("TEXTFADEN_ZUFALL_SAAT", std::random_device{}());
        const unsigned long anzahl = umgebung("TEXTFADEN_ZUFALL_BEFEHLE", 3000);
        zufall.seed(static_cast<std::mt19937::result_type>(saat));
        qInfo("seed %lu, %lu commands (replay: TEXTFADEN_ZUFALL_SAAT=%lu)", saat, anzahl, saat);

        QVERIFY(QDir(ordner->path()).mkdir("ordner"));
        dateien.insert("ordner");

        // The fixtures, the line-end cases, and files for what they lack.
        for (const QFileInfo& f : QDir(QStringLiteral(FIXTURES)).entryInfoList({"*.txt"}, QDir::Files))
            quellen.push_back(f.absoluteFilePath());
        std::vector<std::pair<QString, QByteArray>> erzeugt{
            {"lang.txt", QByteArray(300, 'x') + "\n" + QByteArray("Hallo ") + QByteArray(300, 'a') + "\r\n"
                             + QByteArray("\xc3\xa4").repeated(200) + "\n" + QByteArray(255, 'b') + "\n"
                             + QByteArray(254, 'c') + "\xc3\xa4\n"},
            {"latin1.txt", QByteArray("Gr\xfc\xdf"
                                      "e aus K\xf6ln\r\n\xe4\xf6\xfc \xc4\xd6\xdc\r\n")},
            {"nullbytes.txt", QByteArray("\0\0\nA\0b c\0\n\0", 12)},
            {"leer.txt", QByteArray("")},
            {"nur-zeilenenden.txt", QByteArray("\r\n\n\r\r\n\n\r")},
            {"viele.txt", QByteArray("Zeile eins\n").repeated(40)},
        };
        for (const Zeilenendfall& f : zeilenendfaelle())
            erzeugt.emplace_back(QStringLiteral("fall%1.txt").arg(erzeugt.size()), f.bytes);
        for (const auto& [name, bytes] : erzeugt) {
            QVERIFY(schreiben(pfad(name), bytes));
            dateien.insert(name);
            quellen.push_back(pfad(name));
        }
        soll.felder = QStringList{"0", "-", "-", "0", "0", "0", "0", "0"};
        pruefen("start", {});
        QVERIFY2(fehlschlag.isEmpty(), qPrintable(fehlschlag));

        QElapsedTimer uhr;
        uhr.start();
        for (schritt = 1; schritt <= anzahl && fehlschlag.isEmpty(); ++schritt) {
            const std::size_t w = wuerfeln(100);
            if (w < 45)
                analyse();
            else if (w < 60)
                umwandeln();
            else if (w < 80)
                oeffnen();
            else if (w < 94)
                speichern();
            else if (w < 98)
                hilfeZeigen();
            else
                schliessen();
        }
        QVERIFY2(fehlschlag.isEmpty(), qPrintable(fehlschlag));
        qInfo("%lu commands in %lld ms", anzahl, static_cast<long long>(uhr.elapsed()));
    }
};

QTEST_MAIN(TstZufall)
#include "tst_zufall.moc"
