// SPDX-License-Identifier: GPL-3.0-or-later
// The save's calls into Windows.
#include "textdatei/rohdatei.h"
#include "textdatei/windowspfad.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstring>
#include <thread>
#include <vector>

#include <aclapi.h>

namespace textdatei {

using windows::langerPfad;

namespace {

HANDLE h(std::intptr_t griff) { return reinterpret_cast<HANDLE>(griff); }
std::intptr_t griff(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

bool setzen(HANDLE datei, std::uint64_t stelle)
{
    LARGE_INTEGER l;
    l.QuadPart = static_cast<LONGLONG>(stelle);
    return SetFilePointerEx(datei, l, nullptr, FILE_BEGIN);
}

bool wegMitGriff(HANDLE datei, bool weg)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = weg ? TRUE : FALSE;
    return SetFileInformationByHandle(datei, FileDispositionInfo, &info, sizeof info);
}

// The old file, opened only to read what it is: no data access, so no
// other program's sharing stands in the way.
class Altdatei {
public:
    explicit Altdatei(const QString& pfad)
        : h_(CreateFileW(langerPfad(pfad).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr))
    {
    }
    ~Altdatei()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    Altdatei(const Altdatei&) = delete;
    Altdatei& operator=(const Altdatei&) = delete;
    HANDLE griff() const { return h_; }

private:
    HANDLE h_;
};

// An ACL of nothing but what the folder passes on is what a new file in the
// same folder gets anyway.
bool eigeneEintraege(PACL acl, SECURITY_DESCRIPTOR_CONTROL steuerung)
{
    if ((steuerung & SE_DACL_PROTECTED) || !acl)
        return true;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* eintrag = nullptr;
        if (GetAce(acl, i, &eintrag) && !(static_cast<ACE_HEADER*>(eintrag)->AceFlags & INHERITED_ACE))
            return true;
    }
    return false;
}

// A security descriptor whose ACL lets only this process's user in, with
// nothing inherited from the folder.
class NurFuerMich {
public:
    NurFuerMich()
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD n = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &n);
        benutzer_.resize(n);
        const bool gelesen = n > 0 && GetTokenInformation(token, TokenUser, benutzer_.data(), n, &n);
        CloseHandle(token);
        if (!gelesen)
            return;
        const PSID ich = reinterpret_cast<TOKEN_USER*>(benutzer_.data())->User.Sid;
        const DWORD laenge = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(ich);
        acl_.resize(laenge);
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        ok_ = InitializeAcl(acl, laenge, ACL_REVISION) && AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, ich)
              && InitializeSecurityDescriptor(&beschreibung_, SECURITY_DESCRIPTOR_REVISION)
              && SetSecurityDescriptorDacl(&beschreibung_, TRUE, acl, FALSE)
              && SetSecurityDescriptorControl(&beschreibung_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        attribute_.nLength = sizeof attribute_;
        attribute_.lpSecurityDescriptor = &beschreibung_;
        attribute_.bInheritHandle = FALSE;
    }
    NurFuerMich(const NurFuerMich&) = delete;
    NurFuerMich& operator=(const NurFuerMich&) = delete;

    // Null when it could not be made.
    SECURITY_ATTRIBUTES* attribute() { return ok_ ? &attribute_ : nullptr; }

private:
    std::vector<char> benutzer_, acl_;
    SECURITY_DESCRIPTOR beschreibung_{};
    SECURITY_ATTRIBUTES attribute_{};
    bool ok_ = false;
};

// Puts the folder's entries on the disk where the file system lets a
// folder be flushed (NTFS does); elsewhere flushing the file is what the
// system offers.
void ordnerSichern(const QString& datei)
{
    const HANDLE ordner = CreateFileW(langerPfad(QFileInfo(datei).absolutePath()).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (ordner == INVALID_HANDLE_VALUE)
        return;
    FlushFileBuffers(ordner);
    CloseHandle(ordner);
}

} // namespace

void Rohdatei::schliessen() noexcept
{
    if (griff_ != -1)
        CloseHandle(h(griff_));
    griff_ = -1;
}

Rohdatei Rohdatei::oeffnen(const QString& pfad)
{
    const std::wstring name = langerPfad(pfad);
    Rohdatei d;
    windows::wiederholen(
        [&] {
            d.griff_ = griff(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
            return d.offen();
        },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
    return d;
}

Rohdatei Rohdatei::namenlos()
{
    wchar_t ordner[MAX_PATH + 1] = {};
    Rohdatei d;
    if (GetTempPathW(MAX_PATH + 1, ordner) == 0)
        return d;
    // A new name, opened at once to be removed with its last handle: even
    // a killed process leaves nothing.
    for (int versuch = 0; versuch < 100 && !d.offen(); ++versuch) {
        wchar_t name[MAX_PATH + 1] = {};
        const auto zahl = static_cast<UINT>(QRandomGenerator::global()->bounded(1, 0xFFFF));
        if (GetTempFileNameW(ordner, L"tf", zahl, name) == 0)
            return d;
        d.griff_ = griff(CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!d.offen() && GetLastError() != ERROR_FILE_EXISTS)
            return d;
    }
    return d;
}

bool Rohdatei::groesse(std::uint64_t& n) const noexcept
{
    LARGE_INTEGER l;
    if (!GetFileSizeEx(h(griff_), &l))
        return false;
    n = static_cast<std::uint64_t>(l.QuadPart);
    return true;
}

bool Rohdatei::reservieren(std::uint64_t n) noexcept
{
    // Growing a file allocates its room at once (the data written later
    // only moves the valid length on); a full disk fails here.
    return setzen(h(griff_), n) && SetEndOfFile(h(griff_));
}

bool Rohdatei::kuerzen(std::uint64_t n) noexcept { return setzen(h(griff_), n) && SetEndOfFile(h(griff_)); }

std::int64_t Rohdatei::einmalLesen(std::uint64_t stelle, char* p, std::size_t n) noexcept
{
    OVERLAPPED an{};
    an.Offset = static_cast<DWORD>(stelle);
    an.OffsetHigh = static_cast<DWORD>(stelle >> 32);
    DWORD gelesen = 0;
    if (!ReadFile(h(griff_), p, static_cast<DWORD>(n), &gelesen, &an))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return gelesen;
}

std::int64_t Rohdatei::einmalSchreiben(std::uint64_t stelle, const char* p, std::size_t n) noexcept
{
    OVERLAPPED an{};
    an.Offset = static_cast<DWORD>(stelle);
    an.OffsetHigh = static_cast<DWORD>(stelle >> 32);
    DWORD geschrieben = 0;
    if (!WriteFile(h(griff_), p, static_cast<DWORD>(n), &geschrieben, &an))
        return -1;
    return geschrieben;
}

bool Rohdatei::sichern() noexcept { return FlushFileBuffers(h(griff_)); }

Rohdatei::Anlage Rohdatei::anlegen(const QString& pfad, bool, Rohdatei& d)
{
    // Nobody else may open it while it is ours; the rights to give it the
    // old file's ACL and to rename or remove it through this handle.
    const std::wstring name = langerPfad(pfad);
    d.griff_ = griff(CreateFileW(name.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (d.offen())
        return Anlage::Offen;
    const DWORD fehler = GetLastError();
    if (fehler == ERROR_FILE_EXISTS || fehler == ERROR_ALREADY_EXISTS)
        return Anlage::NameVergeben;
    if (fehler == ERROR_ACCESS_DENIED || fehler == ERROR_WRITE_PROTECT)
        return Anlage::KeinNeuerEintrag;
    return Anlage::Fehlgeschlagen;
}

bool Rohdatei::ersetzbar(const QString& pfad)
{
    const Altdatei alt(pfad);
    BY_HANDLE_FILE_INFORMATION info{};
    if (alt.griff() != INVALID_HANDLE_VALUE && GetFileInformationByHandle(alt.griff(), &info)
        && info.nNumberOfLinks > 1)
        return false;
    WIN32_FIND_STREAM_DATA strom{};
    const HANDLE suche = FindFirstStreamW(langerPfad(pfad).c_str(), FindStreamInfoStandard, &strom, 0);
    if (suche == INVALID_HANDLE_VALUE)
        return true; // none, or a file system without streams
    bool nurInhalt = true;
    do
        nurInhalt = std::wcscmp(strom.cStreamName, L"::$DATA") == 0;
    while (nurInhalt && FindNextStreamW(suche, &strom));
    FindClose(suche);
    return nurInhalt;
}

bool Rohdatei::uebernehmen(const QString& altPfad) noexcept
{
    const Altdatei alt(altPfad);
    if (alt.griff() == INVALID_HANDLE_VALUE)
        return true; // nothing to be read of it: it is replaced as it is
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR beschreibung = nullptr;
    if (GetSecurityInfo(alt.griff(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                        &beschreibung)
        == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL steuerung = 0;
        DWORD fassung = 0;
        GetSecurityDescriptorControl(beschreibung, &steuerung, &fassung);
        bool ok = true;
        if (eigeneEintraege(acl, steuerung)) {
            const SECURITY_INFORMATION was =
                DACL_SECURITY_INFORMATION
                | ((steuerung & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
            ok = SetSecurityInfo(h(griff_), SE_FILE_OBJECT, was, nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
        }
        LocalFree(beschreibung);
        if (!ok)
            return false;
    }
    FILE_BASIC_INFO basis{};
    if (GetFileInformationByHandleEx(alt.griff(), FileBasicInfo, &basis, sizeof basis)) {
        // The times of the last access and change are the new file's own.
        FILE_BASIC_INFO neueBasis{};
        neueBasis.CreationTime = basis.CreationTime;
        neueBasis.FileAttributes = basis.FileAttributes ? basis.FileAttributes : FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(h(griff_), FileBasicInfo, &neueBasis, sizeof neueBasis);
    }
    return true;
}

Rohdatei::Ersetzung Rohdatei::ersetzen(const QString&, const QString& nach,
                                       const std::function<void(std::chrono::milliseconds)>& warten)
{
    // Renamed through our own handle: no other program can have the new
    // file open in between and keep it from being renamed or removed.
    const std::wstring name = langerPfad(nach, QLatin1String("\\??\\"));
    std::vector<char> puffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(puffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
    if (windows::wiederholen(
            [&] {
                return SetFileInformationByHandle(h(griff_), FileRenameInfo, info, static_cast<DWORD>(puffer.size()));
            },
            warten))
        return Ersetzung::Ersetzt;
    return Ersetzung::Fehlgeschlagen;
}

void Rohdatei::entfernen(const QString& pfad) noexcept
{
    // Through the handle, which nobody else shares: the name goes with it.
    const bool markiert = offen() && wegMitGriff(h(griff_), true);
    schliessen();
    if (!markiert)
        DeleteFileW(langerPfad(pfad).c_str());
}

Rohdatei::Anlage Rohdatei::sicherungAnlegen(const QString& pfad, Rohdatei& d)
{
    NurFuerMich nurIch;
    if (!nurIch.attribute())
        return Anlage::Fehlgeschlagen; // never a backup that others may read
    // Others may read it, nobody may change or remove it while it is ours;
    // until benennen() it goes with its handle, a killed process included.
    d.griff_ = griff(CreateFileW(langerPfad(pfad).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                 nurIch.attribute(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!d.offen()) {
        const DWORD fehler = GetLastError();
        if (fehler == ERROR_FILE_EXISTS || fehler == ERROR_ALREADY_EXISTS)
            return Anlage::NameVergeben;
        if (fehler == ERROR_ACCESS_DENIED || fehler == ERROR_WRITE_PROTECT)
            return Anlage::KeinNeuerEintrag;
        return Anlage::Fehlgeschlagen;
    }
    if (!wegMitGriff(h(d.griff_), true)) {
        d.entfernen(pfad);
        return Anlage::Fehlgeschlagen;
    }
    return Anlage::Offen;
}

bool Rohdatei::benennen(const QString& pfad) noexcept
{
    if (!wegMitGriff(h(griff_), false) || !sichern())
        return false;
    ordnerSichern(pfad);
    return true;
}

void Rohdatei::sicherungEntfernen(const QString& pfad, bool leerenOrdnerMit) noexcept
{
    if (offen()) {
        entfernen(pfad);
        ordnerSichern(pfad);
    }
    if (leerenOrdnerMit)
        RemoveDirectoryW(langerPfad(QFileInfo(pfad).absolutePath()).c_str()); // fails while anything else lies there
}

bool Rohdatei::fluechtig(const QString& pfad)
{
    wchar_t wurzel[MAX_PATH + 1] = {};
    const std::wstring name = QDir::toNativeSeparators(QFileInfo(pfad).absoluteFilePath()).toStdWString();
    return GetVolumePathNameW(name.c_str(), wurzel, MAX_PATH + 1) && GetDriveTypeW(wurzel) == DRIVE_RAMDISK;
}

QString Rohdatei::eigenerOrdner(bool auchFluechtig)
{
    // %LOCALAPPDATA%: the user's own, not carried to other machines.
    const QString basis = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (basis.isEmpty() || (!auchFluechtig && fluechtig(basis)))
        return {};
    const QString ordner = basis + QStringLiteral("/Textfaden");
    return QDir().mkpath(ordner) ? ordner : QString();
}

} // namespace textdatei
