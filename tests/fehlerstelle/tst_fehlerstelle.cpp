// SPDX-License-Identifier: GPL-3.0-or-later
// Every system call's failure is reported, never turned into data: for every
// command on every kind of text and every kind of save, one run counts the
// calls on the test's own folders, then one run for each call and each error
// it can give fails that call (lauf.h says what each run checks).
//
// Rows are "TEXT/BEFEHL/ZIEL"; each runs once with no fault, then once for
// each error of each call its count met. FEHLERSTELLE_JOBS=n runs n at a
// time (else one for each core the process may use);
// FEHLERSTELLE_STICHPROBE=n only every n-th of a row's faults, starting at
// another one in each row, so that the rows together still fail every
// call; FEHLERSTELLE_BASIS=folder puts the runs' folders there (else on a
// tmpfs where there is one); FEHLERSTELLE_ERGEBNIS=file writes a line for
// every run, its outcome ("ok", "falsch", "hingenommen": the call failed and
// nothing showed it, "nicht_getroffen": the call never came) and what went
// wrong.
// A failing run prints what went wrong and how to run it again by hand.
//
// bereichsweise: what the table's small texts never reach, the syncs of a
// range that a save of more than two pieces of 32 MiB (a replace, in place)
// and a conversion whose result goes to disk make as they go, each failed
// in turn.

#include "fehlerstelle.h"
#include "lauf.h"
#include "testzeilen.h"
#include "textdatei/textdatei.h"
#include "textmodell/fehler.h"
#include "textmodell/speicherbudget.h"
#include "textmodell/umwandlungen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fstream>
#include <sstream>

#include <linux/magic.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fehlerstelle;

Q_DECLARE_METATYPE(fehlerstelle::Fall)

namespace {
enum class Bereichsfall { Ersetzen, AnOrt, Grossbuchstaben };
} // namespace
Q_DECLARE_METATYPE(Bereichsfall)

namespace {

int jobs()
{
    if (const int n = qEnvironmentVariableIntValue("FEHLERSTELLE_JOBS"); n > 0)
        return n;
    // The cores this process may run on, which a container or a CI runner
    // may hold to fewer than the machine has.
    cpu_set_t kerne;
    CPU_ZERO(&kerne);
    if (::sched_getaffinity(0, sizeof kerne, &kerne) == 0 && CPU_COUNT(&kerne) > 0)
        return CPU_COUNT(&kerne);
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

int stichprobe() { return std::max(qEnvironmentVariableIntValue("FEHLERSTELLE_STICHPROBE"), 1); }

bool aufTmpfs(const QString& ordner)
{
    struct statfs s {};
    return ::statfs(QFile::encodeName(ordner).constData(), &s) == 0 && s.f_type == TMPFS_MAGIC
           && ::access(QFile::encodeName(ordner).constData(), W_OK | X_OK) == 0;
}

// Where the runs' folders go: a tmpfs where there is one, whose syncs cost
// nothing (on a disk the table takes eight times as long).
QString basisordner()
{
    if (qEnvironmentVariableIsSet("FEHLERSTELLE_BASIS"))
        return qEnvironmentVariable("FEHLERSTELLE_BASIS");
    for (const QString& o : {QDir::tempPath(), QStringLiteral("/dev/shm")})
        if (aufTmpfs(o))
            return o;
    return QDir::tempPath();
}

// --- Syncs of a range ----------------------------------------------------------------
//
// A save syncs its new file 32 MiB at a time, and a conversion's result on
// disk goes there 8 MiB at a time. The disk reports a write it failed to
// the one call that waits for it, and to no later sync: every range sync
// that fails must fail the save or the command with "Stream write error".

constexpr std::size_t SPEICHERGROESSE = std::size_t{70} << 20; // three range syncs
constexpr std::size_t UMWANDLUNGSGROESSE = std::size_t{20} << 20;
// The old file: small for a replace, and for a save in place as long as
// the new one, so that its backup is synced a piece at a time too.
const std::string& altVon(Bereichsfall fall)
{
    static const std::string klein = "alt\r\n";
    static const std::string gross = [] {
        std::string s;
        while (s.size() < SPEICHERGROESSE)
            s += "alter Inhalt\r\n";
        return s;
    }();
    return fall == Bereichsfall::AnOrt ? gross : klein;
}

// The new file whose range syncs fail: a replace's has no name yet.
const char* klasse(Bereichsfall fall)
{
    switch (fall) {
    case Bereichsfall::Ersetzen:
        return "T:/(namenlos)";
    case Bereichsfall::AnOrt:
        return "T:/ziel.txt";
    case Bereichsfall::Grossbuchstaben:
        break;
    }
    return "C:/textfaden/(namenlos)";
}

struct Bereichslauf {
    unsigned long syncs = 0; // sync_file_range on the class, counted
    bool getroffen = false;
    std::string meldung; // "ok" when nothing failed
};

// In a child: the save of SPEICHERGROESSE bytes over `ordner`/text/ziel.txt,
// or the capitals of UMWANDLUNGSGROESSE bytes with every result on disk,
// the k-th range sync of the new file failed with `fehler` (none for k 0).
// What came is written to `ordner`/ergebnis.
[[noreturn]] void bereichKind(Bereichsfall fall, const std::string& ordner, unsigned long k, int fehler)
{
    const std::string text = ordner + "/text", cache = ordner + "/cache";
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(ordner + "/state"));
    fehlerstelle_zuruecksetzen();
    fehlerstelle_beobachten("T", text.c_str(), 0);
    fehlerstelle_beobachten("C", cache.c_str(), 0);
    if (k)
        fehlerstelle_fehler("sync_file_range", klasse(fall), k, fehler, FEHLERSTELLE_EINMAL);
    std::string meldung = "ok";
    try {
        const textmodell::Zeilenansicht zeilen =
            zeilenFuerGroesse(fall == Bereichsfall::Grossbuchstaben ? UMWANDLUNGSGROESSE : SPEICHERGROESSE);
        if (fall != Bereichsfall::Grossbuchstaben) {
            fehlerstelle_scharf(1);
            textdatei::speichern(QString::fromStdString(text + "/ziel.txt"), zeilen);
        } else {
            textmodell::Zeilenspeicher speicher;
            speicher.fuellen(zeilen);
            textmodell::speicherbudgetSetzen(1);
            fehlerstelle_scharf(1);
            textmodell::inGrossbuchstaben(speicher, nullptr);
        }
    } catch (const textmodell::Fehler& e) {
        meldung = e.what();
    } catch (const std::exception& e) {
        meldung = std::string("(exception) ") + e.what();
    }
    fehlerstelle_scharf(0);
    unsigned long syncs = 0;
    fehlerstelle_aufruf e{};
    for (std::size_t i = 0; fehlerstelle_eintrag(i, &e); ++i)
        syncs += std::string(e.funktion) == "sync_file_range" && std::string(e.klasse) == klasse(fall);
    std::ofstream(ordner + "/ergebnis") << syncs << ' ' << fehlerstelle_getroffen() << '\n' << meldung;
    ::_exit(0);
}

Bereichslauf bereichLaufen(Bereichsfall fall, const std::string& ordner, unsigned long k, int fehler)
{
    for (const char* o : {"", "/text", "/cache", "/state"})
        ::mkdir((ordner + o).c_str(), 0700);
    std::ofstream(ordner + "/text/ziel.txt", std::ios::binary) << altVon(fall);
    // Another name keeps the save in place.
    if (fall == Bereichsfall::AnOrt)
        ::link((ordner + "/text/ziel.txt").c_str(), (ordner + "/text/zweit.txt").c_str());
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        bereichKind(fall, ordner, k, fehler);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Bereichslauf l;
    std::ifstream f(ordner + "/ergebnis");
    int getroffen = 0;
    f >> l.syncs >> getroffen;
    f.ignore(1);
    std::getline(f, l.meldung, '\0');
    l.getroffen = getroffen > 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        l.meldung = "(the child ended with status " + std::to_string(status) + ")";
    return l;
}

std::vector<std::string> inhalt(const std::string& ordner)
{
    std::vector<std::string> namen;
    for (const QString& n : QDir(QString::fromStdString(ordner))
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        namen.push_back(n.toStdString());
    return namen;
}

struct Summe {
    std::size_t aufrufe = 0, gefehlt = 0, laeufe = 0, falsch = 0, nichtGetroffen = 0, hingenommen = 0;
};

} // namespace

class TstFehlerstelle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void tabelle_data();
    void tabelle();
    void bereichsweise_data();
    void bereichsweise();
    void cleanupTestCase();

private:
    std::unique_ptr<QTemporaryDir> basis_;
    std::unique_ptr<Laeufe> laeufe_;
    std::map<std::string, Summe> summen_; // by kind of text
    QElapsedTimer uhr_;
    std::FILE* ergebnis_ = nullptr; // every run, a line each (FEHLERSTELLE_ERGEBNIS)
};

void TstFehlerstelle::initTestCase()
{
    QVERIFY(fehlerstelle_vorgeladen());
    basis_ = std::make_unique<QTemporaryDir>(basisordner() + QStringLiteral("/fehlerstelle-XXXXXX"));
    QVERIFY(basis_->isValid());
    basis_->setAutoRemove(!qEnvironmentVariableIsSet("FEHLERSTELLE_BEHALTEN"));
    laeufe_ = std::make_unique<Laeufe>(QDir(basis_->path()).canonicalPath().toStdString(), jobs());
    if (qEnvironmentVariableIsSet("FEHLERSTELLE_ERGEBNIS"))
        ergebnis_ = std::fopen(qgetenv("FEHLERSTELLE_ERGEBNIS").constData(), "w");
    uhr_.start();
}

void TstFehlerstelle::tabelle_data()
{
    QTest::addColumn<Fall>("fall");
    for (int t = 0; t < TEXTARTEN; ++t)
        for (int b = 0; b < BEFEHLE; ++b)
            for (int z = 0; z < ZIELARTEN; ++z) {
                const Fall f{static_cast<Textart>(t), static_cast<Befehl>(b), static_cast<Zielart>(z)};
                QTest::addRow("%s/%s/%s", name(f.text), name(f.befehl), name(f.ziel)) << f;
            }
}

void TstFehlerstelle::tabelle()
{
    QFETCH(Fall, fall);
    const Zaehlung z = laeufe_->zaehlen(fall);
    Summe& summe = summen_[name(fall.text)];
    summe.aufrufe += z.aufrufe.size();
    ++summe.laeufe;
    QString fehler;
    if (!z.ausgang.bestanden) {
        fehler += QStringLiteral("\n  with no fault:");
        for (const std::string& f : z.ausgang.falsch)
            fehler += QStringLiteral("\n    ") + QString::fromStdString(f);
    }
    QVERIFY2(!z.aufrufe.empty(), "no call was counted");

    // A sample starts one later for each command: the commands that make
    // the same calls (the five on the first line) share them out.
    const std::size_t jede = static_cast<std::size_t>(stichprobe());
    std::size_t j = static_cast<std::size_t>(fall.text) + static_cast<std::size_t>(fall.befehl)
                    + static_cast<std::size_t>(fall.ziel);
    std::vector<Fehlerbild> bilder;
    for (const Aufruf& a : z.aufrufe)
        if (a.abschnitt != "danach") {
            const std::size_t vorher = bilder.size();
            for (const Fehlerbild& b : fehlerFuer(a))
                if (j++ % jede == 0)
                    bilder.push_back(b);
            if (bilder.size() > vorher)
                ++summe.gefehlt;
        }
    const std::vector<Ausgang> ausgaenge = laeufe_->alle(fall, bilder);
    summe.laeufe += ausgaenge.size();
    int falsch = 0;
    for (std::size_t i = 0; i < ausgaenge.size(); ++i) {
        const Ausgang& a = ausgaenge[i];
        const Fehlerbild& b = bilder[i];
        if (!a.getroffen)
            ++summe.nichtGetroffen;
        if (a.hingenommen)
            ++summe.hingenommen;
        if (a.bestanden)
            continue;
        ++falsch;
        fehler += QStringLiteral("\n  %1 %2 %3 %4 %5 (%6):")
                      .arg(QString::fromStdString(b.funktion), QString::fromStdString(b.klasse))
                      .arg(b.k)
                      .arg(QString::fromStdString(b.art == FEHLERSTELLE_KURZ ? "-" : fehlername(b.fehler)),
                           QString::fromLatin1(artname(b.art)), QString::fromStdString(b.abschnitt));
        for (const std::string& f : a.falsch)
            fehler += QStringLiteral("\n    ") + QString::fromStdString(f);
        fehler += QStringLiteral("\n    again: ") + QString::fromStdString(nochmal(fall, b));
    }
    summe.falsch += falsch;
    if (ergebnis_)
        for (std::size_t i = 0; i < ausgaenge.size(); ++i) {
            const Ausgang& a = ausgaenge[i];
            const Fehlerbild& b = bilder[i];
            std::fprintf(ergebnis_, "%s/%s/%s\t%s\t%s\t%lu\t%s\t%s\t%s\t%s\t", name(fall.text), name(fall.befehl),
                         name(fall.ziel), b.funktion.c_str(), b.klasse.c_str(), b.k,
                         b.art == FEHLERSTELLE_KURZ ? "-" : fehlername(b.fehler).c_str(), artname(b.art),
                         b.abschnitt.c_str(),
                         !a.getroffen    ? "nicht_getroffen"
                         : !a.bestanden  ? "falsch"
                         : a.hingenommen ? "hingenommen"
                                         : "ok");
            for (const std::string& f : a.falsch)
                std::fprintf(ergebnis_, "%s | ", f.c_str());
            std::fputc('\n', ergebnis_);
        }
    if (!fehler.isEmpty())
        QFAIL(qPrintable(QStringLiteral("%1 of %2 runs failed:").arg(falsch).arg(ausgaenge.size()) + fehler));
}

void TstFehlerstelle::bereichsweise_data()
{
    QTest::addColumn<Bereichsfall>("fall");
    QTest::newRow("save, replace") << Bereichsfall::Ersetzen;
    QTest::newRow("save, in place") << Bereichsfall::AnOrt;
    QTest::newRow("capitals, on disk") << Bereichsfall::Grossbuchstaben;
}

void TstFehlerstelle::bereichsweise()
{
    QFETCH(Bereichsfall, fall);
    // A new file of 70 MiB, where the runs' folders are or, on a small
    // tmpfs (a container's /dev/shm), in the temporary folder.
    const auto platz = [](const QString& ordner) {
        struct statvfs s {};
        return ::statvfs(QFile::encodeName(ordner).constData(), &s) == 0
               && static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize >= 2 * std::uint64_t{SPEICHERGROESSE};
    };
    std::optional<QTemporaryDir> anderswo;
    QString wo = basis_->path();
    if (!platz(wo)) {
        anderswo.emplace(QDir::tempPath() + QStringLiteral("/fehlerstelle-XXXXXX"));
        wo = anderswo->path();
        if (!anderswo->isValid() || !platz(wo))
            QSKIP("no room for a file of 70 MiB");
    }
    const std::string basis =
        QDir(wo).canonicalPath().toStdString() + "/bereich-" + std::to_string(static_cast<int>(fall)) + "-";
    const Bereichslauf ohne = bereichLaufen(fall, basis + "0", 0, 0);
    QCOMPARE(ohne.meldung, std::string("ok"));
    QVERIFY2(ohne.syncs >= 2, "fewer range syncs than the sizes make");
    QDir(QString::fromStdString(basis + "0")).removeRecursively();
    QString fehler;
    int n = 0;
    for (unsigned long k = 1; k <= ohne.syncs; ++k)
        for (const int e : {EIO, ENOSPC}) {
            const std::string ordner = basis + std::to_string(++n);
            const Bereichslauf l = bereichLaufen(fall, ordner, k, e);
            const auto lesen = [](const std::string& pfad) {
                std::string bytes;
                std::getline(std::ifstream(pfad, std::ios::binary), bytes, '\0');
                return bytes;
            };
            std::string falsch;
            std::vector<std::string> namen = {"ziel.txt"};
            if (fall == Bereichsfall::AnOrt)
                namen.push_back("zweit.txt");
            // A failure the disk keeps for the file's next sync fails the
            // sync after the old bytes are put back too: the damage report,
            // with a backup of every old byte beside the file.
            const QString ziel = QString::fromStdString(ordner + "/text/ziel.txt");
            const std::string vorn = std::string(textmodell::SCHREIBFEHLER) + ": the file \""
                                     + textdatei::anzeigename(ziel)
                                     + "\" may be damaged. Its old content is kept in \"";
            if (!l.getroffen)
                falsch += " the call never came;";
            if (fall == Bereichsfall::AnOrt && l.meldung.rfind(vorn, 0) == 0) {
                const std::string sicherung = l.meldung.substr(vorn.size(), l.meldung.size() - vorn.size() - 1);
                if (l.meldung != textdatei::beschaedigt(ziel, QString::fromStdString(sicherung))
                    || lesen(sicherung) != altVon(fall))
                    falsch += " a damage report without a backup of the old bytes;";
                namen.push_back(sicherung.substr(sicherung.rfind('/') + 1));
                std::sort(namen.begin(), namen.end());
            } else {
                if (l.meldung != textmodell::SCHREIBFEHLER)
                    falsch += " reported \"" + l.meldung + "\";";
                if (lesen(ordner + "/text/ziel.txt") != altVon(fall))
                    falsch += " the old file changed;";
            }
            if (inhalt(ordner + "/text") != namen)
                falsch += " the text's folder holds more;";
            if (!inhalt(ordner + "/state").empty())
                falsch += " the state folder holds something;";
            const std::vector<std::string> cache = inhalt(ordner + "/cache");
            if (!cache.empty()
                && (cache != std::vector<std::string>{"textfaden"} || !inhalt(ordner + "/cache/textfaden").empty()))
                falsch += " the cache folder holds more;";
            if (!falsch.empty())
                fehler += QStringLiteral("\n  sync_file_range %1 %2 %3:%4")
                              .arg(QString::fromLatin1(klasse(fall)))
                              .arg(k)
                              .arg(QString::fromStdString(fehlername(e)), QString::fromStdString(falsch));
            if (!qEnvironmentVariableIsSet("FEHLERSTELLE_BEHALTEN"))
                QDir(QString::fromStdString(ordner)).removeRecursively();
        }
    if (!fehler.isEmpty())
        QFAIL(qPrintable(QStringLiteral("of %1 range syncs failed:").arg(ohne.syncs) + fehler));
}

void TstFehlerstelle::cleanupTestCase()
{
    if (ergebnis_)
        std::fclose(ergebnis_);
    Summe alle;
    for (const auto& [text, s] : summen_) {
        std::printf("%-9s %5zu calls counted, %5zu failed, %6zu runs, %5zu failing, %4zu calls never came, %5zu "
                    "failures taken as nothing\n",
                    text.c_str(), s.aufrufe, s.gefehlt, s.laeufe, s.falsch, s.nichtGetroffen, s.hingenommen);
        alle.aufrufe += s.aufrufe;
        alle.gefehlt += s.gefehlt;
        alle.laeufe += s.laeufe;
        alle.falsch += s.falsch;
        alle.nichtGetroffen += s.nichtGetroffen;
        alle.hingenommen += s.hingenommen;
    }
    std::printf("in all    %5zu calls counted, %5zu failed, %6zu runs, %5zu failing, %4zu calls never came, %5zu "
                "failures taken as nothing; %.1f s with %d at a time\n",
                alle.aufrufe, alle.gefehlt, alle.laeufe, alle.falsch, alle.nichtGetroffen, alle.hingenommen,
                static_cast<double>(uhr_.elapsed()) / 1000.0, jobs());
    if (stichprobe() > 1)
        std::printf("a sample: one fault in %d of each row (FEHLERSTELLE_STICHPROBE)\n", stichprobe());
}

int main(int argc, char** argv)
{
    vorladen(argv);
    QCoreApplication app(argc, argv);
    TstFehlerstelle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fehlerstelle.moc"
