// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/abbildung.h"

#include "textmodell/fehler.h"
#include "textmodell/parallel.h"
#include "textmodell/speicherbudget.h"
#include "textmodell/unterbrochen.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace textmodell {

namespace {

std::size_t seite() noexcept
{
    static const auto groesse = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return groesse;
}

std::size_t aufSeitenGerundet(std::size_t n) noexcept { return (n + seite() - 1) / seite() * seite(); }

// --- Pages that cannot be read -------------------------------------------------
//
// Each mapping made here, of a file the text was opened from or of a spill
// file, has a slot while it lives. A SIGBUS inside one (a page cut off by a
// file that shrank, or one the disk could not read) puts zero pages in place
// of its pages from the one touched to its end, and notes where they start;
// the access then reads a zero, and the check after the pass reports it.
// There are 64 slots; a text takes a few (its file or spill file, a flat
// index on disk, a conversion's result while it is made), so they cover
// many texts at once. A mapping made while all are taken has none: a page
// of it that cannot be read ends the program, as it would without the
// handler.
//
// loesen() swaps a range's pages for a spill file's (MAP_FIXED), and a
// handler that mapped zeros over the fresh pages would hide the bytes just
// copied with nothing left to report it. So the swap marks the slot
// (`getauscht`) and waits until no handler is inside the range (`drin`),
// and a handler counts itself in before it looks at the mark; both
// sequentially consistent, so of the two at least one sees the other's
// store. Either the handler sees the mark and leaves the range alone (the
// access is made again and finds the new pages, or the old ones once a
// failed swap has put them back and the mark is gone), or the swap sees the
// handler inside and waits until its zeros and its note are in place, which
// the check made after the wait finds. One case is left: a fault on the old
// pages whose handler starts only once the swap is over. The handler
// therefore maps zeros only when the same access faults twice with no swap
// of the range completed in between (`tausche` counts them): the first time
// it just lets the access be made again, which finds the new pages if they
// came meanwhile.

struct Bereich {
    std::atomic<std::uintptr_t> anfang{0};
    std::atomic<std::uintptr_t> ende{0};
    std::atomic<std::uintptr_t> verlorenAb{0}; // the first zero page, 0: none
    std::atomic<int> schutz{PROT_READ};        // of the zero pages
    std::atomic<bool> getauscht{false};
    std::atomic<int> drin{0};
    std::atomic<std::uint64_t> tausche{0};
    std::atomic<bool> belegt{false};
};

std::array<Bereich, 64> bereiche;
struct sigaction vorher {};
std::once_flag eingerichtet;

// The access this thread's handler let be made again last.
struct Wiederholt {
    std::uintptr_t adresse = 0;
    std::uint64_t tausche = 0;
    const Bereich* bereich = nullptr;
};
thread_local Wiederholt wiederholt;

// True when the handler has dealt with a SIGBUS at `adresse` inside `b`.
bool behandelt(Bereich& b, std::uintptr_t adresse, char* stelle) noexcept
{
    if (b.getauscht.load()) {
        // Its pages are being swapped: made again, the access finds them.
        wiederholt = {};
        return true;
    }
    const std::uint64_t tausche = b.tausche.load();
    if (wiederholt.adresse != adresse || wiederholt.tausche != tausche || wiederholt.bereich != &b) {
        wiederholt = {adresse, tausche, &b};
        return true;
    }
    wiederholt = {};
    const std::uintptr_t ende = b.ende.load();
    const std::uintptr_t ab = adresse / seite() * seite();
    char* const seitenanfang = stelle - (adresse - ab);
    void* neu = ::mmap(seitenanfang, ende - ab, b.schutz.load(), MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (neu == MAP_FAILED)
        return false;
    std::uintptr_t alt = b.verlorenAb.load();
    while ((alt == 0 || ab < alt) && !b.verlorenAb.compare_exchange_weak(alt, ab)) {
    }
    return true;
}

void beiSigbus(int signal, siginfo_t* info, void* kontext)
{
    const auto adresse = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const int fehler = errno;
    for (Bereich& b : bereiche) {
        if (adresse < b.anfang.load() || adresse >= b.ende.load())
            continue;
        b.drin.fetch_add(1);
        // Counted in, the slot is looked at again: it may have been given
        // up meanwhile.
        const bool erledigt = adresse >= b.anfang.load() && adresse < b.ende.load()
                              && behandelt(b, adresse, static_cast<char*>(info->si_addr));
        b.drin.fetch_sub(1);
        if (erledigt) {
            errno = fehler;
            return;
        }
    }
    errno = fehler;
    // Not ours: whoever caught it before, or the default, which ends the
    // program when the access is made again.
    if ((vorher.sa_flags & SA_SIGINFO) && vorher.sa_sigaction) {
        vorher.sa_sigaction(signal, info, kontext);
        return;
    }
    if (vorher.sa_handler != SIG_DFL && vorher.sa_handler != SIG_IGN && vorher.sa_handler) {
        vorher.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
}

// A slot for the `laenge` bytes mapped at `daten`, whose lost pages become
// zero pages of protection `schutz`; -1 when all are taken.
int bewachen(char* daten, std::size_t laenge, int schutz) noexcept
{
    std::call_once(eingerichtet, [] {
        struct sigaction neu {};
        neu.sa_sigaction = beiSigbus;
        neu.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&neu.sa_mask);
        ::sigaction(SIGBUS, &neu, &vorher);
    });
    for (std::size_t i = 0; i < bereiche.size(); ++i) {
        Bereich& b = bereiche[i];
        bool frei = false;
        if (!b.belegt.compare_exchange_strong(frei, true))
            continue;
        b.verlorenAb.store(0);
        b.schutz.store(schutz);
        b.getauscht.store(false);
        b.tausche.fetch_add(1);
        b.ende.store(reinterpret_cast<std::uintptr_t>(daten) + laenge);
        b.anfang.store(reinterpret_cast<std::uintptr_t>(daten));
        return static_cast<int>(i);
    }
    return -1;
}

void nichtMehrBewachen(int slot) noexcept
{
    if (slot < 0)
        return;
    Bereich& b = bereiche[static_cast<std::size_t>(slot)];
    b.anfang.store(0);
    b.ende.store(0);
    b.belegt.store(false);
}

// While it lives, the SIGBUS handler leaves the slot's range alone (see
// above): from when it is made, no handler is inside it.
class Tausch {
public:
    explicit Tausch(int slot) noexcept : b_(slot >= 0 ? &bereiche[static_cast<std::size_t>(slot)] : nullptr)
    {
        if (!b_)
            return;
        b_->getauscht.store(true);
        while (b_->drin.load() != 0)
            std::this_thread::yield();
    }
    ~Tausch()
    {
        if (b_)
            b_->getauscht.store(false);
    }
    Tausch(const Tausch&) = delete;
    Tausch& operator=(const Tausch&) = delete;

    // The pages were swapped: a fault on the old ones that comes late is
    // not taken for one on the new, which now guard a spill file.
    void getauscht(int schutz) noexcept
    {
        if (!b_)
            return;
        b_->schutz.store(schutz);
        b_->tausche.fetch_add(1);
    }
    // What a failure left in the range reads as zeros from `ab` on.
    void verloren(std::uintptr_t ab) noexcept
    {
        if (b_)
            b_->verlorenAb.store(ab);
    }

private:
    Bereich* b_;
};

// --- Spill files ---------------------------------------------------------------

bool istOrdner(const std::string& pfad)
{
    struct stat st {};
    return ::stat(pfad.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where spill files go: the user's cache folder, which outlives no reboot
// the program needs but lies on a disk, not in memory as /tmp may. Where it
// cannot be made or looked at, /var/tmp, also on a disk: a spill file has
// no name and goes with its text, so any folder that takes it serves, and
// one that takes none fails the file's own making, which is reported.
std::string spillOrdner()
{
    // Nothing in the program changes its environment, so reading it from a
    // worker thread is safe.
    std::string basis;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') // NOLINT(concurrency-mt-unsafe)
        basis = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/') // NOLINT(concurrency-mt-unsafe)
        basis = std::string(home) + "/.cache";
    if (!basis.empty()) {
        ::mkdir(basis.c_str(), 0700);
        std::string ordner = basis + "/textfaden";
        ::mkdir(ordner.c_str(), 0700);
        if (istOrdner(ordner))
            return ordner;
    }
    return "/var/tmp";
}

// A file with no name in `ordner`, open for reading and writing; -1 when
// none can be made.
int namenloseDatei(const std::string& ordner)
{
#ifdef O_TMPFILE
    const int fd = nichtUnterbrochen([&] { return ::open(ordner.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT))
        return fd;
#endif
    // A file system without nameless files: a named one, its name removed
    // at once. A try broken off leaves its letters in the pattern: each
    // starts from the pattern again.
    std::string muster;
    const int named = nichtUnterbrochen([&] {
        muster = ordner + "/textfaden-XXXXXX";
        return ::mkostemp(muster.data(), O_CLOEXEC);
    });
    if (named >= 0)
        ::unlink(muster.c_str());
    return named;
}

// How far behind what it writes a spill file lets go of its pages, and a
// pass what it has read: far enough that the threads working beside each
// other have long finished there, near enough that the page cache holds
// little of it. It does so BLOCK bytes at a time, which keeps the calls few
// and the writes large.
constexpr std::size_t NACHLAUF = std::size_t{128} << 20;
constexpr std::size_t BLOCK = std::size_t{8} << 20;
// How far around the page it faults on the system may map more pages of a
// file that it holds already ("fault-around"): 64 KiB unless set, at most
// one page table's worth. Measured on a 4 GiB text, a pass that unmapped
// only its own pages left 190 MiB of its neighbours' mapped.
constexpr std::size_t UMGEBUNG = std::size_t{2} << 20;

// True when a mapping of `groesse` bytes is more than the system can still
// give (twice the budget, which is half of it): its pages then leave the
// page cache once a pass is done with them, since they could not all stay
// there anyway, and gigabytes passing through would push out the code the
// program runs on. A smaller one stays in the cache for the next pass.
bool durchreichen(std::size_t groesse) noexcept
{
    const std::uint64_t budget = speicherbudget();
    return groesse / 2 > budget;
}

std::int64_t zeitVon(const struct stat& st) noexcept
{
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// A spill file is written by the command that makes it: whatever keeps it
// from being made or reserved (no room, a quota, a folder it may not write
// into, a disk that fails, no descriptor left) is a write that failed. Only
// a mapping the system has no memory for is a lack of memory.
[[noreturn]] void spillFehler(int fehler)
{
    if (fehler == ENOMEM)
        throw std::bad_alloc();
    throw Fehler(SCHREIBFEHLER);
}

} // namespace

std::unique_ptr<Abbildung> Abbildung::auslagern(std::size_t groesse)
{
    std::string ordner = spillOrdner();
    const int fd = namenloseDatei(ordner);
    if (fd < 0)
        throw Fehler(SCHREIBFEHLER);
    std::unique_ptr<Abbildung> a(new Abbildung);
    a->griff_ = fd;
    a->ordner_ = std::move(ordner);
    a->groesse_ = groesse;
    a->durchreichen_ = durchreichen(groesse);
    if (groesse == 0)
        return a;
    // All of it now: a disk without room says so before anything is written.
    if (reserviert(fd, static_cast<off_t>(groesse)) != 0)
        throw Fehler(SCHREIBFEHLER);
    a->abgebildet_ = aufSeitenGerundet(groesse);
    void* p = ::mmap(nullptr, a->abgebildet_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        a->abgebildet_ = 0;
        spillFehler(errno);
    }
    a->daten_ = static_cast<char*>(p);
    a->waechter_ = bewachen(a->daten_, a->abgebildet_, PROT_READ | PROT_WRITE);
    return a;
}

std::unique_ptr<Abbildung> Abbildung::abbilden(const Dateiquelle& quelle, std::size_t groesse)
{
    std::unique_ptr<Abbildung> a(new Abbildung);
    a->name_ = quelle.name;
    a->griff_ = ::fcntl(static_cast<int>(quelle.griff), F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (a->griff_ < 0 || ::fstat(static_cast<int>(a->griff_), &st) != 0)
        throw Lesefehler(unlesbar(a->name_));
    a->dateigroesse_ = static_cast<std::uint64_t>(st.st_size);
    a->zeit_ = zeitVon(st);
    a->geraet_ = static_cast<std::uint64_t>(st.st_dev);
    a->knoten_ = static_cast<std::uint64_t>(st.st_ino);
    // The file may have shrunk since the caller looked.
    a->groesse_ = static_cast<std::size_t>(std::min<std::uint64_t>(groesse, a->dateigroesse_));
    a->durchreichen_ = durchreichen(a->groesse_);
    if (a->groesse_ == 0)
        return a;
    a->abgebildet_ = aufSeitenGerundet(a->groesse_);
    void* p = ::mmap(nullptr, a->abgebildet_, PROT_READ, MAP_SHARED, static_cast<int>(a->griff_), 0);
    if (p == MAP_FAILED) {
        a->abgebildet_ = 0;
        if (errno == ENOMEM)
            throw std::bad_alloc();
        throw Lesefehler(unlesbar(a->name_));
    }
    a->daten_ = static_cast<char*>(p);
    a->waechter_ = bewachen(a->daten_, a->abgebildet_, PROT_READ);
    ::madvise(p, a->abgebildet_, MADV_SEQUENTIAL);
    return a;
}

Abbildung::~Abbildung()
{
    nichtMehrBewachen(waechter_);
    const auto schliessen = [daten = daten_, laenge = abgebildet_, fd = static_cast<int>(griff_)] {
        if (daten)
            ::munmap(daten, laenge);
        if (fd >= 0)
            ::close(fd);
    };
    // A big spill file's last close gives its blocks back to the file
    // system, which takes a tenth of a second and more a GiB: aside, so
    // that a stop or a new text does not wait for it.
    if (name_.empty() && groesse_ >= (std::size_t{64} << 20))
        parallel::nebenbei(schliessen);
    else
        schliessen();
}

void Abbildung::freigeben(std::size_t ab, std::size_t laenge) const noexcept
{
    if (laenge == 0 || ab >= groesse_)
        return;
    // Unmapped: every page the range touches, and those around it that a
    // fault in it may have mapped as well. A shared mapping of a file loses
    // nothing by it, and a thread still reading there takes the page back
    // with one fault. Left mapped, what lies at the ends of every piece of
    // a pass would add up to hundreds of MiB.
    const std::size_t anfang = ab / UMGEBUNG * UMGEBUNG;
    const std::size_t ende =
        std::min((std::min(ab + laenge, groesse_) + UMGEBUNG - 1) / UMGEBUNG * UMGEBUNG, abgebildet_);
    ::madvise(daten_ + anfang, ende - anfang, MADV_DONTNEED);
    // Unmapped, the pages still fill the page cache, and gigabytes read so
    // would push out what the program runs on. Only whole pages inside the
    // range leave it: a neighbour still reading a shared one finds it there
    // rather than on the disk. Pages still mapped elsewhere, or not yet on
    // the disk, stay.
    if (!durchreichen_)
        return;
    const int fd = static_cast<int>(griff_);
    const std::size_t schluss = std::min(ab + laenge, groesse_);
    const std::size_t innen = aufSeitenGerundet(ab);
    const std::size_t bis = schluss / seite() * seite();
    if (bis > innen)
        ::posix_fadvise(fd, static_cast<off_t>(innen), static_cast<off_t>(bis - innen), POSIX_FADV_DONTNEED);
    // What the ranges of a pass leave between them, the pages and the large
    // folios their bounds cut, goes a whole block at a time once the pass is
    // NACHLAUF past it. Left there, one page in a few MiB, they would cut
    // the next pass's reading into short reads between them: half as fast,
    // measured on a 4 GiB text.
    for (std::size_t grenze = (ab / BLOCK + 1) * BLOCK; grenze <= schluss; grenze += BLOCK)
        if (grenze >= NACHLAUF + BLOCK)
            ::posix_fadvise(fd, static_cast<off_t>(grenze - NACHLAUF - BLOCK), static_cast<off_t>(BLOCK),
                            POSIX_FADV_DONTNEED);
    // The ranges of a pass cover the file once. The one that completes them
    // is the last to end, whichever place it has: then what is left near
    // the end, which no block behind takes, goes too. A pass that was
    // stopped shifts when that happens, and leaves a few pages at worst.
    const std::uint64_t n = schluss - ab;
    const std::uint64_t vorher = freigegeben_.fetch_add(n, std::memory_order_relaxed);
    if (vorher / groesse_ != (vorher + n) / groesse_) {
        const std::size_t rest = groesse_ > NACHLAUF + BLOCK ? (groesse_ - NACHLAUF - BLOCK) / BLOCK * BLOCK : 0;
        ::posix_fadvise(fd, static_cast<off_t>(rest), 0, POSIX_FADV_DONTNEED);
    }
}

void Abbildung::holen(std::size_t ab, std::size_t laenge, bool zumSchreiben) const noexcept
{
#if defined(MADV_POPULATE_READ) && defined(MADV_POPULATE_WRITE)
    const std::size_t anfang = std::min(ab, groesse_) / seite() * seite();
    const std::size_t ende = std::min(ab + laenge, groesse_);
    // A kernel without the advice: the pass takes its faults one by one.
    if (ende > anfang)
        ::madvise(daten_ + anfang, ende - anfang,
                  zumSchreiben && name_.empty() ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
#else
    (void)ab;
    (void)laenge;
    (void)zumSchreiben;
#endif
}

void Abbildung::lesen(std::size_t ab, char* ziel, std::size_t laenge) const
{
    while (laenge > 0) {
        const ssize_t n = ::pread(static_cast<int>(griff_), ziel, laenge, static_cast<off_t>(ab));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Lesefehler(unlesbar(ort()));
        // Ends early: a file that shrank meanwhile, or a spill file that
        // lost bytes it had reserved.
        if (n == 0) {
            if (!name_.empty())
                throw Fehler(geaendert(name_));
            throw Lesefehler(unlesbar(ort()));
        }
        const auto gelesen = static_cast<std::size_t>(n);
        ab += gelesen;
        ziel += gelesen;
        laenge -= gelesen;
    }
}

void Abbildung::schreiben(std::size_t ab, const char* daten, std::size_t laenge) const
{
    const std::size_t anfang = ab;
    const std::size_t gesamt = laenge;
    while (laenge > 0) {
        const ssize_t n = ::pwrite(static_cast<int>(griff_), daten, laenge, static_cast<off_t>(ab));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 would only repeat itself: the file system has no more room.
        if (n <= 0)
            throw Fehler(SCHREIBFEHLER);
        const auto geschrieben = static_cast<std::size_t>(n);
        ab += geschrieben;
        daten += geschrieben;
        laenge -= geschrieben;
    }
    if (gesamt == 0)
        return;
    // To the disk now rather than when the system would, so that dirty
    // pages never pile up in the page cache, and, for a file bigger than
    // the memory left, what lies NACHLAUF behind out of it once it is
    // there. In blocks: each block is started, and the one NACHLAUF behind
    // let go, by the one write that ends past the block's end, so that
    // every block is handled once however the threads share the file. The
    // threads write their pieces in order: what lies so far behind was
    // written long ago. A page not yet on the disk (a slow thread's) stays;
    // nothing written is ever lost, only read again when touched.
    // A write to the disk that failed is reported by the call that waits
    // for it and by no later one: its pages must not go then, since read
    // again they would be what the disk held before.
    const int fd = static_cast<int>(griff_);
    const std::size_t ende = anfang + gesamt;
    for (std::size_t grenze = (anfang / BLOCK + 1) * BLOCK; grenze <= ende; grenze += BLOCK) {
        if (::sync_file_range(fd, static_cast<off_t>(grenze - BLOCK), static_cast<off_t>(BLOCK), SYNC_FILE_RANGE_WRITE)
            != 0)
            throw Fehler(SCHREIBFEHLER);
        if (!durchreichen_ || grenze < NACHLAUF + BLOCK)
            continue;
        const auto hinten = static_cast<off_t>(grenze - NACHLAUF - BLOCK);
        if (::sync_file_range(fd, hinten, static_cast<off_t>(BLOCK),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
            != 0)
            throw Fehler(SCHREIBFEHLER);
        ::posix_fadvise(fd, hinten, static_cast<off_t>(BLOCK), POSIX_FADV_DONTNEED);
    }
}

namespace {

// Where the handler put zero pages into the mapping at `daten` of slot
// `slot`, or KEINER_VERLOREN.
std::size_t nullenAb(int slot, const char* daten) noexcept
{
    if (slot < 0)
        return Abbildung::KEINER_VERLOREN;
    const std::uintptr_t ab = bereiche[static_cast<std::size_t>(slot)].verlorenAb.load(std::memory_order_acquire);
    return ab == 0 ? Abbildung::KEINER_VERLOREN
                   : static_cast<std::size_t>(ab - reinterpret_cast<std::uintptr_t>(daten));
}

} // namespace

std::size_t Abbildung::verlorenAb() const noexcept
{
    std::size_t ab = nullenAb(waechter_, daten_);
    // A file cut short inside a page: the rest of that page reads as zeros
    // before any page is lost.
    struct stat st {};
    if (!name_.empty() && ::fstat(static_cast<int>(griff_), &st) == 0
        && static_cast<std::uint64_t>(st.st_size) < groesse_)
        ab = std::min(ab, static_cast<std::size_t>(st.st_size));
    return ab;
}

Abbildung::Befund Abbildung::befund() const noexcept
{
    const bool verloren = nullenAb(waechter_, daten_) != KEINER_VERLOREN;
    if (name_.empty())
        return verloren ? Befund::Unlesbar : Befund::Unveraendert;
    struct stat st {};
    if (::fstat(static_cast<int>(griff_), &st) != 0)
        return Befund::Unlesbar;
    const auto groesse = static_cast<std::uint64_t>(st.st_size);
    // Shorter than the text: cut (copytruncate), whatever was written since.
    if (groesse < groesse_)
        return Befund::Geaendert;
    if (verloren)
        // A page lost while the file still holds every byte mapped, and
        // nobody wrote it since: the disk could not read it. Else it was
        // cut off, and the file perhaps written again after.
        return zeitVon(st) == zeit_ ? Befund::Unlesbar : Befund::Geaendert;
    return groesse == dateigroesse_ && zeitVon(st) == zeit_ ? Befund::Unveraendert : Befund::Vielleicht;
}

bool Abbildung::zeigt(std::uint64_t geraet, std::uint64_t knoten) const noexcept
{
    return !name_.empty() && geraet == geraet_ && knoten == knoten_;
}

bool Abbildung::loesen(Fortschritt* fortschritt, const Kopiert& kopiert)
{
    if (name_.empty())
        return true;
    pruefen();
    const std::unique_ptr<Abbildung> spill = auslagern(groesse_);
    if (groesse_) {
        // Piece by piece, each dropped once copied, so that memory does not
        // grow with the text; small ones, since each page copied into the
        // spill file costs a fault, and a stop waits for the piece.
        constexpr std::size_t STUECK = std::size_t{4} << 20;
        for (std::size_t ab = 0; ab < groesse_; ab += STUECK) {
            const std::size_t n = std::min(STUECK, groesse_ - ab);
            std::memcpy(spill->daten_ + ab, daten_ + ab, n);
            if (kopiert)
                kopiert(ab, spill->daten_ + ab, n);
            freigeben(ab, n);
            spill->freigeben(ab, n);
            weiterOderAnhalten(fortschritt, ab + n, groesse_);
        }
        // From here on no SIGBUS handler maps zeros over the range: what
        // the check finds now is what the swap moves.
        Tausch tausch(waechter_);
        pruefen();
        spill->pruefen();
        // The spill file's pages over the file's, at the same address: the
        // system swaps them in one step, and a reader on another thread sees
        // the same bytes before and after.
        void* p = ::mmap(daten_, abgebildet_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                         static_cast<int>(spill->griff_), 0);
        if (p == MAP_FAILED) {
            const int fehler = errno;
            // A refused MAP_FIXED may have unmapped the range already: the
            // file goes back where it was, as it was, so that the failure
            // changes nothing. Should even that fail, zeros fill the range
            // rather than a hole, and every check reports it.
            if (::mmap(daten_, abgebildet_, PROT_READ, MAP_SHARED | MAP_FIXED, static_cast<int>(griff_), 0)
                    == MAP_FAILED
                && ::mmap(daten_, abgebildet_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
                tausch.verloren(reinterpret_cast<std::uintptr_t>(daten_));
            spillFehler(fehler);
        }
        tausch.getauscht(PROT_READ | PROT_WRITE);
        nichtMehrBewachen(spill->waechter_);
        spill->waechter_ = -1;
        ::munmap(spill->daten_, spill->abgebildet_);
        spill->daten_ = nullptr;
    }
    ::close(static_cast<int>(griff_));
    griff_ = spill->griff_;
    spill->griff_ = -1;
    name_.clear();
    ordner_ = spill->ordner_;
    return true;
}

} // namespace textmodell
