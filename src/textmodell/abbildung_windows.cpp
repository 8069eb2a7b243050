// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/abbildung.h"

#include "textmodell/fehler.h"
#include "textmodell/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace textmodell {

namespace {

HANDLE alsHandle(std::intptr_t griff) noexcept { return reinterpret_cast<HANDLE>(griff); }

std::size_t seite() noexcept
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// Where spill files go: the temporary folder, which on Windows lies on a
// disk (and is what the system cleans).
std::wstring spillOrdner()
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring ordner(temp, n <= MAX_PATH ? n : 0);
    while (!ordner.empty() && ordner.back() == L'\\')
        ordner.pop_back();
    return ordner; // empty when the system names none: no spill file then
}

// A file that goes when its last handle closes, the program's end by any way
// included, and that nobody else may open meanwhile.
HANDLE spillDatei()
{
    static std::atomic<unsigned> zaehler{0};
    const std::wstring ordner = spillOrdner();
    for (int versuch = 0; versuch < 100 && !ordner.empty(); ++versuch) {
        const std::wstring name = ordner + L"\\textfaden-" + std::to_wstring(GetCurrentProcessId()) + L"-"
                                  + std::to_wstring(zaehler.fetch_add(1)) + L".tmp";
        const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return h;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return INVALID_HANDLE_VALUE;
}

std::int64_t zeitVon(const BY_HANDLE_FILE_INFORMATION& info) noexcept
{
    return static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32)
                                     | info.ftLastWriteTime.dwLowDateTime);
}

std::uint64_t groesseVon(const BY_HANDLE_FILE_INFORMATION& info) noexcept
{
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// A wide path as messages carry it, in UTF-8.
std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string ergebnis(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), ergebnis.data(), n, nullptr,
                            nullptr);
    return ergebnis;
}

// Only the system's lack of memory (or of room for a view) is one; every
// other failure is the file's.
bool keinSpeicher() noexcept
{
    const DWORD fehler = GetLastError();
    return fehler == ERROR_NOT_ENOUGH_MEMORY || fehler == ERROR_OUTOFMEMORY || fehler == ERROR_COMMITMENT_LIMIT;
}

// A spill file that cannot be mapped, as on Linux: a write that failed,
// unless memory is what is missing.
[[noreturn]] void spillFehler()
{
    if (keinSpeicher())
        throw std::bad_alloc();
    throw Fehler(SCHREIBFEHLER);
}

// A file the text was opened from that cannot be mapped.
[[noreturn]] void abbildFehler(const std::string& name)
{
    if (keinSpeicher())
        throw std::bad_alloc();
    throw Lesefehler(unlesbar(name));
}

} // namespace

std::unique_ptr<Abbildung> Abbildung::auslagern(std::size_t groesse)
{
    const HANDLE h = spillDatei();
    if (h == INVALID_HANDLE_VALUE)
        throw Fehler(SCHREIBFEHLER);
    std::unique_ptr<Abbildung> a(new Abbildung);
    a->griff_ = reinterpret_cast<std::intptr_t>(h);
    a->ordner_ = utf8(spillOrdner());
    a->groesse_ = groesse;
    if (groesse == 0)
        return a;
    // The file's whole size now: NTFS gives it its clusters at once, and a
    // disk without room says so before anything is written.
    FILE_ALLOCATION_INFO platz{};
    platz.AllocationSize.QuadPart = static_cast<LONGLONG>(groesse);
    // Where the file system cannot be asked for clusters ahead, setting the
    // end below asks for them.
    if (!SetFileInformationByHandle(h, FileAllocationInfo, &platz, sizeof platz)
        && (GetLastError() == ERROR_DISK_FULL || GetLastError() == ERROR_HANDLE_DISK_FULL))
        throw Fehler(SCHREIBFEHLER);
    FILE_END_OF_FILE_INFO ende{};
    ende.EndOfFile.QuadPart = static_cast<LONGLONG>(groesse);
    if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &ende, sizeof ende))
        throw Fehler(SCHREIBFEHLER);
    const HANDLE abbild = CreateFileMappingW(h, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (!abbild)
        spillFehler();
    a->abbild_ = reinterpret_cast<std::intptr_t>(abbild);
    void* p = MapViewOfFile(abbild, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, groesse);
    if (!p)
        spillFehler();
    a->daten_ = static_cast<char*>(p);
    a->abgebildet_ = groesse;
    return a;
}

std::unique_ptr<Abbildung> Abbildung::abbilden(const Dateiquelle& quelle, std::size_t groesse)
{
    std::unique_ptr<Abbildung> a(new Abbildung);
    a->name_ = quelle.name;
    HANDLE kopie = nullptr;
    // The same open file, with the sharing it was opened with, as long as
    // the text is shown: the one shown, whatever name it has by now.
    if (!DuplicateHandle(GetCurrentProcess(), alsHandle(quelle.griff), GetCurrentProcess(), &kopie, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        throw Lesefehler(unlesbar(a->name_));
    a->griff_ = reinterpret_cast<std::intptr_t>(kopie);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(kopie, &info))
        throw Lesefehler(unlesbar(a->name_));
    a->dateigroesse_ = groesseVon(info);
    a->zeit_ = zeitVon(info);
    a->geraet_ = info.dwVolumeSerialNumber;
    a->knoten_ = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    a->groesse_ = static_cast<std::size_t>(std::min<std::uint64_t>(groesse, a->dateigroesse_));
    if (a->groesse_ == 0)
        return a;
    const HANDLE abbild = CreateFileMappingW(kopie, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!abbild)
        abbildFehler(a->name_);
    a->abbild_ = reinterpret_cast<std::intptr_t>(abbild);
    void* p = MapViewOfFile(abbild, FILE_MAP_READ, 0, 0, a->groesse_);
    if (!p)
        abbildFehler(a->name_);
    a->daten_ = static_cast<char*>(p);
    a->abgebildet_ = a->groesse_;
    return a;
}

Abbildung::~Abbildung()
{
    const auto schliessen = [daten = daten_, abbild = abbild_, griff = griff_] {
        if (daten)
            UnmapViewOfFile(daten);
        if (abbild)
            CloseHandle(alsHandle(abbild));
        if (griff != -1 && griff != 0)
            CloseHandle(alsHandle(griff));
    };
    // A big spill file's last close deletes it and gives its clusters back,
    // which takes its time: aside, so that a stop does not wait for it.
    if (name_.empty() && groesse_ >= (std::size_t{64} << 20))
        parallel::nebenbei(schliessen);
    else
        schliessen();
}

void Abbildung::freigeben(std::size_t ab, std::size_t laenge) const noexcept
{
    // Unlocking pages that are not locked takes them out of the working set;
    // what they hold stays in the file.
    const std::size_t s = seite();
    const std::size_t anfang = (std::min(ab, groesse_) + s - 1) / s * s;
    const std::size_t ende = std::min(ab + laenge, groesse_) / s * s;
    if (ende > anfang)
        VirtualUnlock(daten_ + anfang, ende - anfang);
}

void Abbildung::holen(std::size_t, std::size_t, bool) const noexcept {}

// Reads through the file, not the view: a page of a view that cannot be
// read (a network drive gone, a bad sector) raises EXCEPTION_IN_PAGE_ERROR,
// which nothing here catches and which ends the program. A failed ReadFile
// is reported instead. What reads a text through its view stays unguarded
// so: the list and the first line's analyses, a piece of a pass longer than
// its buffer, a save's writer and a conversion of a text in memory.
void Abbildung::lesen(std::size_t ab, char* ziel, std::size_t laenge) const
{
    // A handle opened without overlapping still reads at the offset given,
    // and waits for it.
    while (laenge > 0) {
        const DWORD teil = static_cast<DWORD>(std::min<std::size_t>(laenge, std::size_t{1} << 30));
        OVERLAPPED stelle{};
        stelle.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(ab) & 0xFFFFFFFFU);
        stelle.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(ab) >> 32);
        DWORD gelesen = 0;
        const bool gut = ReadFile(alsHandle(griff_), ziel, teil, &gelesen, &stelle) != 0;
        if (!gut && GetLastError() != ERROR_HANDLE_EOF)
            throw Lesefehler(unlesbar(ort()));
        // Ends early: a file that shrank, or a spill file that lost bytes.
        if (gelesen == 0) {
            if (!name_.empty())
                throw Fehler(geaendert(name_));
            throw Lesefehler(unlesbar(ort()));
        }
        ab += gelesen;
        ziel += gelesen;
        laenge -= gelesen;
    }
}

void Abbildung::schreiben(std::size_t ab, const char* daten, std::size_t laenge) const
{
    // A handle opened without overlapping still writes at the offset given;
    // the views of the file see the bytes at once.
    while (laenge > 0) {
        const DWORD teil = static_cast<DWORD>(std::min<std::size_t>(laenge, std::size_t{1} << 30));
        OVERLAPPED stelle{};
        stelle.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(ab) & 0xFFFFFFFFU);
        stelle.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(ab) >> 32);
        DWORD geschrieben = 0;
        if (!WriteFile(alsHandle(griff_), daten, teil, &geschrieben, &stelle) || geschrieben == 0)
            throw Fehler(SCHREIBFEHLER);
        ab += geschrieben;
        daten += geschrieben;
        laenge -= geschrieben;
    }
}

Abbildung::Befund Abbildung::befund() const noexcept
{
    if (name_.empty())
        return Befund::Unveraendert;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(alsHandle(griff_), &info))
        return Befund::Unlesbar;
    const std::uint64_t groesse = groesseVon(info);
    // Shorter than the text: cut, whatever was written since.
    if (groesse < groesse_)
        return Befund::Geaendert;
    return groesse == dateigroesse_ && zeitVon(info) == zeit_ ? Befund::Unveraendert : Befund::Vielleicht;
}

// No page is ever replaced by zeros here: one that cannot be read ends the
// program when touched (see lesen()).
std::size_t Abbildung::verlorenAb() const noexcept { return KEINER_VERLOREN; }

bool Abbildung::zeigt(std::uint64_t geraet, std::uint64_t knoten) const noexcept
{
    return !name_.empty() && geraet == geraet_ && knoten == knoten_;
}

bool Abbildung::loesen(Fortschritt*, const Kopiert&) { return name_.empty(); }

} // namespace textmodell
