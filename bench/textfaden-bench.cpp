// SPDX-License-Identifier: GPL-3.0-or-later
// textfaden-bench [--kalt] [--ohne-halt] [--zwischen] [--budget BYTES] [--wachhund MS]
//                 [--stoppreihe[=KIND,...]] [--geraet PATH] FILE OUT
// textfaden-bench --fill BYTES
//
// Runs on the main window, in one process, what its commands run, minus the
// dialogs: opens FILE (list and store filled, the list painted once), the
// eight analyses, the two transformations, and saves to OUT. Prints one line
// per step, "NAME SECONDS", then the resident memory after opening and at
// its peak. It measures and prints; it judges nothing.
//
// Before each step that needs fresh memory it touches and frees as much
// memory as the step will take, unless --kalt: on a virtual machine whose
// host backs a guest page only when it is first touched, and takes freed
// pages back after some seconds, a step on fresh memory measures the host.
// warm_s is the time that took, outside every step and every figure.
//
// Beside the steps: stall_max_ms, the longest time the window's thread went
// without handling events during all of them (a timer on that thread notes
// the gaps between its firings), after each step its longest gap within
// that step as stall_max_ms_NAME, and stop_open_ms, stop_ascii_ms,
// stop_speichern_ms, the time from a stop asked for halfway through until
// the command has ended; each stopped command runs once more before the one
// that is measured, and what it left is checked to be as before.
//
// For a text larger than the memory left (bench/gross), where nothing may
// take more than the steps themselves: --ohne-halt leaves out the stopped
// commands and their lines; --zwischen saves after opening, after the
// capitals and after the codes, to OUT.offen, OUT.gross and OUT.codes
// (steps speichern_offen, speichern_gross, speichern), and prints the
// number of lines; --budget sets the memory budget the program keeps its
// texts within (0: the system's). A command that reports a failure (its
// message box) ends the run: the message on standard error, exit status 1.
//
// With --stoppreihe (or --stoppreihe=KIND,...), right after opening, a save of the text as opened is
// stopped at ten moments from its start to its last ones, for each kind of
// target a save meets: a new file (neu), an old one replaced (ersetzen), one
// with a second name, written in place (ort), the file the text is read from
// where it lies (eigen: opened with a budget of one byte, its own file saved
// over), and a device (geraet: PATH, by default /dev/null). The moments are
// 2 % to 98 % of a whole save of that kind, timed just before. A stop is
// made as the user makes it: "Abbrechen" in the progress window where it
// shows, otherwise what it does. For each it prints stop_KIND_N_ms, the
// milliseconds from the stop until the command has ended as the window sees
// it (-1 where the save had ended before), stop_KIND_max_ms, the worst of
// them, and save_KIND_s, the whole save; and it checks that the disk agrees
// with what the stop answered: the old file byte for byte (or none), or
// the whole new one, and nothing else left in the folder.
//
// With --wachhund MS (Linux), whenever the window's thread has not handled
// events for MS milliseconds, a watchdog prints on standard error where it
// is held: its state and page faults, where it waits in the kernel (when
// /proc lets us read that, as root), and its own stack.
//
// With --fill it measures instead what fresh memory costs: a buffer of
// BYTES, got as the program gets its memory, filled on every core and freed.

#include "hintergrund.h"
#include "utextfaden.h"

#include "textmodell/parallel.h"
#include "textmodell/speicherblock.h"
#include "textmodell/speicherbudget.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef __linux__
#include <csignal>
#include <execinfo.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

double sekundenSeit(std::chrono::steady_clock::time_point anfang)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
}

// A line of /proc/self/status in MiB (Linux); 0 elsewhere.
long statusMib(const char* feld)
{
    std::ifstream status("/proc/self/status");
    std::string zeile;
    while (std::getline(status, zeile))
        if (zeile.rfind(feld, 0) == 0)
            return std::stol(zeile.substr(zeile.find(':') + 1)) / 1024;
    return 0;
}

// The longest gap between the firings of a timer on the window's thread,
// over the whole run and within the step now running.
class Stockung : public QObject {
public:
    Stockung()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 luecke = uhr_.nsecsElapsed();
            laengste_ = std::max(laengste_, luecke);
            // Only the part of a gap after the step began is the step's.
            abschnittLaengste_ = std::max(abschnittLaengste_, std::min(luecke, abschnitt_.nsecsElapsed()));
            uhr_.restart();
            zuletzt_.store(jetzt(), std::memory_order_release);
        });
        uhr_.start();
        abschnitt_.start();
        timer_.start(1);
    }
    double laengsteMs() const { return static_cast<double>(laengste_) / 1e6; }
    // The window's thread is held up on purpose (the memory warmed) between
    // these two: that gap is no stall.
    void ruhen()
    {
        timer_.stop();
        zuletzt_.store(0, std::memory_order_release);
    }
    void weiter()
    {
        uhr_.restart();
        zuletzt_.store(jetzt(), std::memory_order_release);
        timer_.start(1);
    }
    // When the timer last fired, on jetzt()'s clock; 0 while it rests. Any
    // thread.
    static std::int64_t jetzt()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t zuletzt() const { return zuletzt_.load(std::memory_order_acquire); }
    void abschnittBeginnen()
    {
        abschnitt_.restart();
        abschnittLaengste_ = 0;
    }
    // The longest gap since abschnittBeginnen(), one still open included.
    double abschnittMs() const
    {
        const qint64 offen = timer_.isActive() ? std::min(uhr_.nsecsElapsed(), abschnitt_.nsecsElapsed()) : 0;
        return static_cast<double>(std::max(abschnittLaengste_, offen)) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer uhr_;
    QElapsedTimer abschnitt_;
    qint64 laengste_ = 0;
    qint64 abschnittLaengste_ = 0;
    std::atomic<std::int64_t> zuletzt_{jetzt()};
};

#ifdef __linux__
// The stack of the window's thread, taken by itself on a signal: the signal
// lands once the thread is back from the kernel, where it was held, so the
// stack shows what it was doing then.
void* spur[64];
std::atomic<int> spurTiefe{0};
void spurNehmen(int /*signal*/) { spurTiefe.store(backtrace(spur, 64), std::memory_order_release); }

std::string inhalt(const std::string& pfad)
{
    std::ifstream datei(pfad);
    return {std::istreambuf_iterator<char>(datei), std::istreambuf_iterator<char>()};
}

// Watches a Stockung from a thread of its own (see --wachhund at the top).
class Wachhund {
public:
    Wachhund(const Stockung& stockung, std::int64_t schwelleMs)
        : stockung_(stockung), schwelle_(schwelleMs * 1'000'000), fenster_(pthread_self()),
          task_("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)))
    {
        void* vorab[1];
        backtrace(vorab, 1); // loads what backtrace() needs, outside the handler
        struct sigaction aktion {};
        aktion.sa_handler = spurNehmen;
        sigemptyset(&aktion.sa_mask);
        ::sigaction(SIGUSR2, &aktion, nullptr);
        arbeiter_.emplace([this] { wachen(); });
    }
    ~Wachhund()
    {
        ende_.store(true);
        arbeiter_.reset();
    }
    Wachhund(const Wachhund&) = delete;
    Wachhund& operator=(const Wachhund&) = delete;

private:
    void wachen()
    {
        std::int64_t gemeldet = 0;
        while (!ende_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::int64_t zuletzt = stockung_.zuletzt();
            if (zuletzt == 0 || zuletzt == gemeldet || Stockung::jetzt() - zuletzt < schwelle_)
                continue;
            gemeldet = zuletzt;
            // Fields 3 (state), 10 and 12 (minor and major faults) of stat.
            const std::string stat = inhalt(task_ + "/stat");
            const std::string kern = inhalt(task_ + "/stack");
            const std::string wartet = inhalt(task_ + "/wchan");
            spurTiefe.store(0);
            pthread_kill(fenster_, SIGUSR2);
            const std::int64_t gefragt = Stockung::jetzt();
            while (spurTiefe.load(std::memory_order_acquire) == 0 && Stockung::jetzt() - gefragt < 2'000'000'000)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::int64_t bis = Stockung::jetzt();
            std::fprintf(stderr, "wachhund: the window's thread held %.1f ms or more; waits in %s\nstat: %s\n",
                         static_cast<double>(bis - zuletzt) / 1e6, wartet.empty() ? "?" : wartet.c_str(), stat.c_str());
            if (!kern.empty())
                std::fprintf(stderr, "kernel:\n%s", kern.c_str());
            std::fflush(stderr);
            backtrace_symbols_fd(spur, spurTiefe.load(std::memory_order_acquire), 2);
            std::fprintf(stderr, "wachhund: end\n");
        }
    }

    const Stockung& stockung_;
    std::int64_t schwelle_;
    pthread_t fenster_;
    std::string task_;
    std::atomic<bool> ende_{false};
    std::optional<textmodell::parallel::Arbeiter> arbeiter_; // last: it ends first
};
#endif

Stockung* stockungJetzt = nullptr;

template <class F>
void schritt(const char* name, F f)
{
    if (stockungJetzt)
        stockungJetzt->abschnittBeginnen();
    const auto anfang = std::chrono::steady_clock::now();
    try {
        f();
    } catch (...) {
        std::fprintf(stderr, "textfaden-bench: step %s failed\n", name);
        throw;
    }
    std::printf("%s %.6f\n", name, sekundenSeit(anfang));
    if (stockungJetzt)
        std::printf("stall_max_ms_%s %.3f\n", name, stockungJetzt->abschnittMs());
    std::fflush(stdout);
}

// Runs `befehl` and stops it once it is halfway; the milliseconds from the
// stop until the command has ended.
template <class F>
double haltAufHalbem(Hintergrundarbeit& hintergrund, F befehl)
{
    QElapsedTimer uhr;
    bool angehalten = false;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!angehalten && hintergrund.laeuft() && hintergrund.anteil() >= 0.5) {
            angehalten = true;
            uhr.start();
            hintergrund.anhalten();
        }
    });
    timer.start(1);
    befehl();
    return angehalten ? static_cast<double>(uhr.nsecsElapsed()) / 1e6 : -1.0;
}

// When a stop of the series comes: `abMs` after the save began, or, with
// `nachVoll`, once after that its progress has come to the end (every
// byte handed to the system; what follows is the last sync, the rename and
// the cleaning up) and `nachVollMs` more have passed.
struct Moment {
    double abMs = 0;
    bool nachVoll = false;
    double nachVollMs = 0;
};

// A save stopped at `moment`, as the user stops it: by "Abbrechen" in the
// progress window where it shows, otherwise by what that button does. The
// milliseconds from the stop until the command has ended as the window sees
// it, and whether it was stopped; -1 where the save had ended before the
// moment came. `voll` gets when the progress last came to its end, in
// milliseconds after the start (-1: never).
struct Stopp {
    double ms = -1;
    bool angehalten = false;
    double voll = -1;
    double ganz = 0; // how long the whole command took
};

Stopp haltNach(Hintergrundarbeit& hintergrund, const Moment& moment, const std::function<void()>& befehl)
{
    QElapsedTimer seitStart, seitStopp;
    bool gestoppt = false;
    bool warVoll = false;
    Stopp s;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (gestoppt || !hintergrund.laeuft())
            return;
        const double t = static_cast<double>(seitStart.nsecsElapsed()) / 1e6;
        const bool voll = hintergrund.anteil() >= 1.0;
        if (voll && !warVoll)
            s.voll = t;
        warVoll = voll;
        if (t < moment.abMs || (moment.nachVoll && (!voll || s.voll < moment.abMs || t - s.voll < moment.nachVollMs)))
            return;
        gestoppt = true;
        seitStopp.start();
        auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        QPushButton* knopf = dialog && dialog->isVisible() ? dialog->findChild<QPushButton*>() : nullptr;
        if (knopf)
            knopf->click();
        else
            hintergrund.anhalten();
    });
    seitStart.start();
    timer.start(1);
    try {
        befehl();
    } catch (const textmodell::Angehalten&) {
        s.angehalten = true;
    }
    s.ganz = static_cast<double>(seitStart.nsecsElapsed()) / 1e6;
    if (gestoppt)
        s.ms = static_cast<double>(seitStopp.nsecsElapsed()) / 1e6;
    return s;
}

QByteArray dateiInhalt(const QString& pfad)
{
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool inhaltSetzen(const QString& pfad, const QByteArray& inhalt)
{
    QFile f(pfad);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(inhalt) == inhalt.size();
}

struct Dateistand {
    bool da = false;
    std::uint64_t groesse = 0, inode = 0;
    bool operator==(const Dateistand&) const = default;
};

Dateistand stand(const QString& pfad)
{
    Dateistand d;
#ifdef __linux__
    struct stat s {};
    if (::stat(QFile::encodeName(pfad).constData(), &s) == 0) {
        d.da = true;
        d.groesse = static_cast<std::uint64_t>(s.st_size);
        d.inode = static_cast<std::uint64_t>(s.st_ino);
    }
#else
    const QFileInfo info(pfad);
    d.da = info.exists();
    d.groesse = static_cast<std::uint64_t>(info.size());
#endif
    return d;
}

// One kind of target for the series: how it is set up before each save, and
// whether the disk agrees with what the save answered.
struct Zielart {
    const char* name;
    QString pfad;
    std::function<bool()> vorbereiten;
    std::function<bool(bool angehalten)> stimmt;
};

// The series of stopped saves for one kind (see the top). False when the
// disk did not agree once; the reason is on standard error.
bool stoppreihe(Tftextfaden& fenster, Hintergrundarbeit& hintergrund, Zielart art, const QString& ordner,
                Stockung& stockung)
{
    // What the series itself does on the window's thread (files set up and
    // checked) is no stall of the window.
    const auto ruhend = [&stockung](const auto& f) {
        return [&stockung, f](auto... a) {
            stockung.ruhen();
            const bool ok = f(a...);
            stockung.weiter();
            return ok;
        };
    };
    art.vorbereiten = ruhend(art.vorbereiten);
    art.stimmt = ruhend(art.stimmt);
    if (!art.vorbereiten())
        return false;
    const auto eintraege = [&] {
        return QDir(ordner).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    QStringList vorher = eintraege();
    QStringList nachher = vorher; // after a save that was not stopped
    if (QFileInfo(art.pfad).absolutePath() == QFileInfo(ordner).absoluteFilePath()
        && !vorher.contains(QFileInfo(art.pfad).fileName())) {
        nachher << QFileInfo(art.pfad).fileName();
        nachher.sort();
    }
    // The shorter of two whole saves: the first may find the caches cold.
    // Never stopped, they tell how long a save takes, and how long its
    // tail after the last byte is handed over.
    Stopp ganz;
    bool ok = true;
    for (int mal = 0; mal < 2; ++mal) {
        if (!art.vorbereiten())
            return false;
        const Stopp g = haltNach(hintergrund, {1e12}, [&] { fenster.speichern(art.pfad); });
        if (mal == 0 || g.ganz < ganz.ganz)
            ganz = g;
        ok = art.stimmt(false) && ok;
    }
    const double schwanz = ganz.voll >= 0 ? ganz.ganz - ganz.voll : 0;
    std::printf("save_%s_s %.6f\nsave_%s_tail_ms %.3f\n", art.name, ganz.ganz / 1e3, art.name, schwanz);
    double schlimmste = 0;
    for (int k = 0; k < 10; ++k) {
        if (!art.vorbereiten())
            return false;
        // Eight from 2 % to 80 % of the way, then the last moments: as the
        // last byte is handed over, and half-way through what follows.
        Moment moment{ganz.ganz * (0.02 + 0.78 * k / 7.0)};
        if (k >= 8)
            moment = {0.9 * std::max(ganz.voll, 0.0), true, k == 8 ? 0.0 : schwanz / 2};
        const Stopp s = haltNach(hintergrund, moment, [&] { fenster.speichern(art.pfad); });
        std::printf("stop_%s_%d_ms %.3f\n", art.name, k + 1, s.ms);
        schlimmste = std::max(schlimmste, s.ms);
        if (!art.stimmt(s.angehalten)) {
            std::fprintf(stderr, "textfaden-bench: %s, stop %d (%s): the disk disagrees\n", art.name, k + 1,
                         s.angehalten ? "stopped" : "saved");
            ok = false;
        }
        if (eintraege() != (s.angehalten ? vorher : nachher)) {
            std::fprintf(stderr, "textfaden-bench: %s, stop %d: the folder holds %s\n", art.name, k + 1,
                         qPrintable(eintraege().join(QLatin1Char(' '))));
            ok = false;
        }
    }
    std::printf("stop_%s_max_ms %.3f\n", art.name, schlimmste);
    std::fflush(stdout);
    return ok;
}

// A command's failure is reported in a message box, which would wait for
// a click: it is noted and closed, and the step then fails.
class Fehlerwache : public QObject {
public:
    Fehlerwache()
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            if (meldung_.isEmpty())
                meldung_ = box->text().section(QLatin1Char('\n'), 0, 0);
            box->button(QMessageBox::Ok)->click();
        });
        timer_.start(20);
    }
    // Throws what the last step reported, if anything.
    void pruefen()
    {
        if (!meldung_.isEmpty())
            throw std::runtime_error(meldung_.toStdString());
    }

private:
    QTimer timer_;
    QString meldung_;
};

// Gets `groesse` bytes as the program gets its memory, fills them on every
// core and frees them; the seconds that took.
double fuellen(std::size_t groesse)
{
    const auto anfang = std::chrono::steady_clock::now();
    {
        textmodell::Speicherblock block(groesse);
        const std::size_t stueck = textmodell::parallel::stueckgroesse();
        textmodell::parallel::stuecke((groesse + stueck - 1) / stueck, [&](std::size_t k) {
            const std::size_t a = k * stueck;
            std::memset(block.daten() + a, 'x', std::min(stueck, groesse - a));
        });
    }
    return sekundenSeit(anfang);
}

// The memory the steps touch, made warm before each of them (see the top).
// The peak of the resident memory is the steps' own: the warming's is reset.
class Vorwaermen {
public:
    Vorwaermen(bool an, Stockung& stockung) : an_(an), stockung_(stockung) {}

    void operator()(std::size_t groesse)
    {
        if (!an_ || groesse == 0)
            return;
        stockung_.ruhen();
        spitze_ = std::max(spitze_, statusMib("VmHWM"));
        sekunden_ += fuellen(groesse);
        // Linux: 5 sets VmHWM back to what is resident now.
        std::ofstream("/proc/self/clear_refs") << "5";
        stockung_.weiter();
    }
    long spitzeMib() const { return std::max(spitze_, statusMib("VmHWM")); }
    double sekunden() const { return sekunden_; }

private:
    bool an_;
    Stockung& stockung_;
    long spitze_ = 0;
    double sekunden_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--fill") == 0) {
        std::printf("fill %.6f\n", fuellen(static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10))));
        return 0;
    }
    bool kalt = false;
    bool halt = true;
    bool zwischen = false;
    bool reihe = false;
    QStringList reihenarten; // all when empty
    QString geraet = QStringLiteral("/dev/null");
    std::uint64_t budget = 0;
    long long wachhundMs = 0;
    int arg = 1;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (std::strcmp(argv[arg], "--kalt") == 0)
            kalt = true;
        else if (std::strcmp(argv[arg], "--ohne-halt") == 0)
            halt = false;
        else if (std::strcmp(argv[arg], "--zwischen") == 0)
            zwischen = true;
        else if (std::strcmp(argv[arg], "--budget") == 0 && arg + 1 < argc)
            budget = std::strtoull(argv[++arg], nullptr, 10);
        else if (std::strcmp(argv[arg], "--stoppreihe") == 0)
            reihe = true;
        else if (std::strncmp(argv[arg], "--stoppreihe=", 13) == 0) {
            reihe = true;
            reihenarten = QString::fromLatin1(argv[arg] + 13).split(QLatin1Char(','));
        } else if (std::strcmp(argv[arg], "--geraet") == 0 && arg + 1 < argc)
            geraet = QString::fromLocal8Bit(argv[++arg]);
        else if (std::strcmp(argv[arg], "--wachhund") == 0 && arg + 1 < argc)
            wachhundMs = std::strtoll(argv[++arg], nullptr, 10);
        else
            break;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr,
                     "usage: textfaden-bench [--kalt] [--ohne-halt] [--zwischen] [--budget BYTES] [--wachhund MS]\n"
                     "                       [--stoppreihe[=KIND,...]] [--geraet PATH] FILE OUT\n"
                     "       textfaden-bench --fill BYTES\n");
        return 2;
    }
    textmodell::speicherbudgetSetzen(budget);
    QApplication app(argc, argv);
    Tftextfaden fenster;
    fenster.show();
    QApplication::processEvents();
    auto& hintergrund = *fenster.findChild<Hintergrundarbeit*>();
    Stockung stockung;
    stockungJetzt = &stockung;
#ifdef __linux__
    std::optional<Wachhund> wachhund;
    if (wachhundMs > 0)
        wachhund.emplace(stockung, wachhundMs);
#endif
    Vorwaermen vorwaermen(!kalt, stockung);
    Fehlerwache fehlerwache;

    const QString datei = QString::fromLocal8Bit(argv[arg]);
    const QString ausgabe = QString::fromLocal8Bit(argv[arg + 1]);
    const QString ziel = zwischen ? ausgabe + QStringLiteral(".codes") : ausgabe;
    // What each step takes: the text and its index of 8 bytes a line
    // (a quarter of the text for lines of 32 bytes and more); the capitals,
    // a text of the same size; the codes, as long as their bytes and an
    // index (at most 4 bytes of codes a byte); saving, the page cache of the
    // bytes it writes.
    const auto textgroesse = static_cast<std::size_t>(QFileInfo(datei).size());
    const std::size_t oeffnenBraucht = textgroesse + textgroesse / 4;
    auto speicher = [&] { return fenster.zeilenspeicher().zeilen().bytes(); };
    auto codesBrauchen = [&] { return 4 * speicher().size() + 8 * (fenster.zeilenspeicher().ZEILENZAHL() + 1); };
    auto speichernBraucht = [&] { return speicher().size() + 2 * fenster.zeilenspeicher().ZEILENZAHL(); };
    auto* liste = fenster.findChild<QAbstractItemView*>(QStringLiteral("lbdatei"));
    auto befehl = [&](const char* name) {
        fenster.findChild<QAction*>(QString::fromLatin1(name))->trigger();
        fehlerwache.pruefen();
    };
    // With --zwischen, the shown text saved as it is now.
    auto zwischenstand = [&](const char* name, const QString& endung) {
        if (!zwischen)
            return;
        const QString pfad = ausgabe + endung;
        QFile::remove(pfad);
        vorwaermen(speichernBraucht());
        schritt(name, [&] { fenster.speichern(pfad); });
    };

    try {
        vorwaermen(oeffnenBraucht);
        schritt("open", [&] {
            fenster.oeffnen(datei);
            liste->viewport()->repaint();
        });
        const long nachOeffnen = statusMib("VmRSS");
        const std::size_t zeilenzahl = fenster.zeilenspeicher().ZEILENZAHL();
        const std::string ersteZeile(fenster.zeilenspeicher().TXT(1));
        // Stopped, each of these must leave the store as it was.
        auto unveraendert = [&](const char* was) {
            if (fenster.zeilenspeicher().ZEILENZAHL() != zeilenzahl || fenster.zeilenspeicher().TXT(1) != ersteZeile)
                std::fprintf(stderr, "textfaden-bench: the stopped %s changed the store\n", was);
        };
        // What the index of a line costs, the text's and the codes'.
        const auto indexJeZeile = [&] {
            const textmodell::Zeilen& z = fenster.zeilenspeicher().zeilen();
            return static_cast<double>(z.indexbytes()) / static_cast<double>(std::max<std::size_t>(z.anzahl(), 1));
        };
        if (zwischen) {
            std::printf("zeilen %zu\n", zeilenzahl);
            std::printf("index_bytes_per_line_open %.4f\n", indexJeZeile());
        }
        zwischenstand("speichern_offen", QStringLiteral(".offen"));
        if (reihe) {
            const QString ordner = QFileInfo(ausgabe).absoluteFilePath() + QStringLiteral(".stopps");
            QDir(ordner).removeRecursively();
            QDir().mkpath(ordner);
            const QByteArray alt("alt\r\n");
            std::uint64_t neuGroesse = 0; // the whole save's, from the first one
            const auto neuGanz = [&](const QString& pfad) {
                const Dateistand d = stand(pfad);
                if (neuGroesse == 0)
                    neuGroesse = d.groesse;
                return d.da && d.groesse == neuGroesse;
            };
            const QString neu = ordner + QStringLiteral("/neu.txt");
            const QString ersetzt = ordner + QStringLiteral("/ersetzen.txt");
            const QString ort = ordner + QStringLiteral("/ort.txt");
            const QString zweit = ordner + QStringLiteral("/ort.zweiter-name");
            const QString eigen = ordner + QStringLiteral("/eigen.txt");
            Dateistand eigenVorher;
            const std::vector<Zielart> arten{
                {"neu", neu, [&] { return !QFile::exists(neu) || QFile::remove(neu); },
                 [&](bool angehalten) { return angehalten ? !QFile::exists(neu) : neuGanz(neu); }},
                {"ersetzen", ersetzt, [&] { return inhaltSetzen(ersetzt, alt); },
                 [&](bool angehalten) { return angehalten ? dateiInhalt(ersetzt) == alt : neuGanz(ersetzt); }},
                {"ort", ort,
                 [&] {
                     return inhaltSetzen(ort, alt)
                            && (QFile::exists(zweit)
                                || ::link(QFile::encodeName(ort).constData(), QFile::encodeName(zweit).constData())
                                       == 0);
                 },
                 [&](bool angehalten) {
                     return stand(zweit) == stand(ort) && (angehalten ? dateiInhalt(ort) == alt : neuGanz(ort));
                 }},
                {"eigen", eigen,
                 [&] {
                     // Read where it lies, and again after a save that replaced it.
                     if (eigenVorher.da && stand(eigen) == eigenVorher)
                         return true;
                     QFile::remove(eigen);
                     if (!QFile::copy(datei, eigen))
                         return false;
                     textmodell::speicherbudgetSetzen(1);
                     fenster.oeffnen(eigen);
                     textmodell::speicherbudgetSetzen(budget);
                     eigenVorher = stand(eigen);
                     return true;
                 },
                 [&](bool angehalten) {
                     return angehalten ? stand(eigen) == eigenVorher
                                       : neuGanz(eigen) && stand(eigen).inode != eigenVorher.inode;
                 }},
                {"geraet", geraet, [] { return true; }, [](bool) { return true; }},
            };
            bool stimmt = true;
            for (const Zielart& art : arten)
                if (reihenarten.isEmpty() || reihenarten.contains(QLatin1String(art.name)))
                    stimmt = stoppreihe(fenster, hintergrund, art, ordner, stockung) && stimmt;
            QDir(ordner).removeRecursively();
            if (!stimmt)
                throw std::runtime_error("a stopped save left the disk other than it answered");
            vorwaermen(oeffnenBraucht);
            fenster.oeffnen(datei);
        }
        double stopOpen = 0;
        if (halt) {
            vorwaermen(oeffnenBraucht);
            stopOpen = haltAufHalbem(hintergrund, [&] {
                try {
                    fenster.oeffnen(datei);
                } catch (const textmodell::Angehalten&) {
                }
            });
            unveraendert("open");
        }
        schritt("textlaenge_gesamt", [&] { befehl("mentextlaenge_gesamt"); });
        schritt("vokalmenge_gesamt", [&] { befehl("menvokalmenge_gesamt"); });
        schritt("wortmenge_gesamt", [&] { befehl("menwortmenge_gesamt"); });
        schritt("erste_zeile", [&] {
            for (const char* name :
                 {"menTextlaenge1Zeile", "menerste5Zeichen", "men10Zeichen", "menVokalmenge", "menWortmenge"})
                befehl(name);
        });
        vorwaermen(speicher().size());
        schritt("grossbuchstaben", [&] {
            befehl("menGrossbuchstaben");
            liste->viewport()->repaint();
        });
        zwischenstand("speichern_gross", QStringLiteral(".gross"));
        const std::string grossErste(fenster.zeilenspeicher().TXT(1));
        double stopAscii = 0;
        if (halt) {
            vorwaermen(codesBrauchen());
            stopAscii = haltAufHalbem(hintergrund, [&] { befehl("menascii"); });
            if (fenster.zeilenspeicher().TXT(1) != grossErste)
                std::fprintf(stderr, "textfaden-bench: the stopped ascii changed the store\n");
        }
        vorwaermen(codesBrauchen());
        schritt("ascii", [&] {
            befehl("menascii");
            liste->viewport()->repaint();
        });
        const std::size_t codes = fenster.zeilenspeicher().zeilen().bytes().size();
        if (zwischen) { // for the anchor of the codes, should the save fail
            std::printf("codes_bytes %zu\n", codes);
            std::printf("index_bytes_per_line_codes %.4f\n", indexJeZeile());
        }
        QFile::remove(ziel);
        double stopSpeichern = 0;
        if (halt) {
            vorwaermen(speichernBraucht());
            stopSpeichern = haltAufHalbem(hintergrund, [&] {
                try {
                    fenster.speichern(ziel);
                } catch (const textmodell::Angehalten&) {
                }
            });
            if (QFile::exists(ziel))
                std::fprintf(stderr, "textfaden-bench: the stopped save left a file\n");
        }
        vorwaermen(speichernBraucht());
        schritt("speichern", [&] { fenster.speichern(ziel); });
        std::printf("rss_after_open_mib %ld\n", nachOeffnen);
        std::printf("rss_peak_mib %ld\n", vorwaermen.spitzeMib());
        std::printf("codes_bytes %zu\n", codes);
        std::printf("stall_max_ms %.3f\n", stockung.laengsteMs());
        if (halt) {
            std::printf("stop_open_ms %.3f\n", stopOpen);
            std::printf("stop_ascii_ms %.3f\n", stopAscii);
            std::printf("stop_speichern_ms %.3f\n", stopSpeichern);
        }
        std::printf("warm_s %.3f\n", vorwaermen.sekunden());
    } catch (const std::exception& e) {
        // The peak until the failure, for bench/gross.
        std::printf("rss_peak_mib %ld\n", vorwaermen.spitzeMib());
        std::fprintf(stderr, "textfaden-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
