// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/speicherblock.h"

#include "textmodell/fehler.h"
#include "textmodell/speicherbudget.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#define TEXTFADEN_GROSSE_SEITEN 1
#endif

namespace textmodell {

namespace {

constexpr std::size_t GROSSE_SEITE = std::size_t{2} << 20;

// What the blocks in memory hold now, in bytes.
std::atomic<std::uint64_t> imSpeicher{0};

#if TEXTFADEN_GROSSE_SEITEN
// An anonymous mapping starting on a 2 MiB boundary, advised for huge pages.
// Returns nullptr when the system refuses it.
char* grosseSeitenAbbilden(std::size_t groesse)
{
    const std::size_t mitRand = groesse + GROSSE_SEITE;
    void* roh = mmap(nullptr, mitRand, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (roh == MAP_FAILED)
        return nullptr;
    auto* anfang = static_cast<char*>(roh);
    const auto adresse = reinterpret_cast<std::uintptr_t>(anfang);
    const std::size_t vorlauf = (GROSSE_SEITE - adresse % GROSSE_SEITE) % GROSSE_SEITE;
    if (vorlauf)
        munmap(anfang, vorlauf);
    const std::size_t nachlauf = GROSSE_SEITE - vorlauf;
    if (nachlauf)
        munmap(anfang + vorlauf + groesse, nachlauf);
    madvise(anfang + vorlauf, groesse, MADV_HUGEPAGE);
    return anfang + vorlauf;
}
#endif

} // namespace

bool passtInsBudget(std::uint64_t bytes) noexcept
{
    const std::uint64_t budget = speicherbudget();
    const std::uint64_t belegt = imSpeicher.load(std::memory_order_relaxed);
    return bytes <= budget && belegt <= budget - bytes;
}

Speicherblock::Speicherblock(std::size_t groesse)
{
    if (groesse == 0)
        return;
    if (!passtInsBudget(groesse)) {
        *this = Speicherblock(groesse, AufPlatte{});
        return;
    }
#if TEXTFADEN_GROSSE_SEITEN
    if (groesse >= GROSSE_SEITE) {
        const std::size_t gerundet = (groesse + GROSSE_SEITE - 1) / GROSSE_SEITE * GROSSE_SEITE;
        if (gerundet < groesse || gerundet > verfuegbarerSpeicher())
            throw std::bad_alloc();
        if (char* p = grosseSeitenAbbilden(gerundet)) {
            daten_ = p;
            groesse_ = groesse;
            reserviert_ = gerundet;
            abgebildet_ = true;
            imSpeicher += reserviert_;
            return;
        }
        throw std::bad_alloc();
    }
#else
    if (groesse >= GROSSE_SEITE && groesse > verfuegbarerSpeicher())
        throw std::bad_alloc();
#endif
    daten_ = static_cast<char*>(std::malloc(groesse));
    if (!daten_)
        throw std::bad_alloc();
    groesse_ = groesse;
    reserviert_ = groesse;
    imSpeicher += reserviert_;
}

Speicherblock::Speicherblock(std::size_t groesse, AufPlatte)
{
    if (groesse == 0)
        return;
    abbildung_ = Abbildung::auslagern(groesse);
    daten_ = abbildung_->daten();
    groesse_ = groesse;
}

Speicherblock Speicherblock::ausDatei(const Dateiquelle& quelle, std::size_t groesse)
{
    Speicherblock b;
    b.abbildung_ = Abbildung::abbilden(quelle, groesse);
    b.daten_ = b.abbildung_->daten();
    b.groesse_ = b.abbildung_->groesse();
    return b;
}

void Speicherblock::pruefen() const
{
    if (abbildung_)
        abbildung_->pruefen();
}

void Speicherblock::seitenHolen(std::size_t ab, std::size_t laenge) const noexcept
{
#if TEXTFADEN_GROSSE_SEITEN && defined(MADV_POPULATE_WRITE)
    // Only a mapping of our own starts on a page; the heap is touched anyway,
    // and a block on disk gets its pages as it is written.
    if (!abgebildet_ || ab >= groesse_)
        return;
    constexpr std::size_t SEITE = 4096;
    const std::size_t anfang = ab / SEITE * SEITE;
    const std::size_t ende = std::min(groesse_, ab + laenge);
    // Writes nothing: pages that are there already stay as they are. An old
    // kernel refuses the advice, and then the writer gets the pages itself.
    madvise(daten_ + anfang, ende - anfang, MADV_POPULATE_WRITE);
#else
    (void)ab;
    (void)laenge;
#endif
}

Speicherblock::~Speicherblock()
{
    if (!daten_ || abbildung_)
        return; // a block on disk goes with its mapping
    imSpeicher -= reserviert_;
#if TEXTFADEN_GROSSE_SEITEN
    if (abgebildet_) {
        munmap(daten_, reserviert_);
        return;
    }
#endif
    std::free(daten_);
}

} // namespace textmodell
