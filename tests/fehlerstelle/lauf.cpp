// SPDX-License-Identifier: GPL-3.0-or-later
#include "lauf.h"

#include "fehlerstelle.h"
#include "regeln.h"
#include "textdatei/senke.h"
#include "textdatei/textdatei.h"
#include "textmodell/analysen.h"
#include "textmodell/fehler.h"
#include "textmodell/parallel.h"
#include "textmodell/speicherbudget.h"
#include "textmodell/umwandlungen.h"
#include "textmodell/zeilenspeicher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fehlerstelle {

namespace {

// Pieces this small cut every text into several, their edges inside lines.
constexpr std::size_t STUECK = 256;
// A run that takes longer hangs (it takes milliseconds).
constexpr unsigned FRIST_SEKUNDEN = 120;

// The child's verdicts, as exit codes.
constexpr int BESTANDEN = 0;
// FALSCH and NICHT_GETROFFEN keep clear of 0 and 1, which a program ends with for many reasons.
// auswerten() takes any code other than these three as an end the run did not choose.
constexpr int FALSCH = 10;
constexpr int NICHT_GETROFFEN = 11;

// The position in each of these tables is the enumerator's value: name() indexes with it and
// suchen() casts it back. A new enumerator needs its name at the same place, or reports and the
// command line would speak of different cases.
const char* const TEXTNAMEN[] = {"speicher", "platte", "lang", "codes"};
const char* const BEFEHLNAMEN[] = {"laenge1",      "erste5",       "letzte10",      "vokale1", "woerter1",
                                   "laengeGesamt", "vokaleGesamt", "woerterGesamt", "gross",   "codes"};
const char* const ZIELNAMEN[] = {"ersetzen", "anOrt", "eigene", "neu", "geraet"};

// `e` is written only on a match, so a caller keeps its value when the name is unknown. N comes
// from the array itself, so a table can grow without a change here.
template <class E, std::size_t N>
bool suchen(const char* const (&namen)[N], const std::string& s, E& e)
{
    for (std::size_t i = 0; i < N; ++i)
        if (s == namen[i]) {
            e = static_cast<E>(i);
            return true;
        }
    return false;
}

// --- The texts ---------------------------------------------------------------------

// Lines of every length up to past a slot, words and vowels, every kind of
// line end, an empty line and a last line without one: several pieces long.
std::string gemischt()
{
    static const char* const enden[] = {"\r\n", "\n", "\r"};
    std::string t = "Die erste Zeile hat einige Woerter und Vokale\r\n\r\n";
    for (int i = 0; i < 24; ++i) {
        t += "Zeile " + std::to_string(i);
        // The word count jumps from line to line: i = 0 gives none, i = 1 gives 7, i = 3 gives 10
        // (21 % 11), i = 11 none again. So the edges of the pieces fall at ever different places
        // in a line.
        for (int w = 0; w < (i * 7) % 11; ++w)
            t += " wort" + std::to_string(w);
        t += enden[i % 3];
    }
    t += std::string(300, 'u') + "\n"; // longer than a slot
    t += "letzte ohne Ende";
    return t;
}

// A line several pieces long among short ones.
std::string langeZeile()
{
    std::string lang;
    // The goal is 4 * 256 + 100 = 1124 bytes. In steps of 12 the loop stops at 1128, which is no
    // multiple of the piece size, so the line's end does not coincide with a piece's length.
    while (lang.size() < 4 * STUECK + 100)
        lang += "lange Zeile ";
    // The second long line is cut to 512 bytes, exactly two pieces in length, beside the first
    // with its uneven 1128.
    return "Kopf\r\n" + lang + "\r\nMitte\n" + lang.substr(0, 2 * STUECK) + "\nEnde\n";
}

// The source of the codes text: each line's codes fill a slot.
std::string codesQuelle()
{
    std::string t;
    for (int i = 0; i < 7; ++i)
        t += "Codes der Zeile " + std::to_string(i) + " aus Buchstaben und Ziffern 0123456789\r\n";
    return t;
}

// Speicher and Platte share the same bytes on purpose. What tells them apart is the memory budget
// that einrichten() sets, so a difference in their results comes from that and not from the text.
std::string textbytes(Textart art)
{
    switch (art) {
    case Textart::Speicher:
    case Textart::Platte:
        return gemischt();
    case Textart::Lang:
        return langeZeile();
    case Textart::Codes:
        return codesQuelle();
    }
    return {};
}

// Serves twice: as the old content of a target that exists before the save, and as the value of
// its extended attribute. It is 22 bytes long and must stay below the 64 byte buffer with which
// zielPruefen() reads the attribute back.
const std::string ALT = "alter Inhalt\r\nbleibt\r\n";
// The mode and an extended attribute of the old file.
constexpr mode_t RECHTE = 0640;
const char* const ATTRIBUT = "user.textfaden";

// --- Files, by the kernel's calls ---------------------------------------------------------
//
// The checks read and list with the seam off; the FIFO's reader runs while
// it is on and so goes to the kernel itself.

bool dateiLesen(const std::string& pfad, std::string& inhalt)
{
    // When the file cannot be opened, `inhalt` stays as it was. zielPruefen() counts on that: for
    // a missing target it goes on with an empty string.
    std::ifstream f(pfad, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    s << f.rdbuf();
    inhalt = s.str();
    return true;
}

bool dateiSchreiben(const std::string& pfad, const std::string& inhalt)
{
    std::ofstream f(pfad, std::ios::binary | std::ios::trunc);
    f << inhalt;
    // The flush comes before the verdict: without it the bytes could still sit in the stream's
    // buffer, and a write that fails would show only in the destructor, where nobody asks.
    return static_cast<bool>(f.flush());
}

// QDir::System is needed to see the FIFO, and links whose target is gone, as in /proc/self/fd for
// a removed file. A folder that does not exist gives an empty list, not an error.
std::vector<std::string> eintraege(const std::string& ordner)
{
    std::vector<std::string> namen;
    for (const QString& n : QDir(QString::fromStdString(ordner))
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        namen.push_back(QFile::encodeName(n).toStdString());
    // Sorted, so that reports name leftovers in the same order from run to run.
    std::sort(namen.begin(), namen.end());
    return namen;
}

// The descriptors of this process that name something below one of
// `ordner`, the FIFO's reader aside.
std::vector<std::string> offeneIn(const std::vector<std::string>& ordner)
{
    std::vector<std::string> offen;
    for (const std::string& fd : eintraege("/proc/self/fd")) {
        char ziel[PATH_MAX];
        const std::string link = "/proc/self/fd/" + fd;
        const ssize_t n = ::readlink(link.c_str(), ziel, sizeof ziel - 1);
        // The listing itself had a descriptor open that is closed by now, so its link can no
        // longer be read. Such entries are passed over.
        if (n <= 0)
            continue;
        // readlink() sets no terminating zero, so the length must come from its result.
        const std::string pfad(ziel, static_cast<std::size_t>(n));
        // The slash belongs to the comparison: without it "/x/text" would also match "/x/text2/a".
        // A removed file still matches, since the kernel puts its " (deleted)" at the end of the
        // path.
        for (const std::string& o : ordner)
            if (pfad.compare(0, o.size() + 1, o + "/") == 0)
                offen.push_back(fd + " -> " += pfad);
    }
    return offen;
}

// Reads a FIFO until told to stop, with the kernel's calls alone.
class Fifoleser {
public:
    explicit Fifoleser(const std::string& pfad)
    {
        // With O_NONBLOCK the open returns at once though nobody writes yet. A blocking open would
        // wait for a writer, and the writer is started only after this constructor, by the same
        // thread.
        fd_ = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, pfad.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd_ >= 0)
            thread_ = std::thread([this] { lesen(); });
    }
    ~Fifoleser() { beenden(); }
    Fifoleser(const Fifoleser&) = delete;
    Fifoleser& operator=(const Fifoleser&) = delete;

    bool offen() const { return fd_ >= 0; }
    // What came until now, and no more.
    std::string beenden()
    {
        // The order matters: first the flag, then the join, then the close. The thread uses fd_
        // and bytes_ without a lock, so both may be touched here only when it has ended.
        fertig_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::syscall(SYS_close, fd_);
        // Makes a second call harmless: the destructor calls beenden() again after speichern()
        // has, finds no thread to join and nothing to close.
        fd_ = -1;
        return bytes_;
    }

private:
    // Runs in thread_ until fertig_ is set and a read brings nothing more. Since the writer has
    // returned before the flag is set, all its bytes are in the pipe by then and none are lost.
    void lesen()
    {
        char puffer[4096];
        for (;;) {
            // Waits at most 5 ms, so the flag is looked at even when no bytes come.
            pollfd p{fd_, POLLIN, 0};
            ::syscall(SYS_poll, &p, 1, 5);
            const long n = ::syscall(SYS_read, fd_, puffer, sizeof puffer);
            if (n > 0) {
                bytes_.append(puffer, static_cast<std::size_t>(n));
                // Back to reading without a look at the flag: as long as bytes come the pipe is
                // not drained, and leaving now would cut off the end of what was saved.
                continue;
            }
            // Only once the writer is done and everything is read.
            if (fertig_.load())
                return;
            // A read of 0 means that no writer has the FIFO open. After the last writer has closed
            // it, poll() reports the hangup at once instead of waiting, and without this pause the
            // loop would spin.
            if (n == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int fd_ = -1;
    std::thread thread_;
    // Set by the thread that saves and read by the reader, hence atomic. The bytes need no such
    // care, as they are fetched after the join.
    std::atomic<bool> fertig_{false};
    std::string bytes_;
};

// --- The program and its plain model ---------------------------------------------------------

struct Zustand {
    // The program's own state, first the list that gets saved, then the store the commands work
    // on. Beside them stands what each should hold by the rules; laden() and befehl() move both
    // sides, and modellPruefen() compares them.
    textmodell::Zeilenansicht liste;
    textmodell::Zeilenspeicher speicher;
    regeln::Text listeSoll, speicherSoll;
};

// The questions return their answer and leave `z` alone. The two conversions return an empty
// string and exchange the lines, so their effect shows only in modellPruefen() and in the saved
// file.
std::string befehlAusfuehren(Befehl b, Zustand& z)
{
    using namespace textmodell;
    switch (b) {
    case Befehl::Laenge1:
        return textlaenge1Zeile(z.speicher);
    case Befehl::Erste5:
        return std::string(erste5Zeichen(z.speicher));
    case Befehl::Letzte10:
        return std::string(letzte10Zeichen(z.speicher));
    case Befehl::Vokale1:
        return vokalmenge(z.speicher);
    case Befehl::Woerter1:
        return wortmenge(z.speicher);
    case Befehl::LaengeGesamt:
        return textlaengeGesamt(z.speicher);
    case Befehl::VokaleGesamt:
        return vokalmengeGesamt(z.speicher);
    case Befehl::WoerterGesamt:
        return wortmengeGesamt(z.speicher);
    case Befehl::Gross:
    case Befehl::Codes: {
        // The new lines are built completely before the store is touched. If the conversion
        // throws, the old lines are still there, and modellPruefen() demands just that after a
        // failed command.
        std::shared_ptr<Zeilen> neu =
            b == Befehl::Gross ? inGrossbuchstaben(z.speicher, nullptr) : alsCodes(z.speicher, nullptr);
        z.speicher.ersetzen(std::move(neu));
        // The save writes `liste`, not the store. Without this line a save after a conversion
        // would write the old text.
        z.liste = z.speicher.alsListe();
        return {};
    }
    }
    return {};
}

// What the rules say the command gives; a conversion changes the model.
std::string modell(Befehl b, Zustand& z)
{
    // Worked out from speicherSoll, as the program's commands read the store and not the list. The
    // results are taken before a conversion changes the model.
    const regeln::Ergebnisse e = regeln::ergebnisse(z.speicherSoll);
    switch (b) {
    case Befehl::Laenge1:
        return e.laenge;
    case Befehl::Erste5:
        return e.erste5;
    case Befehl::Letzte10:
        return e.letzte10;
    case Befehl::Vokale1:
        return e.vokale;
    case Befehl::Woerter1:
        return e.woerter;
    case Befehl::LaengeGesamt:
        return e.laengeGesamt;
    case Befehl::VokaleGesamt:
        return e.vokaleGesamt;
    case Befehl::WoerterGesamt:
        return e.woerterGesamt;
    case Befehl::Gross:
        // Both models become the same text, just as befehlAusfuehren() takes the list anew from
        // the store after a conversion.
        z.speicherSoll = regeln::gross(z.speicherSoll);
        z.listeSoll = z.speicherSoll;
        return {};
    case Befehl::Codes:
        z.speicherSoll = regeln::ascii(z.speicherSoll);
        z.listeSoll = z.speicherSoll;
        return {};
    }
    return {};
}

bool gleich(const textmodell::Zeilenansicht& a, const regeln::Text& b)
{
    // The counts are compared first, so the loop asks neither side for a line past its end.
    if (a.anzahl() != b.size())
        return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a.zeile(i) != b[i])
            return false;
    return true;
}

// The bytes a save must produce: every line ends with CR LF, whatever it ended with when read, and
// the last line gets one too. {"a", "b"} becomes the 6 bytes "a\r\nb\r\n".
std::string gespeichert(const regeln::Text& zeilen)
{
    std::string bytes;
    for (const std::string& z : zeilen)
        bytes += z + "\r\n";
    return bytes;
}

// The outcome of one step. It is ok by default, so a fresh Schritt does not hold up the steps that
// depend on it; steps that have yet to run must be set to false by hand.
struct Schritt {
    bool ok = true;
    std::string meldung;
};

// As the window does it: the message of a failure, whatever it is.
template <class F>
Schritt versuchen(F&& f)
{
    // The known kinds keep their message unchanged, because meldungPruefen() compares it word for
    // word. std::bad_alloc must stand before std::exception, its base, or lack of memory would be
    // reported as some other exception.
    try {
        f();
        return {};
    } catch (const textmodell::Fehler& e) {
        return {false, e.what()};
    } catch (const std::bad_alloc&) {
        return {false, "Out of memory"};
    } catch (const textmodell::Angehalten&) {
        return {false, "stopped"};
    } catch (const std::exception& e) {
        // The prefix marks an exception that is none of the program's own, so the report shows
        // that it came through unplanned.
        return {false, std::string("(exception) ") + e.what()};
    } catch (...) {
        return {false, "Unknown error"};
    }
}

// compare() shortens its range at the end of `s`, so a string shorter than `anfang` gives false
// and does not throw.
bool beginnt(const std::string& s, const std::string& anfang) { return s.compare(0, anfang.size(), anfang) == 0; }

// The prefix takes in the relatives as well: pread, pread64 and preadv are all reads.
bool istLesen(const std::string& f) { return f == "read" || f == "readv" || beginnt(f, "pread"); }
bool istSchreiben(const std::string& f)
{
    return f == "write" || f == "writev" || beginnt(f, "pwrite") || f == "copy_file_range";
}

// The names double as the sections given to the seam, which keeps the pointer; the static table
// meets its demand that a name outlive the count. fehlerFuer() and ausfuehren() compare with the
// literal "speichern", so a new wording must be carried over there.
enum class Phase { Laden, Befehl, Speichern, Danach };
const char* name(Phase p)
{
    static const char* const namen[] = {"laden", "befehl", "speichern", "danach"};
    return namen[static_cast<int>(p)];
}

// --- One run, in the child ---------------------------------------------------------------------

class Lauf {
public:
    // Only notes the paths; the folders are made by einrichten(). `fehler` is NULL for a run that
    // just counts; otherwise it is borrowed and must live as long as the run.
    Lauf(const Fall& fall, const Fehlerbild* fehler, const std::string& ordner)
        : fall_(fall), fehler_(fehler), ordner_(ordner), text_(ordner + "/text"), cache_(ordner + "/cache"),
          state_(ordner + "/state")
    {
    }

    int ausfuehren();

private:
    // Notes a broken rule and goes on, so one run can report several. The word "FALSCH " at the
    // start of the line is what auswerten() looks for in the report.
    void falsch(const std::string& was)
    {
        std::printf("FALSCH %s\n", was.c_str());
        falsch_ = true;
    }
    std::string anzeige(const std::string& pfad) const { return textdatei::anzeigename(QString::fromStdString(pfad)); }
    bool speicherMeldung(const std::string& m) const { return m == "Out of memory" || beginnt(m, "Not enough memory"); }
    void meldungPruefen(Phase p, const std::string& m);
    void einrichten();
    void laden(Phase p, Schritt& s);
    void befehl(Phase p, Befehl b, Schritt& s);
    void speichern(Phase p, Schritt& s);
    void zielPruefen(Phase p, const Schritt& s);
    void modellPruefen(Phase p);
    bool nachDemErsetzen() const;
    void aufraeumenPruefen();

    Fall fall_;
    const Fehlerbild* fehler_;
    std::string ordner_, text_, cache_, state_;
    // textdatei_ is the file that is loaded, bytes_ its content; ziel_ is where the save goes,
    // alt_ what was there before. alt_ stays empty for a new file and for the FIFO, which have no
    // old content.
    std::string textdatei_, ziel_, bytes_, alt_;
    // The names besides text.txt that may be in the text's folder at the end. Anything else there
    // counts as left over.
    std::vector<std::string> zielnamen_;
    Zustand z_;
    bool falsch_ = false;
    // The first call that was made to fail or made short. Its strings belong to the seam and last
    // until the next fehlerstelle_zuruecksetzen(), which this run calls only while setting up,
    // before the first hit.
    fehlerstelle_aufruf treffer_{};
    bool getroffen_ = false;
    std::set<std::string> sicherungen_; // backups a damage report named
    std::string geschrieben_;           // what the last save sent to the FIFO
    bool attribut_ = false;             // the old file has ATTRIBUT
};

void Lauf::einrichten()
{
    for (const std::string& o : {text_, cache_, state_})
        ::mkdir(o.c_str(), 0700);
    // Set before the first load, so the program looks for its cache and state folders below this
    // run's own. The run is a process of its own, so the parent's environment stays as it is.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache_));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state_));
    textmodell::parallel::stueckgroesseSetzen(STUECK);
    // Unset or not a number reads as 0 and leads to 2 threads. That is also how a number is chosen
    // for replaying a run: through the environment, since the driver has no option for it.
    const int threads = qEnvironmentVariableIntValue("FEHLERSTELLE_THREADS");
    textmodell::parallel::threadzahlSetzen(threads > 0 ? static_cast<std::size_t>(threads) : 2);
    textmodell::speicherbudgetSetzen(fall_.text == Textart::Speicher ? 0 : 1);

    textdatei_ = text_ + "/text.txt";
    bytes_ = textbytes(fall_.text);
    if (!dateiSchreiben(textdatei_, bytes_))
        falsch("einrichten: " + textdatei_);
    switch (fall_.ziel) {
    case Zielart::Ersetzen:
        ziel_ = text_ + "/ziel.txt";
        zielnamen_ = {"ziel.txt"};
        alt_ = ALT;
        dateiSchreiben(ziel_, ALT);
        break;
    case Zielart::AnOrt:
        ziel_ = text_ + "/ziel.txt";
        // Two names for one file. A rename onto the target would part them and leave zweit.txt
        // with the old content, so the save has to write in place; zielPruefen() compares the two
        // names afterwards.
        zielnamen_ = {"ziel.txt", "zweit.txt"};
        alt_ = ALT;
        dateiSchreiben(ziel_, ALT);
        ::link(ziel_.c_str(), (text_ + "/zweit.txt").c_str());
        break;
    case Zielart::Eigene:
        // The save goes onto the very file the text was loaded from, so the old content to be kept
        // is the text itself. zielnamen_ stays empty, as text.txt is expected anyway.
        ziel_ = textdatei_;
        alt_ = bytes_;
        break;
    case Zielart::Neu:
        ziel_ = text_ + "/neu.txt";
        zielnamen_ = {"neu.txt"};
        break;
    case Zielart::Geraet:
        ziel_ = text_ + "/fifo";
        zielnamen_ = {"fifo"};
        ::mkfifo(ziel_.c_str(), 0600);
        break;
    }
    // What makes the old file that file, for a save to keep.
    if (fall_.ziel == Zielart::Ersetzen || fall_.ziel == Zielart::AnOrt || fall_.ziel == Zielart::Eigene) {
        ::chmod(ziel_.c_str(), RECHTE);
        // Not every file system takes user attributes. Whether this one did is remembered, so that
        // zielPruefen() asks only for what was really there.
        attribut_ = ::setxattr(ziel_.c_str(), ATTRIBUT, ALT.data(), ALT.size(), 0) == 0;
    }
    // The reset must come first, as it forgets the watched folders too.
    fehlerstelle_zuruecksetzen();
    // The copies go into the run's folder itself, beside the three watched ones. There they
    // neither count as calls on watched paths nor show up as leftovers in aufraeumenPruefen().
    fehlerstelle_sicherungen_aufheben(ordner_.c_str());
    fehlerstelle_beobachten("T", text_.c_str(), 0);
    fehlerstelle_beobachten("C", cache_.c_str(), 0);
    fehlerstelle_beobachten("S", state_.c_str(), 0);
    fehlerstelle_budget_beobachten();
}

// Decides whether the program may report `m`, given the call that failed. The checks go from the
// general to the special: first whether any message is allowed, then what the errno demands, last
// what the phase allows. Whatever falls through to the end is wrong. getroffen_ and treffer_ must
// be up to date, so treffen() has to run before.
void Lauf::meldungPruefen(Phase p, const std::string& m)
{
    std::printf("%s: %s\n", name(p), m.c_str());
    if (p == Phase::Danach) {
        falsch(std::string("danach: ohne Fehler gemeldet: ") + m);
        return;
    }
    if (!getroffen_) {
        falsch(std::string(name(p)) + ": gemeldet, bevor ein Aufruf fehlschlug: " + m);
        return;
    }
    const int e = treffer_.fehler;
    if (treffer_.kurz) {
        falsch(std::string(name(p)) + ": kurzer Aufruf nicht fortgesetzt: " + m);
        return;
    }
    if (e == EINTR) {
        falsch(std::string(name(p)) + ": EINTR nicht wiederholt: " + m);
        return;
    }
    // Holds for writes on descriptors that do not block: the program has to wait there and go on.
    // EAGAIN on a read or an open passes on and may be reported like any other failure.
    if (e == EAGAIN && (treffer_.merkmale & FEHLERSTELLE_NB) && istSchreiben(treffer_.funktion)) {
        falsch(std::string(name(p)) + ": EAGAIN beim Durchschreiben nicht abgewartet: " + m);
        return;
    }
    // Together with the check that follows, this ties both directions: a message about memory
    // needs ENOMEM, and ENOMEM needs a message about memory.
    if (speicherMeldung(m)) {
        if (e != ENOMEM)
            falsch(std::string(name(p)) + ": Speichermangel gemeldet ohne ENOMEM: " + m);
        return;
    }
    if (e == ENOMEM) {
        falsch(std::string(name(p)) + ": ENOMEM nicht als Speichermangel gemeldet: " + m);
        return;
    }
    const std::string lesen = "Unable to read file \"";
    if (beginnt(m, lesen))
        return; // any phase reads
    // A failed call must not be passed off as somebody else's change to the file, or the user
    // would look for the cause in the wrong place.
    if (m == textmodell::geaendert(anzeige(textdatei_))) {
        falsch(std::string(name(p)) + ": Fehlschlag als Aenderung der Datei gemeldet: " + m);
        return;
    }
    switch (p) {
    case Phase::Laden:
        if (m == textdatei::oeffnenFehlgeschlagen(QString::fromStdString(textdatei_)))
            return;
        break;
    case Phase::Befehl:
        // A question writes nothing the user asked for, so only a conversion may report a write
        // error in this phase.
        if (umwandlung(fall_.befehl) && m == textmodell::SCHREIBFEHLER)
            return;
        break;
    case Phase::Speichern: {
        const QString ziel = QString::fromStdString(ziel_);
        if (m == textdatei::erstellenFehlgeschlagen(ziel) || m == textmodell::SCHREIBFEHLER)
            return;
        const std::string vorn = std::string(textmodell::SCHREIBFEHLER) + ": the file \"" + anzeige(ziel_)
                                 + "\" may be damaged. Its old content is kept in \"";
        // One character more than the beginning is the closing quote alone; it takes at least two
        // for a path to be named.
        if (beginnt(m, vorn) && m.size() > vorn.size() + 1 && m.back() == '"') {
            // Cuts off the beginning and the closing quote. With a beginning of 100 characters and
            // a message of 121, the path is the 20 characters in between.
            const std::string sicherung = m.substr(vorn.size(), m.size() - vorn.size() - 1);
            std::string inhalt;
            if (!dateiLesen(sicherung, inhalt))
                falsch("speichern: Sicherung nicht da: " + sicherung);
            else if (inhalt != alt_)
                falsch("speichern: Sicherung haelt nicht den alten Inhalt: " + sicherung);
            // Remembered even if its content was wrong. From now on zielPruefen() lets the target
            // be damaged after a failure, and aufraeumenPruefen() expects the backup to stay.
            sicherungen_.insert(sicherung);
            return;
        }
        break;
    }
    case Phase::Danach:
        break;
    }
    falsch(std::string(name(p)) + ": Meldung nicht erwartet: " + m);
}

void Lauf::laden(Phase p, Schritt& s)
{
    // Named before the step, so that each call the step makes is counted under this phase.
    fehlerstelle_abschnitt(name(p));
    s = versuchen([&] {
        z_.liste = textdatei::laden(QString::fromStdString(textdatei_));
        z_.speicher.fuellen(z_.liste);
    });
    if (s.ok) {
        // The model follows only a load that succeeded. The list should hold the file's lines as
        // split, the store the form regeln::gespeichert() gives them, so the two can differ until
        // a conversion makes them equal.
        z_.listeSoll = regeln::zerlegen(bytes_);
        z_.speicherSoll = regeln::gespeichert(z_.listeSoll);
    }
}

void Lauf::befehl(Phase p, Befehl b, Schritt& s)
{
    fehlerstelle_abschnitt(name(p));
    std::string ergebnis;
    s = versuchen([&] { ergebnis = befehlAusfuehren(b, z_); });
    if (!s.ok)
        return;
    // Reached only on success. After a failed conversion the model keeps the old lines, and
    // modellPruefen() thereby checks that the failure changed nothing.
    const std::string soll = modell(b, z_);
    std::printf("%s: %s -> \"%s\"\n", name(p), name(b), ergebnis.c_str());
    if (ergebnis != soll)
        falsch(std::string(name(p)) + ": falsches Ergebnis von " + name(b) + ": \"" + ergebnis + "\" statt \"" + soll
               + "\"");
}

void Lauf::speichern(Phase p, Schritt& s)
{
    fehlerstelle_abschnitt(name(p));
    std::unique_ptr<Fifoleser> leser;
    if (fall_.ziel == Zielart::Geraet)
        leser = std::make_unique<Fifoleser>(ziel_);
    s = versuchen([&] { textdatei::speichern(QString::fromStdString(ziel_), z_.liste); });
    // Ends the reader only after the save has returned, whether it succeeded or threw, so
    // geschrieben_ holds all that this save sent.
    if (leser)
        geschrieben_ = leser->beenden();
}

// The target after a save: the new bytes, or the old ones.
void Lauf::zielPruefen(Phase p, const Schritt& s)
{
    // Taken from the model of the list, so after a conversion the converted text is expected in
    // the file.
    const std::string neu = gespeichert(z_.listeSoll);
    const std::string wo = std::string(name(p)) + ": ";
    // What went into a FIFO cannot be taken back, so after a failure there is nothing to demand.
    // After a success the bytes must match exactly.
    if (fall_.ziel == Zielart::Geraet) {
        if (s.ok && geschrieben_ != neu)
            falsch(wo + "in den FIFO kam nicht, was zu speichern war (" + std::to_string(geschrieben_.size())
                   + " statt " + std::to_string(neu.size()) + " Bytes)");
        return;
    }
    std::string inhalt;
    const bool vorhanden = dateiLesen(ziel_, inhalt);
    if (s.ok) {
        if (!vorhanden || inhalt != neu)
            falsch(wo + "gespeichert gemeldet, doch das Ziel haelt nicht den neuen Inhalt");
        struct stat st {};
        // A new file has no old mode to keep. The mask 07777 leaves the permission bits with
        // setuid, setgid and sticky, and drops the file type that st_mode holds as well.
        if (fall_.ziel != Zielart::Neu && (::stat(ziel_.c_str(), &st) != 0 || (st.st_mode & 07777) != RECHTE))
            falsch(wo + "gespeichert gemeldet, doch das Ziel hat nicht mehr die Rechte der alten Datei");
        char wert[64];
        // A value longer than the buffer gives -1 and so counts as lost, which is right, since the
        // old one is much shorter.
        const ssize_t n = ::getxattr(ziel_.c_str(), ATTRIBUT, wert, sizeof wert);
        if (attribut_ && (n < 0 || std::string(wert, static_cast<std::size_t>(n)) != ALT))
            falsch(wo + "gespeichert gemeldet, doch das Ziel hat das erweiterte Attribut der alten Datei nicht mehr");
    } else if (p == Phase::Speichern && nachDemErsetzen()) {
        // Failed once the new bytes had taken the old ones' place (the sync
        // of the folder after the rename, say): either may be there.
        if ((!vorhanden && fall_.ziel != Zielart::Neu) || (vorhanden && inhalt != neu && inhalt != alt_))
            falsch(wo + "das Ziel haelt nach dem Fehlschlag weder den alten noch den neuen Inhalt");
    } else if (fall_.ziel == Zielart::Neu) {
        // Not even an empty file may stay behind when the save of a new one fails.
        if (vorhanden)
            falsch(wo + "ein neues Ziel ist nach dem Fehlschlag da");
    } else if (sicherungen_.empty() && (!vorhanden || inhalt != alt_)) {
        // Once the program has named a backup and called the target damaged, the target may hold
        // anything; the old content was checked in the backup instead. Without such a report it
        // must be here, byte for byte.
        falsch(wo + "das Ziel haelt nach dem Fehlschlag nicht den alten Inhalt");
    }
    if (fall_.ziel == Zielart::AnOrt) {
        // Checked after success and failure alike, since a save in place must not part the two
        // names in either case.
        std::string zweit;
        if (!dateiLesen(text_ + "/zweit.txt", zweit) || zweit != inhalt)
            falsch(wo + "der zweite Name zeigt nicht dieselbe Datei");
    }
}

// Whether the failed call came after the new bytes took the target's
// place: the rename onto it, or the last sync of a save in place.
bool Lauf::nachDemErsetzen() const
{
    if (!getroffen_)
        return false;
    // The class as the seam writes it: for a target ".../text/ziel.txt" this is "T:/ziel.txt".
    // Calls on temporary files have other classes and do not count.
    const std::string klasse = "T:/" + ziel_.substr(ziel_.rfind('/') + 1);
    fehlerstelle_aufruf e{};
    // treffer_.n counts from 1, the entries from 0, so this visits only the calls before the
    // failed one: for n = 5 the entries 0 to 3, calls 1 to 4.
    for (std::size_t i = 0; i + 1 < treffer_.n && fehlerstelle_eintrag(i, &e); ++i) {
        const std::string f = e.funktion;
        if (e.klasse != klasse)
            continue;
        // In place there is no rename to look for; an earlier fsync of the target itself marks
        // that its new bytes were already put there. In the other cases the name was moved or
        // linked onto the target.
        if (fall_.ziel == Zielart::AnOrt ? f == "fsync" : beginnt(f, "rename") || beginnt(f, "linkat"))
            return true;
    }
    return false;
}

void Lauf::modellPruefen(Phase p)
{
    // Runs after failures too: whatever the fault did, the lines held must be those of the last
    // step that succeeded.
    if (!gleich(z_.liste, z_.listeSoll))
        falsch(std::string(name(p)) + ": die Liste haelt nicht die Zeilen, die sie halten soll");
    if (!gleich(z_.speicher.alsListe(), z_.speicherSoll))
        falsch(std::string(name(p)) + ": der Speicher haelt nicht die Zeilen, die er halten soll");
}

void Lauf::aufraeumenPruefen()
{
    // Every text is dropped; what the program closes aside must close soon.
    z_ = Zustand();
    const std::vector<std::string> ordner = {text_, cache_, state_};
    std::vector<std::string> offen = offeneIn(ordner);
    // At most 2000 times 5 ms, about 10 seconds, far below the run's 120. So a descriptor that
    // stays open is reported by name and not as a hang.
    for (int i = 0; i < 2000 && !offen.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        offen = offeneIn(ordner);
    }
    for (const std::string& o : offen)
        falsch("offen gelassen: " + o);

    std::set<std::string> soll = {"text.txt"};
    soll.insert(zielnamen_.begin(), zielnamen_.end());
    // Backups outside the text's folder. Their names are looked for in the state folder below;
    // those inside it are added to the names allowed there.
    std::set<std::string> imEigenen;
    for (const std::string& s : sicherungen_) {
        const std::string name = s.substr(s.rfind('/') + 1);
        if (beginnt(s, text_ + "/"))
            soll.insert(name);
        else
            imEigenen.insert(name);
    }
    for (const std::string& e : eintraege(text_))
        if (!soll.count(e))
            falsch("im Ordner des Textes uebrig: " + e);
    // The program's own folder may stay in the cache, but only empty.
    for (const std::string& e : eintraege(cache_)) {
        if (e != "textfaden")
            falsch("im Cache-Ordner uebrig: " + e);
        else
            for (const std::string& d : eintraege(cache_ + "/textfaden"))
                falsch("im Cache-Ordner uebrig: textfaden/" + d);
    }
    for (const std::string& e : eintraege(state_)) {
        if (e != "textfaden") {
            falsch("im Zustandsordner uebrig: " + e);
            continue;
        }
        const std::vector<std::string> drin = eintraege(state_ + "/textfaden");
        // In the state folder the program's own folder has a reason to stay only when a reported
        // backup lies in it.
        if (drin.empty() && imEigenen.empty())
            falsch("im Zustandsordner uebrig: der leere Ordner textfaden");
        for (const std::string& d : drin)
            if (!imEigenen.count(d))
                falsch("im Zustandsordner uebrig: textfaden/" + d);
    }
}

int Lauf::ausfuehren()
{
    einrichten();
    std::printf("FALL %s %s %s\n", name(fall_.text), name(fall_.befehl), name(fall_.ziel));
    if (fehler_)
        std::printf("FEHLER %s %s %lu %s %s\n", fehler_->funktion.c_str(), fehler_->klasse.c_str(), fehler_->k,
                    fehlername(fehler_->fehler).c_str(), artname(fehler_->art));

    // The command and the save start as not done. If the load fails they never run, and the round
    // without a fault at the end then makes up for all three.
    Schritt geladen, befohlen{false, {}}, gesichert{false, {}};
    if (fall_.text == Textart::Codes) {
        // The text is what the codes made of the file.
        laden(Phase::Laden, geladen);
        // This conversion is part of the setup and happens before counting starts. The counted
        // calls of this text therefore begin with the command itself.
        Schritt s;
        befehl(Phase::Laden, Befehl::Codes, s);
        if (!geladen.ok || !s.ok) {
            falsch("einrichten: " + geladen.meldung + s.meldung);
            return FALSCH;
        }
    }

    // --- With the seam on.
    if (fehler_)
        fehlerstelle_fehler(fehler_->funktion.c_str(), fehler_->klasse.c_str(), fehler_->k, fehler_->fehler,
                            fehler_->art);
    // Switched on only after the fault is set, so that the very first call can already be the one
    // that fails.
    fehlerstelle_scharf(1);
    if (fall_.text != Textart::Codes)
        laden(Phase::Laden, geladen);
    // Called after each step and before its message is judged, as meldungPruefen() needs to know
    // which call failed.
    const auto treffen = [&] {
        // The call that was failed, once it was.
        if (getroffen_ || !fehlerstelle_getroffen())
            return;
        // The first entry that failed or was short is the one that counts. With FEHLERSTELLE_AB
        // later calls fail as well, but they only follow from it.
        for (std::size_t i = 0; fehlerstelle_eintrag(i, &treffer_); ++i)
            if (treffer_.fehler || treffer_.kurz) {
                getroffen_ = true;
                break;
            }
    };
    treffen();
    if (!geladen.ok)
        meldungPruefen(Phase::Laden, geladen.meldung);
    else
        std::printf("laden: ok\n");
    if (geladen.ok) {
        befehl(Phase::Befehl, fall_.befehl, befohlen);
        treffen();
        if (!befohlen.ok)
            meldungPruefen(Phase::Befehl, befohlen.meldung);
        // The save comes even if the command failed: the program must still be able to save the
        // lines it kept.
        speichern(Phase::Speichern, gesichert);
        treffen();
        if (!gesichert.ok)
            meldungPruefen(Phase::Speichern, gesichert.meldung);
        else
            std::printf("speichern: ok\n");
    }
    // From here on the checks' own reads and the repeated steps run uncounted and without a fault.
    fehlerstelle_scharf(0);
    fehlerstelle_kein_fehler();
    fehlerstelle_abschnitt("danach");
    if (fehler_ && getroffen_)
        std::printf("GETROFFEN %lu %s %s %lu %s\n", treffer_.n, treffer_.funktion, treffer_.klasse, treffer_.k,
                    treffer_.abschnitt);

    // A sync that failed is a save that failed, unless the save went
    // another way (a backup of a save in place finds another place).
    if (gesichert.ok && getroffen_ && !treffer_.kurz && std::string(treffer_.abschnitt) == "speichern"
        && (std::string(treffer_.funktion) == "fsync" || std::string(treffer_.funktion) == "fdatasync")
        && (fall_.ziel != Zielart::AnOrt || std::string(treffer_.klasse) == "T:/ziel.txt"))
        falsch(std::string("speichern: ") + treffer_.funktion + " von " + treffer_.klasse + " schlug mit "
               + fehlername(treffer_.fehler) + " fehl, und das Speichern meldete Erfolg");

    // --- Checked, and done again with no fault.
    if (geladen.ok) {
        // Before any step is repeated, or the repetition would cover up what the fault left
        // behind.
        modellPruefen(Phase::Speichern);
        zielPruefen(Phase::Speichern, gesichert);
    }
    // Carries the result from one repeated step to the next: starting as ok, it lets each missing
    // step run in order and stops the chain at the first that fails.
    Schritt s;
    if (!geladen.ok) {
        laden(Phase::Danach, s);
        if (!s.ok)
            meldungPruefen(Phase::Danach, s.meldung);
    }
    if (!befohlen.ok && s.ok) {
        befehl(Phase::Danach, fall_.befehl, s);
        if (!s.ok)
            meldungPruefen(Phase::Danach, s.meldung);
    }
    if (!gesichert.ok && s.ok) {
        speichern(Phase::Danach, s);
        if (!s.ok)
            meldungPruefen(Phase::Danach, s.meldung);
        zielPruefen(Phase::Danach, s);
    }
    if (s.ok) {
        // One more command than the case asks for, to show that the text is still usable. The
        // remainder brings the last command back to the first; after "gross" comes "codes", which
        // changes the model as well.
        befehl(Phase::Danach, static_cast<Befehl>((static_cast<int>(fall_.befehl) + 1) % BEFEHLE), s);
        if (!s.ok)
            meldungPruefen(Phase::Danach, s.meldung);
        modellPruefen(Phase::Danach);
    }
    aufraeumenPruefen();
    // Every backup held the old bytes, the ones no failure needed too.
    for (int i = 1; i <= fehlerstelle_aufgehoben(); ++i) {
        std::string inhalt;
        // `alt_` is the measure for each copy, so a backup the program removed itself is checked
        // just like one it reported.
        if (!dateiLesen(ordner_ + "/sicherung-" + std::to_string(i), inhalt) || inhalt != alt_)
            falsch("eine Sicherung hielt nicht den alten Inhalt, als sie entfernt wurde");
    }

    // The awaited call did not come, so the fault was never tried. That is told apart from a pass,
    // but a broken rule weighs more and still gives FALSCH.
    if (fehler_ && !getroffen_) {
        std::printf("NICHT_GETROFFEN\n");
        return falsch_ ? FALSCH : NICHT_GETROFFEN;
    }
    // The fault struck and yet all three steps succeeded at the first attempt: the program coped
    // with it or did without the call.
    if (fehler_ && !falsch_ && geladen.ok && befohlen.ok && gesichert.ok)
        std::printf("HINGENOMMEN\n");
    return falsch_ ? FALSCH : BESTANDEN;
}

// The calls of a count, one a line, for the parent.
void aufrufeSchreiben(const std::string& pfad)
{
    // Separated by tabs, because a class contains a path and may have spaces in it. aufrufeLesen()
    // reads the fields in the same order, so the two must be changed together.
    std::ofstream f(pfad);
    fehlerstelle_aufruf e{};
    for (std::size_t i = 0; fehlerstelle_eintrag(i, &e); ++i)
        f << e.n << '\t' << e.funktion << '\t' << e.klasse << '\t' << e.k << '\t' << e.abschnitt << '\t' << e.merkmale
          << '\n';
}

std::vector<Aufruf> aufrufeLesen(const std::string& pfad)
{
    std::vector<Aufruf> aufrufe;
    std::ifstream f(pfad);
    std::string zeile;
    while (std::getline(f, zeile)) {
        std::istringstream s(zeile);
        Aufruf a;
        std::string n, k, m;
        // A line cut short, say by a child that died while writing, lacks a field and is left out
        // before any number is converted. A missing file gives an empty list.
        if (std::getline(s, n, '\t') && std::getline(s, a.funktion, '\t') && std::getline(s, a.klasse, '\t')
            && std::getline(s, k, '\t') && std::getline(s, a.abschnitt, '\t') && std::getline(s, m)) {
            a.n = std::stoul(n);
            a.k = std::stoul(k);
            a.merkmale = std::stoi(m);
            aufrufe.push_back(a);
        }
    }
    return aufrufe;
}

// The child: the run, its report into `ordner`/bericht.
[[noreturn]] void kind(const Fall& fall, const Fehlerbild* fehler, const std::string& ordner)
{
    ::alarm(FRIST_SEKUNDEN);
    // The report takes the place of both outputs, so what a sanitizer or a library prints to
    // stderr lands in it too. The copies made by dup2() do not inherit O_CLOEXEC.
    const int bericht = ::open((ordner + "/bericht").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(bericht, 1);
    ::dup2(bericht, 2);
    ::close(bericht);
    // Line by line, since stdout into a file would otherwise be buffered in full, and a crash or
    // the alarm would take the last messages with it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int code = FALSCH;
    {
        // The inner block makes the destructor run while the process is still whole; _exit() below
        // would skip it.
        Lauf lauf(fall, fehler, ordner);
        code = lauf.ausfuehren();
    }
    if (!fehler)
        aufrufeSchreiben(ordner + "/aufrufe");
    // _exit() does not empty the streams' buffers, so this must happen by hand. In return, the
    // handlers the parent registered for its exit do not run in the child.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

Ausgang auswerten(int status, const std::string& ordner)
{
    Ausgang a;
    std::string bericht;
    // If there is no report, `bericht` stays empty, and the exit status alone decides.
    dateiLesen(ordner + "/bericht", bericht);
    a.bericht = bericht;
    std::istringstream s(bericht);
    std::string zeile;
    while (std::getline(s, zeile)) {
        // The 7 cut off below is the length of "FALSCH " with its space, so only the reason is
        // kept.
        if (beginnt(zeile, "FALSCH "))
            a.falsch.push_back(zeile.substr(7));
        else if (zeile == "HINGENOMMEN")
            a.hingenommen = true;
    }
    if (WIFSIGNALED(status)) {
        // SIGALRM comes from the alarm that kind() sets, so it means the time ran out; any other
        // signal is a crash.
        const int signal = WTERMSIG(status);
        a.falsch.push_back(signal == SIGALRM ? "haengt: nach " + std::to_string(FRIST_SEKUNDEN) + " s beendet"
                                             : "abgestuerzt: Signal " + std::to_string(signal) + ")");
    } else if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        // Not a failure by itself: the run still counts as passed when no rule was broken, and the
        // caller can see from `getroffen` that the fault was never tried.
        if (code == NICHT_GETROFFEN)
            a.getroffen = false;
        else if (code != BESTANDEN && code != FALSCH)
            a.falsch.push_back("beendet mit Code " + std::to_string(code) + " (ein Sanitizer?)");
        else if (code == FALSCH && a.falsch.empty())
            a.falsch.push_back("falsch ohne Grund");
    }
    a.bestanden = a.falsch.empty();
    return a;
}

} // namespace

// --- Names ----------------------------------------------------------------------------------

const char* name(Textart t) { return TEXTNAMEN[static_cast<int>(t)]; }
const char* name(Befehl b) { return BEFEHLNAMEN[static_cast<int>(b)]; }
const char* name(Zielart z) { return ZIELNAMEN[static_cast<int>(z)]; }
bool ausName(const std::string& s, Textart& t) { return suchen(TEXTNAMEN, s, t); }
bool ausName(const std::string& s, Befehl& b) { return suchen(BEFEHLNAMEN, s, b); }
bool ausName(const std::string& s, Zielart& z) { return suchen(ZIELNAMEN, s, z); }
// The commands that exchange the lines and may therefore write; meldungPruefen() allows a write
// error only for them.
bool umwandlung(Befehl b) { return b == Befehl::Gross || b == Befehl::Codes; }

namespace {
// Read in both directions, by fehlername() and fehlernummer(). An errno not listed is written as
// its number and read back as such: EPERM becomes "1", and "1" becomes EPERM again.
const std::pair<int, const char*> FEHLERNAMEN[] = {
    {EIO, "EIO"},       {ENOSPC, "ENOSPC"}, {EDQUOT, "EDQUOT"}, {EINTR, "EINTR"},
    {EAGAIN, "EAGAIN"}, {ENOMEM, "ENOMEM"}, {ENODEV, "ENODEV"}, {EMFILE, "EMFILE"},
};
} // namespace

std::string fehlername(int fehler)
{
    for (const auto& [nummer, name] : FEHLERNAMEN)
        if (nummer == fehler)
            return name;
    return std::to_string(fehler);
}

int fehlernummer(const std::string& name)
{
    for (const auto& [nummer, n] : FEHLERNAMEN)
        if (name == n)
            return nummer;
    return std::atoi(name.c_str());
}

const char* artname(int art) { return art == FEHLERSTELLE_AB ? "ab" : art == FEHLERSTELLE_KURZ ? "kurz" : "einmal"; }

// Turns one counted call into the faults worth trying on it. Each is a run of its own, so every
// errno added here costs one more run for each such call. The result names the call by function,
// class and k, which finds it again where the global number may shift.
std::vector<Fehlerbild> fehlerFuer(const Aufruf& a)
{
    const std::string& f = a.funktion;
    const bool nb = a.merkmale & FEHLERSTELLE_NB;
    const bool anlegen = a.merkmale & FEHLERSTELLE_ANLEGEN;
    std::vector<int> fehler;
    bool kurz = false, ab = false;
    if (beginnt(f, "open") || beginnt(f, "fopen")) {
        fehler = {EIO, EINTR};
        // Only an open that may make a file needs space on the disk, so only there do a full disk
        // and an exhausted quota make sense.
        if (anlegen)
            fehler.insert(fehler.end(), {ENOSPC, EDQUOT});
        if (nb)
            fehler.push_back(EAGAIN);
    } else if (f == "close") {
        fehler = {EIO, EINTR};
    } else if (istLesen(f)) {
        fehler = {EIO, EINTR};
        if (nb)
            fehler.push_back(EAGAIN);
        kurz = true;
    } else if (istSchreiben(f)) {
        fehler = {EIO, ENOSPC, EDQUOT, EINTR};
        if (nb)
            fehler.push_back(EAGAIN);
        // A write is tried in every way. pwrite64 on a blocking descriptor during the save gives 6
        // runs: four single errors, a lasting EIO and a short write; one that does not block adds
        // EAGAIN and gives 7.
        kurz = ab = true;
    } else if (f == "fsync" || f == "fdatasync" || f == "syncfs") {
        fehler = {EIO, ENOSPC, EDQUOT};
        ab = true;
    } else if (f == "sync_file_range") {
        fehler = {EIO, ENOSPC};
    } else if (beginnt(f, "ftruncate")) {
        fehler = {EIO, EINTR};
        ab = true;
    } else if (beginnt(f, "posix_fallocate") || beginnt(f, "fallocate")) {
        fehler = {EIO, ENOSPC, EDQUOT, EINTR};
        ab = true;
    } else if (beginnt(f, "mmap")) {
        fehler = {ENOMEM, ENODEV};
    } else if (f == "fcntl(F_DUPFD)") {
        fehler = {EMFILE}; // all a second descriptor can lack
    } else if (beginnt(f, "madvise")) {
        fehler = {ENOMEM, EINTR};
    } else if (beginnt(f, "rename") || beginnt(f, "link") || beginnt(f, "mkdir") || f == "fsetxattr"
               || f == "ioctl(FICLONE)") {
        fehler = {EIO, ENOSPC, EDQUOT};
    } else {
        fehler = {EIO}; // what a file is, its names and attributes read, a name removed
    }
    std::vector<Fehlerbild> bilder;
    // Two places more than there are errors, for the lasting fault and the short call.
    bilder.reserve(fehler.size() + 2);
    for (const int e : fehler)
        bilder.push_back({a.funktion, a.klasse, a.k, e, FEHLERSTELLE_EINMAL, a.abschnitt});
    // A disk that keeps failing: putting the old bytes back fails too.
    if (ab && a.abschnitt == "speichern")
        bilder.push_back({a.funktion, a.klasse, a.k, EIO, FEHLERSTELLE_AB, a.abschnitt});
    if (kurz)
        bilder.push_back({a.funktion, a.klasse, a.k, 0, FEHLERSTELLE_KURZ, a.abschnitt});
    return bilder;
}

std::string nochmal(const Fall& fall, const Fehlerbild& f)
{
    // The three words stand in single quotes, so the shell passes them as one argument, which the
    // driver splits again at the spaces.
    std::string s = std::string("fehlerstelle_lauf ") + name(fall.text) + ' ' + name(fall.befehl) + ' '
                    + name(fall.ziel) + " --ziel '" + f.funktion + ' ' + f.klasse + ' ' + std::to_string(f.k) + "'";
    // A short call has no errno, as it succeeds with fewer bytes, so the command ends here.
    if (f.art == FEHLERSTELLE_KURZ)
        return s + " --kurz";
    s += " --errno " + fehlername(f.fehler);
    if (f.art == FEHLERSTELLE_AB)
        s += " --ab";
    return s;
}

// --- The children ---------------------------------------------------------------------------

Laeufe::Laeufe(std::string basis, int jobs) : basis_(std::move(basis)), jobs_(std::max(jobs, 1)) {}

std::string Laeufe::neuerOrdner()
{
    std::string ordner = basis_ + "/lauf-" + std::to_string(++laeufe_);
    // Something may be left from an earlier run with the same base when the folders were kept. A
    // run must start empty, as leftovers would count as its own.
    QDir(QString::fromStdString(ordner)).removeRecursively();
    ::mkdir(ordner.c_str(), 0700);
    return ordner;
}

Zaehlung Laeufe::zaehlen(const Fall& fall)
{
    const std::string ordner = neuerOrdner();
    // The child inherits the buffers of the streams. Text still waiting there would be written
    // twice, once by the parent and once into the child's report.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
        kind(fall, nullptr, ordner);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Zaehlung z;
    z.ausgang = auswerten(status, ordner);
    // Read even when the run failed. It is empty if the child died before it could write its list.
    z.aufrufe = aufrufeLesen(ordner + "/aufrufe");
    if (!qEnvironmentVariableIsSet("FEHLERSTELLE_BEHALTEN"))
        QDir(QString::fromStdString(ordner)).removeRecursively();
    return z;
}

// Runs up to jobs_ children at a time. The results stand in the order of `fehler`, whichever child
// ends first, so the caller can match them by index.
std::vector<Ausgang> Laeufe::alle(const Fall& fall, const std::vector<Fehlerbild>& fehler)
{
    std::vector<Ausgang> ausgaenge(fehler.size());
    // For each running child the index of its fault and its folder; when waitpid() names a
    // process, this tells whose result it is.
    std::map<pid_t, std::pair<std::size_t, std::string>> laufend;
    std::size_t naechster = 0;
    std::fflush(nullptr);
    while (naechster < fehler.size() || !laufend.empty()) {
        while (naechster < fehler.size() && static_cast<int>(laufend.size()) < jobs_) {
            const std::string ordner = neuerOrdner();
            const pid_t pid = ::fork();
            if (pid == 0)
                kind(fall, &fehler[naechster], ordner);
            // The index moves on only after the fork, in the parent: the child must still see its
            // own fault under `naechster`.
            laufend[pid] = {naechster++, ordner};
        }
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        const auto l = laufend.find(pid);
        // A process that was not started here has no entry and is passed over.
        if (l == laufend.end())
            continue;
        ausgaenge[l->second.first] = auswerten(status, l->second.second);
        if (!qEnvironmentVariableIsSet("FEHLERSTELLE_BEHALTEN"))
            QDir(QString::fromStdString(l->second.second)).removeRecursively();
        laufend.erase(l);
    }
    return ausgaenge;
}

// --- The seam in LD_PRELOAD -----------------------------------------------------------------

void vorladen(char** argv)
{
    // Ends the chain: after the execv() below main() comes here again, now with the seam loaded
    // first, and simply goes on. main() calls this before anything else, so no work is done twice.
    if (fehlerstelle_vorgeladen())
        return;
    Dl_info info{};
    // The library is found by the address of one of its own functions, so no path has to be built
    // in or passed along.
    if (!::dladdr(reinterpret_cast<void*>(&fehlerstelle_vorgeladen), &info) || !info.dli_fname) {
        std::fputs("fehlerstelle: where libfehlerstelle.so is cannot be found\n", stderr);
        std::_Exit(2);
    }
    std::string vorab;
    // The address sanitizer's runtime must come first.
    ::dl_iterate_phdr(
        [](dl_phdr_info* i, std::size_t, void* daten) {
            if (i->dlpi_name && std::strstr(i->dlpi_name, "libasan.so")) {
                *static_cast<std::string*>(daten) = i->dlpi_name;
                // A value other than 0 ends the search; the first match is enough.
                return 1;
            }
            return 0;
        },
        &vorab);
    // Without the sanitizer the list is just the seam; with it, the runtime and the seam are
    // separated by a colon.
    std::string liste = vorab.empty() ? std::string() : vorab + ":";
    // Made absolute, because the loader may know the library by a relative path.
    liste += QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath().toStdString();
    qputenv("LD_PRELOAD", QByteArray::fromStdString(liste));
    ::execv("/proc/self/exe", argv);
    // Reached only if execv() failed, as on success it does not return. Going on without the seam
    // would count nothing, so the program ends here.
    std::perror("fehlerstelle: execv");
    std::_Exit(2);
}

} // namespace fehlerstelle
