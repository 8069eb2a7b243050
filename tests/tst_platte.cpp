// SPDX-License-Identifier: GPL-3.0-or-later
// Texts that live on disk: beyond the memory budget a text is the file it
// was read from, mapped, and its results the program's own nameless spill
// files. (The tables of the other tests run on such texts too: CTest runs
// them once more with a budget of one byte.) Here what only the disk way
// has:
//   - a file that another program rewrites in place or cuts short while
//     it is shown: the next command that reads the text fails with "File
//     "<path>" has changed since it was opened", the store keeps its lines,
//     a save replaces nothing, and a file cut below the mapping kills
//     nobody (bytes appended leave the text as it was: tst_wachsend);
//   - a spill file cut short under a conversion's result, and a page of
//     the file that could not be read while the file still holds every
//     byte: every command fails with "Unable to read file "<path>"" (for
//     the spill file its folder), and nothing changes;
//   - a save over the file the text is read from whose file changes
//     while its bytes are copied aside: "has changed", nothing moved;
//   - a few bytes of the file rewritten with its old time set back (as
//     `rsync -t` or `cp -p` leave it), in the first block, in a block in
//     the middle, inside a line longer than a piece: each command that
//     reads the changed block says so, the others answer, and with the
//     bytes put back every command works again;
//   - a conversion whose spill file finds no room: "Stream write error",
//     nothing changed;
//   - a save over the very file the text is read from, by replace and in
//     place, with and without a conversion: the right bytes;
//   - a stop at every step of an open, a conversion or a save: everything
//     as it was and no spill file left open;
//   - a text eleven times its budget: every result as in memory;
//   - a conversion and a save that write far more than the page cache
//     keeps of them behind the writers (Linux): every byte as in memory.

#include "aenderung.h"
#include "dateien.h"
#include "regeln.h"
#include "testlauf.h"
#include "testzeilen.h"

#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/fehler.h"
#include "textmodell/parallel.h"
#include "textmodell/pruefsummen.h"
#include "textmodell/speicherblock.h"
#include "textmodell/speicherbudget.h"
#include "textmodell/umwandlungen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef Q_OS_LINUX
#include <cerrno>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

using namespace textmodell;

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// Lines of every kind the passes tell apart: short and longer than a slot,
// words, vowels, CR LF, LF and lone CRs, a Latin-1 byte, NUL, an empty line.
std::string beispieltext(std::size_t groesse)
{
    std::string t;
    for (int i = 0; t.size() < groesse; ++i) {
        t += "Zeile " + std::to_string(i) + ": Hallo Welt, ein paar Vokale und W\xC3\xB6rter";
        switch (i % 7) {
        case 0:
            t += '\n' + std::string(300, 'a') + " lang ueber den Schnitt hinaus";
            break;
        case 1:
            t += "\r\n";
            break;
        case 2:
            t += std::string("gr\xFC\xDF") + '\0' + "e\r";
            break;
        case 3:
            t += "\n";
            break;
        default:
            break;
        }
        t += '\n';
    }
    return t;
}

// What the store holds of such a text, by the plain rules.
regeln::Text inhalteVon(const std::string& text) { return regeln::gespeichert(regeln::zerlegen(text)); }

// The bytes a save of these lines writes, by the plain rules.
QByteArray gespeichertNachRegeln(const regeln::Text& zeilen)
{
    std::string s;
    for (const std::string& z : zeilen)
        s += z + "\r\n";
    return bytesVon(s);
}

QString geaendertMeldung(const QString& pfad)
{
    return QStringLiteral("File \"%1\" has changed since it was opened")
        .arg(QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath()));
}

#ifdef Q_OS_LINUX
QString unlesbarMeldung(const QString& pfad)
{
    return QStringLiteral("Unable to read file \"%1\"")
        .arg(QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath()));
}
#endif

// Says stop at call `halt` (never when 0) and counts the calls.
struct Zaehler : Fortschritt {
    explicit Zaehler(std::uint64_t h = 0) : halt(h) {}
    bool weiter(std::uint64_t /*getan*/, std::uint64_t /*gesamt*/) override
    {
        ++aufrufe;
        return halt == 0 || aufrufe < halt;
    }
    std::uint64_t halt;
    std::uint64_t aufrufe = 0;
};

// A path as the standard library's file system functions take it.
std::filesystem::path fsPfad(const QString& pfad)
{
#ifdef Q_OS_WIN
    return pfad.toStdWString();
#else
    return QFile::encodeName(pfad).toStdString();
#endif
}

// A second name for a file: a save then writes into the file itself.
bool zweiterName(const QString& datei, const QString& name)
{
    std::error_code fehler;
    std::filesystem::create_hard_link(fsPfad(datei), fsPfad(name), fehler);
    return !fehler;
}

} // namespace

class TstPlatte : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void geaendert_data();
    void geaendert();
    void unlesbar_data();
    void unlesbar();
    void waehrendDesLoesens_data();
    void waehrendDesLoesens();
    void bytesGeaendert_data();
    void bytesGeaendert();
    void ohnePlatzFuerDenZwischenspeicher_data();
    void ohnePlatzFuerDenZwischenspeicher();
    void ueberDieQuelle_data();
    void ueberDieQuelle();
    void anhalten_data();
    void anhalten();
    void elfmalDasBudget();
    void weitGeschrieben();
    void nichtsImCacheGelassen();

private:
    // Where the program puts its spill files: its own folder below
    // XDG_CACHE_HOME, which this test points at a folder of its own.
    QString zwischenspeicher() const { return cache_.filePath(QStringLiteral("textfaden")); }
    // The spill files and their mappings the process holds open.
    int offeneZwischenspeicher() const;
    // Cuts every spill file the process holds open to `laenge` bytes, as a
    // disk that lost them would leave it; how many.
    int zwischenspeicherKuerzen(off_t laenge) const;

    // Runs a command on a text read from `quelle`: its store, the list it
    // came from, and the targets of the saves.
    void ausfuehren(const QString& befehl, Zeilenspeicher& speicher, const Zeilenansicht& liste, const QString& quelle,
                    Fortschritt* f = nullptr) const;

    QString pfad(const QString& name) const { return ordner_->filePath(name); }

    QTemporaryDir cache_;
    std::unique_ptr<QTemporaryDir> ordner_;
};

void TstPlatte::initTestCase()
{
    QVERIFY(cache_.isValid());
    // Before the first spill file: the program may look only once.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache_.path()));
#ifdef Q_OS_WIN
    // Spill files go to the temporary folder there, which the other tests
    // running meanwhile share: this test counts only its own.
    qputenv("TMP", cache_.path().toLocal8Bit());
    qputenv("TEMP", cache_.path().toLocal8Bit());
#endif
}

void TstPlatte::init()
{
    ordner_ = std::make_unique<QTemporaryDir>();
    QVERIFY(ordner_->isValid());
    speicherbudgetSetzen(1);
}

void TstPlatte::cleanup()
{
    speicherbudgetSetzen(0);
    parallel::stueckgroesseSetzen(0);
    ordner_.reset();
}

int TstPlatte::offeneZwischenspeicher() const
{
#if defined(Q_OS_LINUX)
    // A nameless file shows as "<folder>/#<inode> (deleted)".
    const QString vorn = zwischenspeicher() + QLatin1Char('/');
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget().startsWith(vorn) ? 1 : 0;
    QFile karte(QStringLiteral("/proc/self/maps"));
    if (karte.open(QIODevice::ReadOnly))
        for (const QByteArray& zeile : karte.readAll().split('\n'))
            n += zeile.contains(QFile::encodeName(vorn)) ? 1 : 0;
    return n;
#elif defined(Q_OS_WIN)
    // A file deleted on close keeps its name until it is closed.
    return int(QDir(QDir::tempPath()).entryList({QStringLiteral("textfaden-*.tmp")}, QDir::Files).size());
#else
    return 0;
#endif
}

int TstPlatte::zwischenspeicherKuerzen(off_t laenge) const
{
#if defined(Q_OS_LINUX)
    // QDir leaves out links to files that have no name.
    const std::string vorn = QFile::encodeName(zwischenspeicher()).toStdString() + '/';
    int n = 0;
    std::error_code fehler;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", fehler))
        if (std::filesystem::read_symlink(fd.path(), fehler).native().starts_with(vorn))
            n += ::ftruncate(std::stoi(fd.path().filename().native()), laenge) == 0 ? 1 : 0;
    return n;
#else
    (void)laenge;
    return 0;
#endif
}

void TstPlatte::ausfuehren(const QString& befehl, Zeilenspeicher& speicher, const Zeilenansicht& liste,
                           const QString& quelle, Fortschritt* f) const
{
    if (befehl == "Öffnen")
        textdatei::laden(quelle, f);
    else if (befehl == "Textlänge 1. Zeile")
        textlaenge1Zeile(speicher);
    else if (befehl == "erste 5 Zeichen")
        erste5Zeichen(speicher);
    else if (befehl == "letzten 10 Zeichen")
        letzte10Zeichen(speicher);
    else if (befehl == "Vokalmenge")
        vokalmenge(speicher);
    else if (befehl == "Wortmenge")
        wortmenge(speicher);
    else if (befehl == "Textlänge gesamt")
        textlaengeGesamt(speicher, f);
    else if (befehl == "Vokalmenge gesamt")
        vokalmengeGesamt(speicher, f);
    else if (befehl == "Wortmenge gesamt")
        wortmengeGesamt(speicher, f);
    else if (befehl == "Großbuchstaben")
        speicher.ersetzen(inGrossbuchstaben(speicher, f));
    else if (befehl == "Großbuchstaben in den Speicher") {
        // The source on disk, its result in memory.
        speicherbudgetSetzen(0);
        const auto zurueck = qScopeGuard([] { speicherbudgetSetzen(1); });
        speicher.ersetzen(inGrossbuchstaben(speicher, f));
    } else if (befehl == "ASCII")
        speicher.ersetzen(alsCodes(speicher, f));
    else if (befehl == "Speichern, ersetzt")
        textdatei::speichern(pfad(QStringLiteral("ziel.txt")), liste, f);
    else if (befehl == "Speichern, an Ort und Stelle")
        textdatei::speichern(pfad(QStringLiteral("zwei-namen.txt")), liste, f);
    else if (befehl == "Speichern über die Quelle")
        textdatei::speichern(quelle, liste, f);
    else
        QFAIL(qPrintable(QStringLiteral("no such command: ") + befehl));
}

// Every command that reads the text, after each change another program
// makes while the text is shown.
void TstPlatte::geaendert_data()
{
    QTest::addColumn<int>("aenderung");
    QTest::addColumn<QString>("befehl");
    const std::pair<Aenderung, const char*> aenderungen[] = {
        {Umgeschrieben, "rewritten, same size, newer"},
        {UmgeschriebenAlteZeit, "rewritten, same size, time set back"},
        {HalbGekuerzt, "cut to half"},
        {Geleert, "cut to nothing"}};
    for (const auto& [aenderung, name] : aenderungen)
        for (const char* befehl :
             {"Textlänge 1. Zeile", "erste 5 Zeichen", "letzten 10 Zeichen", "Vokalmenge", "Wortmenge",
              "Textlänge gesamt", "Vokalmenge gesamt", "Wortmenge gesamt", "Großbuchstaben", "ASCII",
              "Speichern, ersetzt", "Speichern, an Ort und Stelle", "Speichern über die Quelle"})
            QTest::addRow("%s, %s", name, befehl) << int(aenderung) << QString::fromUtf8(befehl);
}

void TstPlatte::geaendert()
{
    QFETCH(int, aenderung);
    QFETCH(QString, befehl);

    // Many pages, so that half of it lies below what the mapping covers.
    const std::string text = beispieltext(256 * KiB);
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(quelle, bytesVon(text)));
    QVERIFY(schreiben(pfad(QStringLiteral("ziel.txt")), ALT));
    QVERIFY(schreiben(pfad(QStringLiteral("zwei-namen.txt")), ALT));
    QVERIFY(zweiterName(pfad(QStringLiteral("zwei-namen.txt")), pfad(QStringLiteral("zweiter.txt"))));

    const Zeilenansicht liste = textdatei::laden(quelle);
    Zeilenspeicher speicher;
    speicher.fuellen(liste);
    const Zeilen* vorher = &speicher.zeilen();
    const std::size_t zeilenzahl = speicher.ZEILENZAHL();

    const bool geaendert = aendern(quelle, static_cast<Aenderung>(aenderung));
#ifndef Q_OS_WIN
    QVERIFY(geaendert);
#endif
    const QByteArray quelleGeaendert = lesen(quelle);
    const QStringList eintraegeVorher = eintraege(ordner_->path());

    const QString meldung = meldungVon([&] { ausfuehren(befehl, speicher, liste, quelle); });

    if (!geaendert) {
        // Windows kept the other program from cutting the shown file short:
        // the command works on the text as it was, but a save over that
        // file is refused as well.
        if (befehl == "Speichern über die Quelle") {
            QCOMPARE(meldung, QStringLiteral("Unable to create file \"%1\"").arg(QDir::toNativeSeparators(quelle)));
            QCOMPARE(lesen(quelle), quelleGeaendert);
            return;
        }
        QCOMPARE(meldung, QString());
        if (befehl == "Textlänge gesamt")
            QCOMPARE(textlaengeGesamt(speicher), regeln::ergebnisse(inhalteVon(text)).laengeGesamt);
        return;
    }
#ifdef Q_OS_WIN
    // A save over the file a text maps is refused there before any byte of
    // the text is read, whatever the file holds.
    if (befehl == "Speichern über die Quelle") {
        QCOMPARE(meldung, QStringLiteral("Unable to create file \"%1\"").arg(QDir::toNativeSeparators(quelle)));
        QCOMPARE(lesen(quelle), quelleGeaendert);
        return;
    }
#endif
    QCOMPARE(meldung, geaendertMeldung(quelle));
    QCOMPARE(&speicher.zeilen(), vorher);
    QCOMPARE(speicher.ZEILENZAHL(), zeilenzahl);
    QCOMPARE(lesen(pfad(QStringLiteral("ziel.txt"))), ALT);
    QCOMPARE(lesen(pfad(QStringLiteral("zwei-namen.txt"))), ALT);
    QCOMPARE(lesen(pfad(QStringLiteral("zweiter.txt"))), ALT);
    QCOMPARE(lesen(quelle), quelleGeaendert);
    QCOMPARE(eintraege(ordner_->path()), eintraegeVorher);
    // Reading the lines themselves, and the first one's analyses, kills
    // nobody either, whatever they read now.
    std::uint64_t summe = 0;
    for (std::size_t i = 0; i < liste.anzahl(); ++i)
        for (const char c : liste.zeile(i))
            summe += static_cast<unsigned char>(c);
    meldungVon([&] { ergebnisse(speicher); });
    QVERIFY(summe > 0 || aenderung == HalbGekuerzt || aenderung == Geleert);

    // Opened again, the file is read as it is now.
    const Zeilenansicht neu = textdatei::laden(quelle);
    QCOMPARE(zeilenVon(neu), alsBytezeilen(regeln::zerlegen(quelleGeaendert.toStdString())));
    speicher.fuellen(neu);
    QCOMPARE(textlaengeGesamt(speicher), regeln::ergebnisse(inhalteVon(quelleGeaendert.toStdString())).laengeGesamt);
}

// Every command on a text whose pages cannot be read: the result of the
// capitals, whose spill file lost its bytes (the disk gave them up), and a
// text read where it lies whose page read as zeros while the file still
// holds all its bytes, untouched (the disk refused it). Each reports the
// read error, naming the file or, for the spill file, the folder it lies
// in, and changes nothing; the rows whose bytes were lost show empty.
void TstPlatte::unlesbar_data()
{
    QTest::addColumn<bool>("imZwischenspeicher");
    QTest::addColumn<QString>("befehl");
    for (const bool zwischen : {true, false})
        for (const char* befehl :
             {"Textlänge 1. Zeile", "erste 5 Zeichen", "letzten 10 Zeichen", "Vokalmenge", "Wortmenge",
              "Textlänge gesamt", "Vokalmenge gesamt", "Wortmenge gesamt", "Großbuchstaben", "ASCII",
              "Speichern, ersetzt", "Speichern, an Ort und Stelle", "Speichern über die Quelle"})
            QTest::addRow("%s, %s", zwischen ? "spill file cut" : "page of the file lost", befehl)
                << zwischen << QString::fromUtf8(befehl);
}

void TstPlatte::unlesbar()
{
#ifndef Q_OS_LINUX
    QSKIP("Only Linux puts zeros in place of a page that cannot be read");
#else
    QFETCH(bool, imZwischenspeicher);
    QFETCH(QString, befehl);
    const std::string text = beispieltext(256 * KiB);
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    const QByteArray bytes = bytesVon(text);
    QVERIFY(schreiben(quelle, bytes));
    QVERIFY(schreiben(pfad(QStringLiteral("ziel.txt")), ALT));
    QVERIFY(schreiben(pfad(QStringLiteral("zwei-namen.txt")), ALT));
    QVERIFY(zweiterName(pfad(QStringLiteral("zwei-namen.txt")), pfad(QStringLiteral("zweiter.txt"))));

    Zeilenspeicher speicher;
    speicher.fuellen(textdatei::laden(quelle));
    QString meldung;
    if (imZwischenspeicher) {
        speicher.ersetzen(inGrossbuchstaben(speicher, nullptr));
        QCOMPARE(zwischenspeicherKuerzen(0), 1);
        meldung = unlesbarMeldung(zwischenspeicher());
    } else {
        // The file cut, a page touched (zeros now), and the file put back
        // as it was, its time too: to the program, a page the disk could
        // not read.
        const QByteArray name = QFile::encodeName(quelle);
        struct stat vorher {};
        QCOMPARE(::stat(name.constData(), &vorher), 0);
        QVERIFY(QFile::resize(quelle, 0));
        QCOMPARE(speicher.TXT(1).front(), '\0');
        QVERIFY(schreiben(quelle, bytes));
        const struct timespec zeiten[2] = {vorher.st_atim, vorher.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, name.constData(), zeiten, 0), 0);
        meldung = unlesbarMeldung(quelle);
    }
    const Zeilenansicht liste = speicher.alsListe();
    const Zeilen* vorher = &speicher.zeilen();
    const QByteArray quelleVorher = lesen(quelle);
    const QStringList eintraegeVorher = eintraege(ordner_->path());

    QCOMPARE(meldungVon([&] { ausfuehren(befehl, speicher, liste, quelle); }), meldung);
    QCOMPARE(&speicher.zeilen(), vorher);
    QCOMPARE(lesen(pfad(QStringLiteral("ziel.txt"))), ALT);
    QCOMPARE(lesen(pfad(QStringLiteral("zwei-namen.txt"))), ALT);
    QCOMPARE(lesen(pfad(QStringLiteral("zweiter.txt"))), ALT);
    QCOMPARE(lesen(quelle), quelleVorher);
    QCOMPARE(eintraege(ordner_->path()), eintraegeVorher);
    // Lost from the first page on, every line is (the list shows it empty).
    for (std::size_t i = 0; i < liste.anzahl(); i += 97)
        QVERIFY2(liste.zeilen()->verloren(liste.zeile(i)), qPrintable(QString::number(i)));
#endif
}

// A save over the file the text is read from moves the text's bytes aside
// first; the file changes while they are copied (after the first piece),
// or what checks the copy refuses it. Nothing moves: the text still shows
// the file, and a second try moves exactly its bytes, in order.
void TstPlatte::waehrendDesLoesens_data()
{
    QTest::addColumn<int>("aenderung");
    QTest::addColumn<bool>("werfen");
    QTest::newRow("appended") << int(Angehaengt) << false;
    QTest::newRow("rewritten, same size, newer") << int(Umgeschrieben) << false;
    QTest::newRow("cut to half") << int(HalbGekuerzt) << false;
    QTest::newRow("the copy refused") << -1 << true;
}

void TstPlatte::waehrendDesLoesens()
{
#ifndef Q_OS_LINUX
    QSKIP("Only Linux moves a text's bytes aside");
#else
    QFETCH(int, aenderung);
    QFETCH(bool, werfen);
    // Two pieces of the copy (4 MiB each).
    std::string text = beispieltext(6 * MiB);
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(quelle, bytesVon(text)));
    const int fd = ::open(QFile::encodeName(quelle).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto zu = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    QCOMPARE(::fstat(fd, &st), 0);
    Speicherblock block = Speicherblock::ausDatei({fd, quelle.toStdString()}, text.size());
    const auto zeigtDieDatei = [&] {
        return block.zeigt(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
    };

    std::size_t stuecke = 0;
    const std::string meldung = [&] {
        try {
            block.loesen(nullptr, [&](std::size_t ab, const char*, std::size_t) {
                ++stuecke;
                if (ab > 0 && werfen)
                    throw Fehler("refused");
                if (ab > 0 && !aendern(quelle, static_cast<Aenderung>(aenderung)))
                    throw std::logic_error("the file cannot be changed");
            });
        } catch (const Fehler& f) {
            return std::string(f.what());
        }
        return std::string();
    }();
    QCOMPARE(stuecke, std::size_t{2});
    QCOMPARE(QString::fromStdString(meldung), werfen ? QStringLiteral("refused") : geaendertMeldung(quelle));
    QVERIFY(zeigtDieDatei());
    QVERIFY(block.aufPlatte());
    if (!werfen) {
        QVERIFY_THROWS_EXCEPTION(Fehler, block.pruefen());
        return;
    }
    block.pruefen();
    std::string kopiert;
    std::size_t naechstes = 0;
    QVERIFY(block.loesen(nullptr, [&](std::size_t ab, const char* bytes, std::size_t laenge) {
        QCOMPARE(ab, naechstes);
        kopiert.append(bytes, laenge);
        naechstes = ab + laenge;
    }));
    QVERIFY(!zeigtDieDatei());
    QVERIFY2(kopiert == text, "the pieces copied are not the file's bytes");
    QVERIFY(std::string_view(block.daten(), block.groesse()) == text);
    // The file is free now: what is written there is not what the text
    // shows.
    QVERIFY(aendern(quelle, Geleert));
    block.pruefen();
    QVERIFY(std::string_view(block.daten(), block.groesse()) == text);
#endif
}

// A few bytes rewritten, size and time as they were: every command that
// reads the block they lie in reports the change and leaves list, store and
// files as they were; the first-line commands read the first block only.
// Put back, the same bytes are the same text again: the command works.
void TstPlatte::bytesGeaendert_data()
{
    QTest::addColumn<QString>("stelle");
    QTest::addColumn<QString>("befehl");
    for (const char* stelle : {"the first block", "a block in the middle", "inside a line longer than a piece",
                               "where a line longer than a piece starts"})
        for (const char* befehl : {"Textlänge 1. Zeile", "erste 5 Zeichen", "letzten 10 Zeichen", "Vokalmenge",
                                   "Wortmenge", "Textlänge gesamt", "Vokalmenge gesamt", "Wortmenge gesamt",
                                   "Großbuchstaben", "Großbuchstaben in den Speicher", "ASCII", "Speichern, ersetzt",
                                   "Speichern, an Ort und Stelle", "Speichern über die Quelle"})
            QTest::addRow("%s, %s", stelle, befehl) << QString::fromLatin1(stelle) << QString::fromUtf8(befehl);
}

void TstPlatte::bytesGeaendert()
{
    QFETCH(QString, stelle);
    QFETCH(QString, befehl);
    // Pieces of a few KiB, so that the blocks of the sums span several of
    // them, and the long line is longer than a piece, its buffer and a
    // block of a save.
    parallel::stueckgroesseSetzen(4096);
    const std::string vorn = beispieltext(96 * KiB);
    std::string lang;
    while (lang.size() < 512 * KiB)
        lang += "eine sehr lange Zeile ohne Ende ";
    const std::string text = vorn + lang + "\r\n" + beispieltext(128 * KiB);
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(quelle, bytesVon(text)));
    QVERIFY(schreiben(pfad(QStringLiteral("ziel.txt")), ALT));
    QVERIFY(schreiben(pfad(QStringLiteral("zwei-namen.txt")), ALT));
    QVERIFY(zweiterName(pfad(QStringLiteral("zwei-namen.txt")), pfad(QStringLiteral("zweiter.txt"))));

    const Zeilenansicht liste = textdatei::laden(quelle);
    Zeilenspeicher speicher;
    speicher.fuellen(liste);
    const Zeilen* vorher = &speicher.zeilen();
    const regeln::Text inhalte = inhalteVon(text);
    const Bytezeilen richtig = ergebnisse(regeln::ergebnisse(inhalte));
    const auto ersteZeile = [&] {
        return Bytezeilen{bytesVon(textlaenge1Zeile(speicher)), bytesVon(erste5Zeichen(speicher)),
                          bytesVon(letzte10Zeichen(speicher)), bytesVon(vokalmenge(speicher)),
                          bytesVon(wortmenge(speicher))};
    };
    const bool nurErsteZeile =
        QStringList{"Textlänge 1. Zeile", "erste 5 Zeichen", "letzten 10 Zeichen", "Vokalmenge", "Wortmenge"}.contains(
            befehl);
    const bool liestDieStelle = !nurErsteZeile || stelle == "the first block";

    // 40 bytes in capitals: the first line's start, a line far behind the
    // first block, the middle of the long line, its start (in a block that
    // the line before it begins).
    const qint64 ab = stelle == "the first block"                     ? 0
                      : stelle == "a block in the middle"             ? qint64(text.size()) - 40 * KiB
                      : stelle == "inside a line longer than a piece" ? qint64(vorn.size() + lang.size() / 2)
                                                                      : qint64(vorn.size());
    QVERIFY(stelle != "where a line longer than a piece starts" || ab % qint64(Pruefsummen::BLOCK) != 0);
    const QByteArray alt = bytesVon(text).mid(ab, 40);
    const QByteArray neu = alt.toUpper();
    QVERIFY(neu != alt);
    QString erwartet = geaendertMeldung(quelle);
    const bool umgeschrieben = umschreibenMitAlterZeit(quelle, ab, neu);
#ifdef Q_OS_WIN
    // Windows cannot move a text out of the file it maps: a save over that
    // file is refused before it reads anything.
    const QString verweigert = QStringLiteral("Unable to create file \"%1\"").arg(QDir::toNativeSeparators(quelle));
    if (befehl == "Speichern über die Quelle")
        erwartet = verweigert;
#else
    QVERIFY(umgeschrieben);
#endif
    if (umgeschrieben) {
        const QByteArray quelleGeaendert = lesen(quelle);
        const QStringList eintraegeVorher = eintraege(ordner_->path());
        const QString meldung = meldungVon([&] { ausfuehren(befehl, speicher, liste, quelle); });
        if (liestDieStelle) {
            QCOMPARE(meldung, erwartet);
            QCOMPARE(lesen(pfad(QStringLiteral("ziel.txt"))), ALT);
            QCOMPARE(lesen(pfad(QStringLiteral("zwei-namen.txt"))), ALT);
            QCOMPARE(lesen(pfad(QStringLiteral("zweiter.txt"))), ALT);
            QCOMPARE(lesen(quelle), quelleGeaendert);
            QCOMPARE(eintraege(ordner_->path()), eintraegeVorher);
        } else {
            QCOMPARE(meldung, QString());
            QCOMPARE(ersteZeile(), richtig.mid(0, 5));
        }
        QCOMPARE(&speicher.zeilen(), vorher);
        QCOMPARE(zeilenVon(liste).size(), qsizetype(inhalte.size()));
        QVERIFY(umschreibenMitAlterZeit(quelle, ab, alt));
    }

    // The same bytes again: the command works, on the text as it was read.
    const QString meldung = meldungVon([&] { ausfuehren(befehl, speicher, liste, quelle); });
#ifdef Q_OS_WIN
    if (befehl == "Speichern über die Quelle") {
        QCOMPARE(meldung, verweigert);
        return;
    }
#endif
    QCOMPARE(meldung, QString());
    const QByteArray gespeichert = gespeichertNachRegeln(regeln::zerlegen(text));
    if (befehl.startsWith("Gro"))
        QCOMPARE(zeilenVon(speicher.alsListe()), alsBytezeilen(regeln::gross(inhalte)));
    else if (befehl == "ASCII")
        QCOMPARE(zeilenVon(speicher.alsListe()), alsBytezeilen(regeln::ascii(inhalte)));
    else if (befehl == "Speichern, ersetzt")
        QCOMPARE(lesen(pfad(QStringLiteral("ziel.txt"))), gespeichert);
    else if (befehl == "Speichern, an Ort und Stelle")
        QCOMPARE(lesen(pfad(QStringLiteral("zweiter.txt"))), gespeichert);
    else if (befehl == "Speichern über die Quelle")
        QCOMPARE(lesen(quelle), gespeichert);
    else
        QCOMPARE(ergebnisse(speicher), richtig);
}

void TstPlatte::ohnePlatzFuerDenZwischenspeicher_data()
{
    QTest::addColumn<QString>("befehl");
    QTest::newRow("capitals") << QStringLiteral("Großbuchstaben");
    QTest::newRow("codes") << QStringLiteral("ASCII");
}

// A full disk where the spill files go: the conversion fails before it
// changes anything, and works once there is room again. Only root can
// mount the small tmpfs: CTest runs it as a test of its own, so that it
// shows as skipped for anybody else.
void TstPlatte::ohnePlatzFuerDenZwischenspeicher()
{
    QFETCH(QString, befehl);
#ifndef Q_OS_LINUX
    QSKIP("a full tmpfs stages the full disk");
#else
    if (geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    const std::string text = beispieltext(128 * KiB);
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(quelle, bytesVon(text)));
    const Zeilenansicht liste = textdatei::laden(quelle);
    Zeilenspeicher speicher;
    speicher.fuellen(liste);
    const Zeilen* vorher = &speicher.zeilen();

    QVERIFY(QDir().mkpath(zwischenspeicher()));
    const QByteArray punkt = QFile::encodeName(zwischenspeicher());
    if (mount("tmpfs", punkt.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
        QSKIP(qPrintable(QStringLiteral("this machine does not allow mounting a tmpfs: ") + qt_error_string(errno)));
    auto aushaengen = qScopeGuard([&] { umount2(punkt.constData(), MNT_DETACH); });
    struct statvfs s {};
    QCOMPARE(statvfs(punkt.constData(), &s), 0);
    const auto frei = static_cast<qint64>(s.f_bavail) * static_cast<qint64>(s.f_frsize);
    QVERIFY(schreiben(zwischenspeicher() + QStringLiteral("/fueller"), QByteArray(frei, 'f')));
    QCOMPARE(statvfs(punkt.constData(), &s), 0);
    QCOMPARE(s.f_bavail, fsblkcnt_t{0});

    QCOMPARE(meldungVon([&] { ausfuehren(befehl, speicher, liste, quelle); }), QStringLiteral("Stream write error"));
    QCOMPARE(&speicher.zeilen(), vorher);
    QCOMPARE(eintraege(zwischenspeicher()), QStringList{"fueller"});
    // The text shown is whole: it saves as it was read.
    QCOMPARE(meldungVon([&] { ausfuehren(QStringLiteral("Speichern, ersetzt"), speicher, liste, quelle); }), QString());
    QCOMPARE(lesen(pfad(QStringLiteral("ziel.txt"))), gespeichertNachRegeln(regeln::zerlegen(text)));

    aushaengen.dismiss();
    QCOMPARE(umount2(punkt.constData(), MNT_DETACH), 0);
    QCOMPARE(meldungVon([&] { ausfuehren(befehl, speicher, liste, quelle); }), QString());
    const regeln::Text inhalte = inhalteVon(text);
    QCOMPARE(zeilenVon(speicher.alsListe()),
             alsBytezeilen(befehl == "ASCII" ? regeln::ascii(inhalte) : regeln::gross(inhalte)));
#endif
}

// Open, perhaps convert, and save over the file the text is read from: by
// replace, and in place where the file has a second name. The file then
// holds what was shown, and the text shown goes on working.
void TstPlatte::ueberDieQuelle_data()
{
    QTest::addColumn<bool>("anOrt");
    QTest::addColumn<QString>("umwandlung");
    for (const bool anOrt : {false, true})
        for (const char* umwandlung : {"", "Großbuchstaben", "ASCII"})
            QTest::addRow("%s, %s", anOrt ? "in place" : "by replace", *umwandlung ? umwandlung : "as read")
                << anOrt << QString::fromUtf8(umwandlung);
}

void TstPlatte::ueberDieQuelle()
{
    QFETCH(bool, anOrt);
    QFETCH(QString, umwandlung);

    // LF and lone CR become CR LF: the new bytes run ahead of the old ones.
    const std::string text = beispieltext(256 * KiB);
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(quelle, bytesVon(text)));
    if (anOrt)
        QVERIFY(zweiterName(quelle, pfad(QStringLiteral("zweiter.txt"))));

    Zeilenansicht liste = textdatei::laden(quelle);
    Zeilenspeicher speicher;
    speicher.fuellen(liste);
    regeln::Text gezeigt = regeln::zerlegen(text);
    const regeln::Text inhalte = inhalteVon(text);
    if (!umwandlung.isEmpty()) {
        ausfuehren(umwandlung, speicher, liste, quelle);
        liste = speicher.alsListe();
        gezeigt = umwandlung == "ASCII" ? regeln::ascii(inhalte) : regeln::gross(inhalte);
    }
#ifdef Q_OS_WIN
    if (umwandlung.isEmpty()) {
        // On Windows a text read where it lies is not moved off its file:
        // a save over that file is refused, and the file keeps its bytes.
        QCOMPARE(meldungVon([&] { textdatei::speichern(quelle, liste); }),
                 QStringLiteral("Unable to create file \"%1\"").arg(QDir::toNativeSeparators(quelle)));
        QCOMPARE(lesen(quelle), bytesVon(text));
        return;
    }
#endif
    QCOMPARE(meldungVon([&] { textdatei::speichern(quelle, liste); }), QString());
    QCOMPARE(lesen(quelle), gespeichertNachRegeln(gezeigt));
    if (anOrt)
        QCOMPARE(lesen(pfad(QStringLiteral("zweiter.txt"))), gespeichertNachRegeln(gezeigt));
    const QStringList namen = anOrt ? QStringList{"quelle.txt", "zweiter.txt"} : QStringList{"quelle.txt"};
    QCOMPARE(eintraege(ordner_->path()), namen);

    // The program's own save is no change by another: the text shown reads
    // as before, and saves the same bytes once more.
    QCOMPARE(zeilenVon(liste), alsBytezeilen(gezeigt));
    const regeln::Text gespeichert = regeln::gespeichert(gezeigt);
    QCOMPARE(ergebnisse(speicher), ergebnisse(regeln::ergebnisse(umwandlung.isEmpty() ? inhalte : gespeichert)));
    const QString noch = pfad(QStringLiteral("noch einmal.txt"));
    QCOMPARE(meldungVon([&] { textdatei::speichern(noch, liste); }), QString());
    QCOMPARE(lesen(noch), gespeichertNachRegeln(gezeigt));
}

// Each command stopped at each step it asks whether to go on, on a text
// read from its file and on one made by a conversion.
void TstPlatte::anhalten_data()
{
    QTest::addColumn<QString>("befehl");
    QTest::addColumn<bool>("umgewandelt");
    for (const bool umgewandelt : {false, true})
        for (const char* befehl : {"Öffnen", "Vokalmenge gesamt", "Großbuchstaben", "ASCII", "Speichern, ersetzt",
                                   "Speichern, an Ort und Stelle"})
            if (!umgewandelt || QByteArray(befehl) != "Öffnen")
                QTest::addRow("%s, %s", befehl, umgewandelt ? "text made by the codes" : "text read from its file")
                    << QString::fromUtf8(befehl) << umgewandelt;
}

void TstPlatte::anhalten()
{
    QFETCH(QString, befehl);
    QFETCH(bool, umgewandelt);
    parallel::stueckgroesseSetzen(4096);

    const std::string text = beispieltext(64 * KiB);
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(quelle, bytesVon(text)));
    Zeilenspeicher speicher;
    speicher.fuellen(textdatei::laden(quelle));
    if (umgewandelt)
        speicher.ersetzen(alsCodes(speicher, nullptr));
    const Zeilenansicht liste = speicher.alsListe();
    const Bytezeilen zeilenVorher = zeilenVon(liste);
    const Zeilen* vorher = &speicher.zeilen();

    auto zuruecksetzen = [&] {
        return schreiben(pfad(QStringLiteral("ziel.txt")), ALT)
               && schreiben(pfad(QStringLiteral("zwei-namen.txt")), ALT);
    };
    QVERIFY(zuruecksetzen());
    QVERIFY(zweiterName(pfad(QStringLiteral("zwei-namen.txt")), pfad(QStringLiteral("zweiter.txt"))));
    const QStringList eintraegeVorher = eintraege(ordner_->path());
    const int offenVorher = offeneZwischenspeicher();

    // How often the whole command asks; on a copy of the store, which the
    // conversions replace.
    Zaehler ganz;
    {
        Zeilenspeicher kopie = speicher;
        ausfuehren(befehl, kopie, liste, quelle, &ganz);
    }
    QVERIFY2(ganz.aufrufe >= 4, qPrintable(QString::number(ganz.aufrufe)));
    QVERIFY(zuruecksetzen());
    QTRY_COMPARE_WITH_TIMEOUT(offeneZwischenspeicher(), offenVorher, 10000);

    for (std::uint64_t halt = 1; halt <= ganz.aufrufe; ++halt) {
        Zaehler zaehler(halt);
        bool angehalten = false;
        try {
            ausfuehren(befehl, speicher, liste, quelle, &zaehler);
        } catch (const Angehalten&) {
            angehalten = true;
        }
        // Whatever the stopped command had made is given back, if perhaps
        // a little later, on a thread of its own.
        const bool freigegeben = QTest::qWaitFor([&] { return offeneZwischenspeicher() == offenVorher; }, 10000);
        QString falsch;
        if (!angehalten)
            falsch = QStringLiteral("not stopped");
        else if (&speicher.zeilen() != vorher)
            falsch = QStringLiteral("the store has other lines");
        else if (lesen(pfad(QStringLiteral("ziel.txt"))) != ALT || lesen(pfad(QStringLiteral("zwei-namen.txt"))) != ALT
                 || lesen(pfad(QStringLiteral("zweiter.txt"))) != ALT)
            falsch = QStringLiteral("a target changed");
        else if (eintraege(ordner_->path()) != eintraegeVorher)
            falsch = QStringLiteral("files left: ") + eintraege(ordner_->path()).join(QLatin1Char(' '));
        else if (!freigegeben)
            falsch = QStringLiteral("%1 spill files or mappings left open").arg(offeneZwischenspeicher() - offenVorher);
        QVERIFY2(falsch.isEmpty(),
                 qPrintable(QStringLiteral("stopped at step %1 of %2: %3").arg(halt).arg(ganz.aufrufe).arg(falsch)));
    }
    QCOMPARE(zeilenVon(speicher.alsListe()), zeilenVorher);
}

// A real text of 11 MiB, eleven times its budget of 1 MiB: every result
// byte for byte as the same text gives in memory.
void TstPlatte::elfmalDasBudget()
{
    // 5 MiB of lines; in the middle a million empty lines, which give as
    // many line starts and no codes at all, and further on a line of 5 MiB,
    // longer than a piece of a pass and the buffer it is read into.
    std::string text = beispieltext(5 * MiB);
    text.insert(text.find('\n', text.size() / 3) + 1, MiB, '\n');
    std::string lang;
    while (lang.size() < parallel::STANDARDSTUECK + MiB)
        lang += "Eine sehr lange Zeile ohne Ende, ";
    text.insert(text.find('\n', 2 * text.size() / 3) + 1, lang + "\r\n");
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(quelle, bytesVon(text)));

    // Every result, in the order a user might ask for them: the eight
    // analyses, saved as read, capitals, the analyses and a save of them,
    // codes of the capitals, the analyses and a save of those.
    struct Lauf {
        Bytezeilen liste, gross, codes;
        QList<Bytezeilen> ergebnisse;
        QList<QByteArray> gespeichert;
    };
    auto laufen = [&](const QString& name, Lauf& l) {
        Zeilenspeicher speicher;
        const Zeilenansicht liste = textdatei::laden(quelle);
        speicher.fuellen(liste);
        l.liste = zeilenVon(liste);
        l.ergebnisse << ergebnisse(speicher);
        const QString ziel = pfad(name + QStringLiteral(".txt"));
        textdatei::speichern(ziel, liste);
        l.gespeichert << lesen(ziel);
        speicher.ersetzen(inGrossbuchstaben(speicher, nullptr));
        l.gross = zeilenVon(speicher.alsListe());
        l.ergebnisse << ergebnisse(speicher);
        textdatei::speichern(ziel, speicher.alsListe());
        l.gespeichert << lesen(ziel);
        speicher.ersetzen(alsCodes(speicher, nullptr));
        l.codes = zeilenVon(speicher.alsListe());
        l.ergebnisse << ergebnisse(speicher);
        textdatei::speichern(ziel, speicher.alsListe());
        l.gespeichert << lesen(ziel);
    };

    speicherbudgetSetzen(0);
    Lauf imSpeicher;
    laufen(QStringLiteral("im Speicher"), imSpeicher);
    speicherbudgetSetzen(MiB);
    Lauf aufPlatte;
    laufen(QStringLiteral("auf der Platte"), aufPlatte);

    QCOMPARE(aufPlatte.liste, imSpeicher.liste);
    QCOMPARE(aufPlatte.gross, imSpeicher.gross);
    QCOMPARE(aufPlatte.codes, imSpeicher.codes);
    QCOMPARE(aufPlatte.ergebnisse, imSpeicher.ergebnisse);
    QCOMPARE(aufPlatte.gespeichert.size(), imSpeicher.gespeichert.size());
    for (qsizetype i = 0; i < aufPlatte.gespeichert.size(); ++i)
        QVERIFY2(aufPlatte.gespeichert[i] == imSpeicher.gespeichert[i], qPrintable(QString::number(i)));
    // And the memory run as the rules say, so that both cannot be wrong
    // alike.
    const regeln::Text inhalte = inhalteVon(text);
    QCOMPARE(imSpeicher.ergebnisse.value(0), ergebnisse(regeln::ergebnisse(inhalte)));
    QCOMPARE(imSpeicher.codes, alsBytezeilen(regeln::ascii(regeln::gross(inhalte))));

#ifdef Q_OS_LINUX
    // It did go the disk way: the file itself is mapped while its text is
    // shown, and a conversion's result is a spill file.
    const Zeilenansicht liste = textdatei::laden(quelle);
    QFile karte(QStringLiteral("/proc/self/maps"));
    QVERIFY(karte.open(QIODevice::ReadOnly));
    QVERIFY2(karte.readAll().contains(QFile::encodeName(QFileInfo(quelle).canonicalFilePath())),
             "the file is not mapped: its text is in memory");
    const int offen = offeneZwischenspeicher();
    Zeilenspeicher speicher;
    speicher.fuellen(liste);
    speicher.ersetzen(alsCodes(speicher, nullptr));
    QVERIFY2(offeneZwischenspeicher() > offen, "the codes are in memory");
#endif
}

// Far past the 128 MiB behind the writers that stay in the page cache: the
// pages let go of behind them, while the threads still write ahead, and
// read back through the mapping, must hold what was written.
void TstPlatte::weitGeschrieben()
{
#ifndef Q_OS_LINUX
    QSKIP("Only Linux lets written pages go");
#else
    const std::string text = beispieltext(160 * MiB);
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(quelle, bytesVon(text)));
    auto grossGespeichert = [&](const QString& name, std::string& gross) {
        Zeilenspeicher speicher;
        speicher.fuellen(textdatei::laden(quelle));
        speicher.ersetzen(inGrossbuchstaben(speicher, nullptr));
        gross = std::string(speicher.zeilen().bytes());
        const QString ziel = pfad(name);
        textdatei::speichern(ziel, speicher.alsListe());
        return lesen(ziel);
    };
    speicherbudgetSetzen(0);
    std::string imSpeicher;
    const QByteArray gespeichertImSpeicher = grossGespeichert(QStringLiteral("im Speicher.txt"), imSpeicher);
    speicherbudgetSetzen(MiB);
    std::string aufPlatte;
    const QByteArray gespeichertAufPlatte = grossGespeichert(QStringLiteral("auf der Platte.txt"), aufPlatte);

    QCOMPARE(aufPlatte.size(), text.size());
    QVERIFY2(aufPlatte == imSpeicher, "the capitals on disk differ");
    QVERIFY2(gespeichertAufPlatte.size() > qsizetype(128 * MiB),
             qPrintable(QString::number(gespeichertAufPlatte.size())));
    QVERIFY2(gespeichertAufPlatte == gespeichertImSpeicher, "the save of the capitals on disk differs");
#endif
}

// A pass over a text bigger than the memory left leaves none of its pages
// in the page cache, not even those its pieces' bounds cut: scattered
// pages left there cut the next pass's reading into short reads. Only the
// pages the store still maps stay. On one thread, so that no neighbour
// reading at the same time takes a page back.
void TstPlatte::nichtsImCacheGelassen()
{
#ifndef Q_OS_LINUX
    QSKIP("Only Linux lets read pages go");
#else
    parallel::threadzahlSetzen(1);
    const auto alleThreads = qScopeGuard([] { parallel::threadzahlSetzen(0); });
    const QString quelle = pfad(QStringLiteral("quelle.txt"));
    QVERIFY(schreiben(quelle, bytesVon(beispieltext(160 * MiB))));
    struct statfs art {};
    if (::statfs(QFile::encodeName(quelle).constData(), &art) == 0 && art.f_type == TMPFS_MAGIC)
        QSKIP("a tmpfs keeps its files in the page cache");
    // Pages not yet on the disk cannot leave the page cache.
    const int fd = ::open(QFile::encodeName(quelle).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto zu = qScopeGuard([fd] { ::close(fd); });
    QCOMPARE(::fsync(fd), 0);
    const auto groesse = static_cast<std::size_t>(QFileInfo(quelle).size());
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    // How many of the file's pages are in the page cache.
    auto imCache = [&] {
        void* karte = ::mmap(nullptr, groesse, PROT_READ, MAP_SHARED, fd, 0);
        if (karte == MAP_FAILED)
            return std::size_t{0};
        const auto seite = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> da((groesse + seite - 1) / seite);
        std::size_t n = 0;
        if (::mincore(karte, groesse, da.data()) == 0)
            for (const unsigned char d : da)
                n += d & 1;
        ::munmap(karte, groesse);
        return n;
    };
    // How many of them the program has mapped (the store keeps a page or
    // two it reads lines from), which stay in the page cache.
    auto gemappt = [&] {
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        std::size_t kib = 0;
        if (!smaps.open(QIODevice::ReadOnly))
            return kib;
        bool ihre = false;
        for (const QByteArray& zeile : smaps.readAll().split('\n')) {
            if (!zeile.isEmpty() && !zeile.contains(':'))
                continue;
            if (zeile.contains('-') && !zeile.startsWith("Rss"))
                ihre = zeile.endsWith(QFile::encodeName(quelle));
            else if (ihre && zeile.startsWith("Rss:"))
                kib += zeile.mid(4).trimmed().split(' ').front().toULongLong();
        }
        return kib * 1024 / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    };
    QCOMPARE(imCache(), std::size_t{0});

    Zeilenspeicher speicher;
    speicher.fuellen(textdatei::laden(quelle));
    QVERIFY(speicher.zeilen().aufPlatte());
    QCOMPARE(imCache(), gemappt());
    for (const char* befehl : {"Vokalmenge gesamt", "Wortmenge gesamt", "Großbuchstaben"}) {
        ausfuehren(QString::fromUtf8(befehl), speicher, speicher.alsListe(), quelle);
        const std::size_t im = imCache(), davon = gemappt();
        QVERIFY2(im == davon, qPrintable(QStringLiteral("%1: %2 pages in the page cache, %3 of them mapped")
                                             .arg(QString::fromUtf8(befehl))
                                             .arg(im)
                                             .arg(davon)));
    }
#endif
}

TEXTFADEN_TEST_MAIN(TstPlatte)
#include "tst_platte.moc"
