// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/speicherbudget.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace textmodell {

namespace {

constexpr std::uint64_t UNBEGRENZT = std::numeric_limits<std::uint64_t>::max();
// cgroup v1 writes "no limit" as the largest multiple of a page below 2^63;
// no machine has a quarter of that.
constexpr std::uint64_t KEINE_GRENZE_AB = std::uint64_t{1} << 61;
// What the system is taken to give when it says, but what it says cannot be
// read: little, so that texts go to disk rather than into memory that may
// not be there.
constexpr std::uint64_t UNBEKANNT = std::uint64_t{256} << 20;

// A file of the system's that is there but cannot be read.
struct Unlesbar {};

// `pfad` open for reading, or not open when there is no such file (a
// cgroup without a limit of its kind, a tree without /proc).
std::ifstream oeffnen(const std::string& pfad)
{
    for (;;) {
        errno = 0;
        std::ifstream f(pfad);
        if (f.is_open() || errno == ENOENT || errno == ENOTDIR)
            return f;
        if (errno != EINTR)
            throw Unlesbar{};
    }
}

// After the reading of `f`: a read that failed is no end of the file.
void gelesen(const std::ifstream& f)
{
    if (f.bad())
        throw Unlesbar{};
}

std::atomic<std::uint64_t> gesetztesBudget{0};

// The system's half, read again only once it is older than this. A text
// asks for every block it makes, small ones by the thousand, and the eleven
// files of one reading cost far more than a small block; what others take
// in a tenth of a second comes out of the half the budget leaves them.
constexpr std::chrono::steady_clock::duration AUFFRISCHEN = std::chrono::milliseconds(100);
std::atomic<std::uint64_t> gelesenesBudget{0};
// When it was read, in steady_clock ticks; 0 for not yet.
std::atomic<std::chrono::steady_clock::rep> gelesenUm{0};

// A whole decimal number, alone on the first line of a file; nothing for
// "max" or a file that is not there.
std::optional<std::uint64_t> zahlIn(const std::string& pfad)
{
    std::ifstream f = oeffnen(pfad);
    std::string wort;
    f >> wort;
    gelesen(f);
    if (!f)
        return std::nullopt;
    std::uint64_t wert = 0;
    const auto [ende, fehler] = std::from_chars(wort.data(), wort.data() + wort.size(), wert);
    if (fehler != std::errc() || ende != wort.data() + wort.size())
        return std::nullopt;
    return wert;
}

// The number after `name` in a file of "name number" lines.
std::optional<std::uint64_t> eintragIn(const std::string& pfad, const std::string& name)
{
    std::ifstream f = oeffnen(pfad);
    std::string schluessel;
    std::uint64_t wert = 0;
    while (f >> schluessel >> wert)
        if (schluessel == name)
            return wert;
    gelesen(f);
    return std::nullopt;
}

std::uint64_t memAvailable(const std::string& wurzel)
{
    std::ifstream f = oeffnen(wurzel + "/proc/meminfo");
    std::string zeile;
    while (std::getline(f, zeile)) {
        std::istringstream s(zeile);
        std::string name, einheit;
        std::uint64_t wert = 0;
        if (s >> name >> wert >> einheit && name == "MemAvailable:" && einheit == "kB")
            return wert <= UNBEGRENZT / 1024 ? wert * 1024 : UNBEGRENZT;
    }
    gelesen(f);
    return UNBEGRENZT;
}

// A cgroup hierarchy the system has mounted, as /proc/self/mountinfo names
// it: the cgroup its root is, and where it is mounted.
struct Hierarchie {
    std::string innen;
    std::string ort;
    bool v2;
};

bool hatOption(const std::string& optionen, const std::string& name)
{
    std::istringstream s(optionen);
    std::string option;
    while (std::getline(s, option, ','))
        if (option == name)
            return true;
    return false;
}

std::vector<Hierarchie> speicherhierarchien(const std::string& wurzel)
{
    std::vector<Hierarchie> hierarchien;
    std::ifstream f = oeffnen(wurzel + "/proc/self/mountinfo");
    std::string zeile;
    while (std::getline(f, zeile)) {
        // "id parent major:minor root mount-point options ... - type source super-options"
        std::istringstream vorn(zeile);
        std::string id, eltern, geraet, innen, ort;
        const auto trenner = zeile.find(" - ");
        if (!(vorn >> id >> eltern >> geraet >> innen >> ort) || trenner == std::string::npos)
            continue;
        std::istringstream hinten(zeile.substr(trenner + 3));
        std::string typ, quelle, optionen;
        hinten >> typ >> quelle >> optionen;
        if (typ == "cgroup2")
            hierarchien.push_back({innen, ort, true});
        else if (typ == "cgroup" && hatOption(optionen, "memory"))
            hierarchien.push_back({innen, ort, false});
    }
    gelesen(f);
    return hierarchien;
}

// The process's cgroup in the unified hierarchy (v2) and in the one with
// the memory controller (v1), from /proc/self/cgroup.
struct Gruppen {
    std::optional<std::string> v2, v1;
};

Gruppen gruppen(const std::string& wurzel)
{
    Gruppen g;
    std::ifstream f = oeffnen(wurzel + "/proc/self/cgroup");
    std::string zeile;
    while (std::getline(f, zeile)) {
        // "hierarchy-id:controllers:path"
        const auto a = zeile.find(':');
        const auto b = a == std::string::npos ? a : zeile.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string steuerungen = zeile.substr(a + 1, b - a - 1);
        if (zeile.compare(0, a, "0") == 0 && steuerungen.empty())
            g.v2 = zeile.substr(b + 1);
        else if (hatOption(steuerungen, "memory"))
            g.v1 = zeile.substr(b + 1);
    }
    gelesen(f);
    return g;
}

// The room below the limits of cgroup `pfad` and of every cgroup above it
// in hierarchy h, the least of them: the limit less what is used, where
// file pages not used lately count as free (the kernel takes them back
// before it fails anybody).
std::uint64_t raumInHierarchie(const std::string& wurzel, const Hierarchie& h, const std::string& pfad)
{
    // Below the hierarchy's root, the path from there on; a cgroup outside
    // it (as in a cgroup namespace) is the mount's root.
    std::string rest;
    if (h.innen == "/")
        rest = pfad;
    else if (pfad.compare(0, h.innen.size(), h.innen) == 0
             && (pfad.size() == h.innen.size() || pfad[h.innen.size()] == '/'))
        rest = pfad.substr(h.innen.size());
    if (rest == "/")
        rest.clear();
    const char* const grenzeDatei = h.v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* const belegtDatei = h.v2 ? "/memory.current" : "/memory.usage_in_bytes";
    const char* const inaktiv = h.v2 ? "inactive_file" : "total_inactive_file";
    std::uint64_t raum = UNBEGRENZT;
    for (;;) {
        std::string ordner = wurzel;
        ordner += h.ort;
        ordner += rest;
        const auto grenze = zahlIn(ordner + grenzeDatei);
        const auto belegt = zahlIn(ordner + belegtDatei);
        if (grenze && belegt && *grenze < KEINE_GRENZE_AB) {
            std::uint64_t genutzt = *belegt;
            if (const auto frei = eintragIn(ordner + "/memory.stat", inaktiv))
                genutzt -= std::min(*frei, genutzt);
            raum = std::min(raum, *grenze > genutzt ? *grenze - genutzt : 0);
        }
        const auto schnitt = rest.rfind('/');
        if (rest.empty() || schnitt == std::string::npos)
            return raum;
        rest.resize(schnitt);
    }
}

} // namespace

std::uint64_t verfuegbarerSpeicherUnter(const std::string& wurzel)
{
    try {
        std::uint64_t verfuegbar = memAvailable(wurzel);
        const Gruppen g = gruppen(wurzel);
        for (const Hierarchie& h : speicherhierarchien(wurzel))
            if (const auto& pfad = h.v2 ? g.v2 : g.v1)
                verfuegbar = std::min(verfuegbar, raumInHierarchie(wurzel, h, *pfad));
        return verfuegbar;
    } catch (const Unlesbar&) {
        return UNBEKANNT;
    }
}

std::uint64_t verfuegbarerSpeicher() noexcept
{
#if defined(__linux__)
    try {
        return verfuegbarerSpeicherUnter("");
    } catch (...) {
        return UNBEKANNT; // no memory even to read the files
    }
#elif defined(_WIN32)
    MEMORYSTATUSEX stand{};
    stand.dwLength = sizeof stand;
    if (!GlobalMemoryStatusEx(&stand))
        return UNBEKANNT;
    return stand.ullAvailPhys;
#else
    return UNBEGRENZT;
#endif
}

std::uint64_t speicherbudget() noexcept
{
    if (const std::uint64_t gesetzt = gesetztesBudget.load(std::memory_order_relaxed))
        return gesetzt;
    using Uhr = std::chrono::steady_clock;
    const Uhr::rep jetzt = Uhr::now().time_since_epoch().count();
    Uhr::rep um = gelesenUm.load(std::memory_order_acquire);
    if (um != 0 && jetzt - um < AUFFRISCHEN.count())
        return gelesenesBudget.load(std::memory_order_relaxed);
    // One thread reads again; the others take the reading before meanwhile.
    if (um != 0 && !gelesenUm.compare_exchange_strong(um, jetzt, std::memory_order_acq_rel))
        return gelesenesBudget.load(std::memory_order_relaxed);
    const std::uint64_t budget = verfuegbarerSpeicher() / 2;
    gelesenesBudget.store(budget, std::memory_order_relaxed);
    gelesenUm.store(jetzt, std::memory_order_release);
    return budget;
}

void speicherbudgetSetzen(std::uint64_t bytes) noexcept
{
    gesetztesBudget.store(bytes, std::memory_order_relaxed);
    gelesenUm.store(0, std::memory_order_release); // the system's, when it is back, as it is now
}

} // namespace textmodell
