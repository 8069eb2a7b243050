// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/abbildung.h"

#include "textmodell/fehler.h"
#include "textmodell/parallel.h"
#include "textmodell/speicherbudget.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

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

// --- Pages lost to a file that shrank ----------------------------------------
//
// Each mapping of a file that others may cut short has a slot here while it
// lives. A SIGBUS inside one puts zero pages in place of its lost pages, from
// the one touched to its end, and marks it; the access then reads a zero.

struct Bereich {
    std::atomic<std::uintptr_t> anfang{0};
    std::atomic<std::uintptr_t> ende{0};
    std::atomic<bool> verloren{false};
    std::atomic<bool> belegt{false};
};

std::array<Bereich, 64> bereiche;
struct sigaction vorher {};
std::once_flag eingerichtet;

void beiSigbus(int signal, siginfo_t* info, void* kontext)
{
    const auto adresse = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Bereich& b : bereiche) {
        const std::uintptr_t anfang = b.anfang.load(std::memory_order_acquire);
        const std::uintptr_t ende = b.ende.load(std::memory_order_acquire);
        if (anfang == 0 || adresse < anfang || adresse >= ende)
            continue;
        const std::uintptr_t ab = adresse / seite() * seite();
        char* const seitenanfang = static_cast<char*>(info->si_addr) - (adresse - ab);
        const int fehler = errno;
        void* neu = ::mmap(seitenanfang, ende - ab, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        errno = fehler;
        if (neu != MAP_FAILED) {
            b.verloren.store(true, std::memory_order_release);
            return;
        }
    }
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

int bewachen(char* daten, std::size_t laenge) noexcept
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
        b.verloren.store(false);
        b.ende.store(reinterpret_cast<std::uintptr_t>(daten) + laenge, std::memory_order_release);
        b.anfang.store(reinterpret_cast<std::uintptr_t>(daten), std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1; // more texts than slots: such a text is not guarded
}

void nichtMehrBewachen(int slot) noexcept
{
    if (slot < 0)
        return;
    Bereich& b = bereiche[static_cast<std::size_t>(slot)];
    b.anfang.store(0, std::memory_order_release);
    b.ende.store(0, std::memory_order_release);
    b.belegt.store(false, std::memory_order_release);
}

bool verloren(int slot) noexcept
{
    return slot >= 0 && bereiche[static_cast<std::size_t>(slot)].verloren.load(std::memory_order_acquire);
}

// --- Spill files ---------------------------------------------------------------

bool istOrdner(const std::string& pfad)
{
    struct stat st {};
    return ::stat(pfad.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where spill files go: the user's cache folder, which outlives no reboot
// the program needs but lies on a disk, not in memory as /tmp may.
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
    const int fd = ::open(ordner.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT))
        return fd;
#endif
    // A file system without nameless files: a named one, its name removed
    // at once.
    std::string muster = ordner + "/textfaden-XXXXXX";
    const int named = ::mkostemp(muster.data(), O_CLOEXEC);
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

} // namespace

std::unique_ptr<Abbildung> Abbildung::auslagern(std::size_t groesse)
{
    const int fd = namenloseDatei(spillOrdner());
    if (fd < 0)
        throw Fehler(SCHREIBFEHLER);
    std::unique_ptr<Abbildung> a(new Abbildung);
    a->griff_ = fd;
    a->groesse_ = groesse;
    a->durchreichen_ = durchreichen(groesse);
    if (groesse == 0)
        return a;
    // All of it now: a disk without room says so before anything is written.
    if (::posix_fallocate(fd, 0, static_cast<off_t>(groesse)) != 0)
        throw Fehler(SCHREIBFEHLER);
    a->abgebildet_ = aufSeitenGerundet(groesse);
    void* p = ::mmap(nullptr, a->abgebildet_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        a->abgebildet_ = 0;
        throw std::bad_alloc();
    }
    a->daten_ = static_cast<char*>(p);
    return a;
}

std::unique_ptr<Abbildung> Abbildung::abbilden(const Dateiquelle& quelle, std::size_t groesse)
{
    std::unique_ptr<Abbildung> a(new Abbildung);
    a->name_ = quelle.name;
    a->griff_ = ::fcntl(static_cast<int>(quelle.griff), F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (a->griff_ < 0 || ::fstat(static_cast<int>(a->griff_), &st) != 0)
        throw std::bad_alloc();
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
        throw std::bad_alloc();
    }
    a->daten_ = static_cast<char*>(p);
    a->waechter_ = bewachen(a->daten_, a->abgebildet_);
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

void Abbildung::lesen(std::size_t ab, char* ziel, std::size_t laenge) const noexcept
{
    while (laenge > 0) {
        const ssize_t n = ::pread(static_cast<int>(griff_), ziel, laenge, static_cast<off_t>(ab));
        if (n < 0 && errno == EINTR)
            continue;
        // A file that shrank meanwhile: zeros, as its lost pages read, and
        // unveraendert() says so.
        if (n <= 0) {
            std::memset(ziel, 0, laenge);
            return;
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
    const int fd = static_cast<int>(griff_);
    const std::size_t ende = anfang + gesamt;
    for (std::size_t grenze = (anfang / BLOCK + 1) * BLOCK; grenze <= ende; grenze += BLOCK) {
        ::sync_file_range(fd, static_cast<off_t>(grenze - BLOCK), static_cast<off_t>(BLOCK), SYNC_FILE_RANGE_WRITE);
        if (!durchreichen_ || grenze < NACHLAUF + BLOCK)
            continue;
        const auto hinten = static_cast<off_t>(grenze - NACHLAUF - BLOCK);
        ::sync_file_range(fd, hinten, static_cast<off_t>(BLOCK),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(fd, hinten, static_cast<off_t>(BLOCK), POSIX_FADV_DONTNEED);
    }
}

bool Abbildung::unveraendert() const noexcept
{
    if (name_.empty())
        return true;
    if (verloren(waechter_))
        return false;
    struct stat st {};
    if (::fstat(static_cast<int>(griff_), &st) != 0)
        return false;
    return static_cast<std::uint64_t>(st.st_size) == dateigroesse_ && zeitVon(st) == zeit_;
}

bool Abbildung::zeigt(std::uint64_t geraet, std::uint64_t knoten) const noexcept
{
    return !name_.empty() && geraet == geraet_ && knoten == knoten_;
}

bool Abbildung::loesen(Fortschritt* fortschritt)
{
    if (name_.empty())
        return true;
    const std::unique_ptr<Abbildung> spill = auslagern(groesse_);
    if (groesse_) {
        // Piece by piece, each dropped once copied, so that memory does not
        // grow with the text; small ones, since each page copied into the
        // spill file costs a fault, and a stop waits for the piece.
        constexpr std::size_t STUECK = std::size_t{4} << 20;
        for (std::size_t ab = 0; ab < groesse_; ab += STUECK) {
            const std::size_t n = std::min(STUECK, groesse_ - ab);
            std::memcpy(spill->daten_ + ab, daten_ + ab, n);
            freigeben(ab, n);
            spill->freigeben(ab, n);
            weiterOderAnhalten(fortschritt, ab + n, groesse_);
        }
        // The spill file's pages over the file's, at the same address: the
        // system swaps them in one step, and a reader on another thread sees
        // the same bytes before and after.
        void* p = ::mmap(daten_, abgebildet_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                         static_cast<int>(spill->griff_), 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        ::munmap(spill->daten_, spill->abgebildet_);
        spill->daten_ = nullptr;
    }
    nichtMehrBewachen(waechter_);
    waechter_ = -1;
    ::close(static_cast<int>(griff_));
    griff_ = spill->griff_;
    spill->griff_ = -1;
    name_.clear();
    return true;
}

} // namespace textmodell
