// SPDX-License-Identifier: GPL-3.0-or-later
// The save's calls into Windows.
#include "textdatei/rohdatei.h"
#include "textdatei/windowspfad.h"

#include <QDir>
#include <QStandardPaths>

#include <cstring>
#include <thread>
#include <vector>

#include <aclapi.h>
#include <winioctl.h>

namespace textdatei {

using windows::langerPfad;

namespace {

constexpr DWORD ALLE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE h(std::intptr_t griff) { return reinterpret_cast<HANDLE>(griff); }
std::intptr_t griff(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// A handle of our own for a moment.
class Griff {
public:
    explicit Griff(HANDLE h) : h_(h) {}
    ~Griff()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    Griff(const Griff&) = delete;
    Griff& operator=(const Griff&) = delete;
    bool offen() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE griff() const { return h_; }

private:
    HANDLE h_;
};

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

bool infoVon(HANDLE datei, BY_HANDLE_FILE_INFORMATION& info) { return GetFileInformationByHandle(datei, &info); }

Kennung kennungVon(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

Warten oderSchlafen(const Warten& warten)
{
    if (warten)
        return warten;
    return [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

// A file, opened only to read what it is: no data access, so no other
// program's sharing stands in the way.
HANDLE nurAnsehen(const std::wstring& name, DWORD merkmale = 0)
{
    return CreateFileW(name.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, ALLE, nullptr, OPEN_EXISTING, merkmale,
                       nullptr);
}

// The owner, or the integrity label, of a file: a descriptor that holds it
// (nullptr when it cannot be read) and the part itself.
struct Teil {
    PSECURITY_DESCRIPTOR beschreibung = nullptr;
    PSID besitzer = nullptr;
    PACL sacl = nullptr;
    Teil() = default;
    ~Teil() { LocalFree(beschreibung); }
    Teil(const Teil&) = delete;
    Teil& operator=(const Teil&) = delete;
};

bool lesen(HANDLE datei, SECURITY_INFORMATION was, Teil& t)
{
    return GetSecurityInfo(datei, SE_FILE_OBJECT, was, was == OWNER_SECURITY_INFORMATION ? &t.besitzer : nullptr,
                           nullptr, nullptr, was == LABEL_SECURITY_INFORMATION ? &t.sacl : nullptr, &t.beschreibung)
           == ERROR_SUCCESS;
}

// The label's entry of a SACL read for its label: nullptr for none.
const ACE_HEADER* labelVon(PACL sacl)
{
    for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
        void* eintrag = nullptr;
        if (GetAce(sacl, i, &eintrag) && static_cast<ACE_HEADER*>(eintrag)->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE)
            return static_cast<ACE_HEADER*>(eintrag);
    }
    return nullptr;
}

bool gleicherLabel(PACL a, PACL b)
{
    const ACE_HEADER* x = labelVon(a);
    const ACE_HEADER* y = labelVon(b);
    if (!x || !y)
        return !x && !y;
    return x->AceSize == y->AceSize && x->AceFlags == y->AceFlags && std::memcmp(x, y, x->AceSize) == 0;
}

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

bool daclUebertragen(HANDLE neu, HANDLE alt)
{
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR beschreibung = nullptr;
    if (GetSecurityInfo(alt, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr, &beschreibung)
        != ERROR_SUCCESS)
        return true; // nothing to be read of it: the new file keeps its own
    SECURITY_DESCRIPTOR_CONTROL steuerung = 0;
    DWORD fassung = 0;
    GetSecurityDescriptorControl(beschreibung, &steuerung, &fassung);
    bool ok = true;
    if (eigeneEintraege(acl, steuerung)) {
        const SECURITY_INFORMATION was = DACL_SECURITY_INFORMATION
                                         | ((steuerung & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
        ok = SetSecurityInfo(neu, SE_FILE_OBJECT, was, nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
    }
    LocalFree(beschreibung);
    return ok;
}

// The owner and the integrity label: set only where the new file's differ,
// through a second handle with the right to (a new file's creator need not
// have it).
bool besitzerUndLabelUebertragen(HANDLE neu, HANDLE alt)
{
    Teil altBesitzer, neuBesitzer, altLabel, neuLabel;
    const bool besitzerGleich = !lesen(alt, OWNER_SECURITY_INFORMATION, altBesitzer)
                                || (lesen(neu, OWNER_SECURITY_INFORMATION, neuBesitzer)
                                    && EqualSid(altBesitzer.besitzer, neuBesitzer.besitzer));
    const bool labelGleich =
        !lesen(alt, LABEL_SECURITY_INFORMATION, altLabel)
        || (lesen(neu, LABEL_SECURITY_INFORMATION, neuLabel) && gleicherLabel(altLabel.sacl, neuLabel.sacl));
    if (besitzerGleich && labelGleich)
        return true;
    const Griff zweiter(ReOpenFile(neu, WRITE_OWNER | READ_CONTROL, ALLE, 0));
    if (!zweiter.offen())
        return false;
    if (!besitzerGleich
        && SetSecurityInfo(zweiter.griff(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, altBesitzer.besitzer, nullptr,
                           nullptr, nullptr)
               != ERROR_SUCCESS)
        return false;
    return labelGleich
           || SetSecurityInfo(zweiter.griff(), SE_FILE_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              altLabel.sacl)
                  == ERROR_SUCCESS;
}

// Whether the file `name` may be removed, which its replace needs: false
// only when the system says no for good, not when another program holds
// it for a moment.
bool loeschbar(const std::wstring& name)
{
    const Griff weg(CreateFileW(name.c_str(), DELETE, ALLE, nullptr, OPEN_EXISTING, 0, nullptr));
    return weg.offen() || GetLastError() != ERROR_ACCESS_DENIED;
}

// Whether the file has nothing but its content: no streams of its own,
// which a new file would not have. False too when they cannot be listed.
bool nurInhalt(const std::wstring& name)
{
    WIN32_FIND_STREAM_DATA strom{};
    const HANDLE suche = FindFirstStreamW(name.c_str(), FindStreamInfoStandard, &strom, 0);
    if (suche == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_HANDLE_EOF; // no streams at all
    bool nur = true;
    do
        nur = std::wcscmp(strom.cStreamName, L"::$DATA") == 0;
    while (nur && FindNextStreamW(suche, &strom));
    FindClose(suche);
    return nur;
}

// The path of the open file on the drive whose volume it is on, found by
// its serial number, if that path leads to the same file: for where
// GetFinalPathNameByHandleW fails (Wine's past MAX_PATH).
QString ueberLaufwerk(HANDLE datei)
{
    BY_HANDLE_FILE_INFORMATION info{};
    std::vector<char> puffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    if (!infoVon(datei, info)
        || !GetFileInformationByHandleEx(datei, FileNameInfo, puffer.data(), static_cast<DWORD>(puffer.size())))
        return {};
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(puffer.data());
    const QString rest =
        QString::fromWCharArray(name->FileName, static_cast<qsizetype>(name->FileNameLength / sizeof(wchar_t)));
    const DWORD laufwerke = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        const wchar_t wurzel[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
        DWORD serie = 0;
        if (!(laufwerke & (1u << i)) || !GetVolumeInformationW(wurzel, nullptr, 0, &serie, nullptr, nullptr, nullptr, 0)
            || serie != info.dwVolumeSerialNumber)
            continue;
        const QString pfad = QStringLiteral("\\\\?\\") + QChar(u'A' + i) + QLatin1Char(':') + rest;
        const Griff probe(nurAnsehen(pfad.toStdWString(), FILE_FLAG_BACKUP_SEMANTICS));
        BY_HANDLE_FILE_INFORMATION dort{};
        if (probe.offen() && infoVon(probe.griff(), dort) && kennungVon(dort) == kennungVon(info))
            return pfad;
    }
    return {};
}

// The path the system gives the open file, "\\?\C:\…" or "\\?\UNC\…".
QString endgueltig(HANDLE datei)
{
    std::vector<wchar_t> puffer(32768); // as long as a path can be
    const DWORD n = GetFinalPathNameByHandleW(datei, puffer.data(), static_cast<DWORD>(puffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= puffer.size())
        return ueberLaufwerk(datei);
    return QString::fromWCharArray(puffer.data(), static_cast<qsizetype>(n));
}

// Opens `name` for reading and writing with no sharing, waiting for
// another program's handle as oeffnen() does, if it still is the file `k`.
HANDLE zumUeberschreibenOeffnen(const std::wstring& name, const Kennung* k, const Warten& warten)
{
    HANDLE d = INVALID_HANDLE_VALUE;
    windows::wiederholen(
        [&] {
            d = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            return d != INVALID_HANDLE_VALUE;
        },
        oderSchlafen(warten));
    BY_HANDLE_FILE_INFORMATION info{};
    if (d != INVALID_HANDLE_VALUE && k && (!infoVon(d, info) || !(kennungVon(info) == *k))) {
        CloseHandle(d);
        d = INVALID_HANDLE_VALUE;
    }
    return d;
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

// What GetLastError() says of a new file that could not be made.
Anlage anlageFehlgeschlagen()
{
    const DWORD fehler = GetLastError();
    if (fehler == ERROR_FILE_EXISTS || fehler == ERROR_ALREADY_EXISTS)
        return Anlage::NameVergeben;
    if (fehler == ERROR_ACCESS_DENIED || fehler == ERROR_WRITE_PROTECT)
        return Anlage::KeinNeuerEintrag;
    return Anlage::Fehlgeschlagen;
}
} // namespace

void Rohdatei::schliessen() noexcept
{
    if (griff_ != -1)
        CloseHandle(h(griff_));
    griff_ = -1;
}

Rohdatei Rohdatei::zweiter() const noexcept
{
    Rohdatei d;
    HANDLE zweiter = INVALID_HANDLE_VALUE;
    if (offen()
        && DuplicateHandle(GetCurrentProcess(), h(griff_), GetCurrentProcess(), &zweiter, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        d.griff_ = griff(zweiter);
    d.benannt_ = benannt_;
    return d;
}

Rohdatei Rohdatei::oeffnen(const QString& pfad, const Warten& warten)
{
    Rohdatei d;
    d.griff_ = griff(zumUeberschreibenOeffnen(langerPfad(pfad), nullptr, warten));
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

bool Rohdatei::sichern() noexcept
{
    // A device that cannot flush (the NUL device) has nothing to do.
    return FlushFileBuffers(h(griff_)) || GetFileType(h(griff_)) != FILE_TYPE_DISK;
}

bool Rohdatei::anstossen(std::uint64_t, std::uint64_t) noexcept { return true; }

bool Rohdatei::abwarten(std::uint64_t, std::uint64_t) noexcept { return sichern(); }

Rohdatei Rohdatei::zielOeffnen(const QString& pfad, Art& art)
{
    const std::wstring name = langerPfad(pfad);
    Rohdatei d;
    d.griff_ = griff(nurAnsehen(name));
    if (!d.offen()) {
        // A folder cannot be opened so: ERROR_ACCESS_DENIED. A missing
        // folder is ERROR_PATH_NOT_FOUND.
        art = GetLastError() == ERROR_FILE_NOT_FOUND ? Art::Fehlt : Art::Unbrauchbar;
        return d;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD typ = GetFileType(h(d.griff_));
    if (typ == FILE_TYPE_CHAR || typ == FILE_TYPE_PIPE) {
        d.schliessen();
        d.griff_ = griff(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
        art = d.offen() ? Art::Geraet : Art::Unbrauchbar;
        return d;
    }
    if (typ != FILE_TYPE_DISK || !infoVon(h(d.griff_), info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        d.schliessen();
        art = Art::Unbrauchbar;
        return d;
    }
    art = Art::Datei;
    return d;
}

bool Rohdatei::kennung(Kennung& k) const noexcept
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!infoVon(h(griff_), info))
        return false;
    k = kennungVon(info);
    return true;
}

std::uint64_t Rohdatei::namen() const noexcept
{
    BY_HANDLE_FILE_INFORMATION info{};
    return infoVon(h(griff_), info) ? info.nNumberOfLinks : 0;
}

QString Rohdatei::echterPfad() const { return endgueltig(h(griff_)); }

QString Rohdatei::lesbar(const QString& echt)
{
    const QString unc = QStringLiteral("\\\\?\\UNC\\");
    const QString lang = QStringLiteral("\\\\?\\");
    if (echt.startsWith(unc, Qt::CaseInsensitive))
        return QStringLiteral("\\\\") + echt.mid(unc.size());
    if (echt.startsWith(lang))
        return echt.mid(lang.size());
    return echt;
}

Rohdatei Rohdatei::nochmal(const Warten& warten) const
{
    Rohdatei d;
    Kennung k;
    const QString pfad = echterPfad();
    if (!pfad.isEmpty() && kennung(k))
        d.griff_ = griff(zumUeberschreibenOeffnen(langerPfad(pfad), &k, warten));
    return d;
}

bool Rohdatei::uebernehmen(const Rohdatei& alt) noexcept
{
    BY_HANDLE_FILE_INFORMATION altInfo{}, neuInfo{};
    if (!infoVon(h(alt.griff_), altInfo) || !infoVon(h(griff_), neuInfo))
        return false;
    // Encryption and compression cannot be set through the attributes: a
    // new file that got them from its folder, unlike the old one, cannot
    // keep the old file whole. (An old file with them is written in place:
    // Ordner::ersetzbar().)
    constexpr DWORD UNSETZBAR = FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED;
    if ((neuInfo.dwFileAttributes & UNSETZBAR) & ~(altInfo.dwFileAttributes & UNSETZBAR))
        return false;
    if (!daclUebertragen(h(griff_), h(alt.griff_)) || !besitzerUndLabelUebertragen(h(griff_), h(alt.griff_)))
        return false;
    FILE_BASIC_INFO basis{};
    if (GetFileInformationByHandleEx(h(alt.griff_), FileBasicInfo, &basis, sizeof basis)) {
        // The times of the last access and change are the new file's own.
        FILE_BASIC_INFO neueBasis{};
        neueBasis.CreationTime = basis.CreationTime;
        const DWORD merkmale = basis.FileAttributes & ~UNSETZBAR;
        neueBasis.FileAttributes = merkmale ? merkmale : FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(h(griff_), FileBasicInfo, &neueBasis, sizeof neueBasis))
            return false;
    }
    return true;
}

Rohdatei::Durchgang Rohdatei::durchschreiben(const char* p, std::size_t& n) noexcept
{
    DWORD geschrieben = 0;
    const bool ok =
        WriteFile(h(griff_), p, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &geschrieben, nullptr);
    n = geschrieben;
    return ok && geschrieben > 0 ? Durchgang::Geschrieben : Durchgang::Fehler;
}

void Rohdatei::aufPlatzWarten(std::chrono::milliseconds) noexcept {}

Ordner::~Ordner() = default;

Ordner Ordner::oeffnen(const QString& pfad)
{
    Ordner o;
    const Griff ordner(nurAnsehen(langerPfad(pfad), FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION info{};
    if (ordner.offen() && infoVon(ordner.griff(), info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        o.pfad_ = endgueltig(ordner.griff());
    return o;
}

bool Ordner::offen() const noexcept { return !pfad_.isEmpty(); }

namespace {
QString in(const QString& ordner, const QString& name)
{
    return ordner.endsWith(QLatin1Char('\\')) ? ordner + name : ordner + QLatin1Char('\\') + name;
}
} // namespace

Ordner::Eintrag Ordner::eintrag(const QString& name, Kennung& k) const
{
    const Griff e(nurAnsehen(langerPfad(in(pfad_, name)), FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
    if (!e.offen())
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Eintrag::Fehlt : Eintrag::Anderes;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!infoVon(e.griff(), info))
        return Eintrag::Anderes;
    k = kennungVon(info);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Eintrag::Verweis;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Eintrag::Anderes : Eintrag::Datei;
}

Ordner::Verweisziel Ordner::durchVerweisAnlegen(const QString&, Rohdatei& d) const
{
    // A link to nothing is not followed on Windows: it stays as it is.
    d.schliessen();
    return Verweisziel::Verweigert;
}

void Ordner::entfernen(const QString& name, const Kennung& k) const noexcept
{
    Kennung jetzt;
    if (eintrag(name, jetzt) == Eintrag::Datei && jetzt == k)
        DeleteFileW(langerPfad(in(pfad_, name)).c_str());
}

bool Ordner::ersetzbar(const QString& name, const Rohdatei& datei) const
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!infoVon(h(datei.griff_), info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED)))
        return false;
    const std::wstring pfad = langerPfad(in(pfad_, name));
    return nurInhalt(pfad) && loeschbar(pfad);
}

Rohdatei Ordner::zumUeberschreiben(const QString& name, const Kennung& k, const Warten& warten) const
{
    Rohdatei d;
    d.griff_ = griff(zumUeberschreibenOeffnen(langerPfad(in(pfad_, name)), &k, warten));
    return d;
}

Ordner::Anlage Ordner::anlegen(const QString& name, bool, Rohdatei& d) const
{
    d.schliessen();
    // Nobody else may open it while it is ours; the rights to give it the
    // old file's ACL and to rename or remove it through this handle.
    d.griff_ = griff(CreateFileW(langerPfad(in(pfad_, name)).c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                                 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    d.benannt_ = true;
    if (d.offen()) {
        // Gone with its last handle until it is complete.
        wegMitGriff(h(d.griff_), true);
        return Anlage::Offen;
    }
    return anlageFehlgeschlagen();
}

Ordner::Ersetzung Ordner::einsetzen(Rohdatei& d, const QString&, const QString& ziel, bool ersetzen,
                                    const Warten& warten, Zusage& zusage) const
{
    const std::wstring nach = langerPfad(in(pfad_, ziel), QLatin1String("\\??\\"));
    std::vector<char> puffer(sizeof(FILE_RENAME_INFO) + nach.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(puffer.data());
    info->ReplaceIfExists = ersetzen ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nach.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, nach.data(), nach.size() * sizeof(wchar_t));
    // The file is to stay from here on; until the rename has happened, a
    // failure or a stop marks it to go again. (The other way round a kill
    // between the two would take the target's name with it.) A kill in
    // that moment leaves it, whole and flushed, under its own name.
    if (!wegMitGriff(h(d.griff_), false))
        return Ersetzung::Fehlgeschlagen;
    struct Zurueck {
        HANDLE datei;
        bool weg = true;
        ~Zurueck()
        {
            if (weg)
                wegMitGriff(datei, true);
        }
    } zurueck{h(d.griff_)};
    // Renamed through our own handle: no other program can have the new
    // file open in between and keep it from being renamed or removed.
    if (windows::wiederholen(
            [&] {
                const std::unique_lock<std::mutex> sperre = zusage.umbenennen();
                if (!sperre) {
                    SetLastError(ERROR_CANCELLED);
                    return false;
                }
                if (!SetFileInformationByHandle(h(d.griff_), FileRenameInfo, info, static_cast<DWORD>(puffer.size())))
                    return false;
                zusage.umbenannt();
                return true;
            },
            warten)) {
        zurueck.weg = false;
        // NTFS puts the rename into its journal, which this commits; a
        // folder itself cannot be flushed without administrator rights.
        return d.sichern() ? Ersetzung::Ersetzt : Ersetzung::Ungesichert;
    }
    const DWORD fehler = GetLastError();
    if (zusage.aufgegeben())
        return Ersetzung::Aufgegeben;
    if (fehler == ERROR_NOT_SAME_DEVICE
        || (ersetzen && fehler == ERROR_ACCESS_DENIED && !loeschbar(langerPfad(in(pfad_, ziel)))))
        return Ersetzung::Verweigert;
    return Ersetzung::Fehlgeschlagen;
}

void Ordner::verwerfen(Rohdatei& d, const QString& name) const noexcept
{
    // Through the handle, which nobody else shares: the name goes with it.
    const bool markiert = d.offen() && wegMitGriff(h(d.griff_), true);
    d.schliessen();
    if (!markiert && !name.isEmpty())
        DeleteFileW(langerPfad(in(pfad_, name)).c_str());
}

Anlage Rohdatei::sicherungAnlegen(const QString& pfad, Rohdatei& d)
{
    NurFuerMich nurIch;
    if (!nurIch.attribute())
        return Anlage::Fehlgeschlagen; // never a backup that others may read
    // Others may read it, nobody may change or remove it while it is ours;
    // until benennen() it goes with its handle, a killed process included.
    d.griff_ = griff(CreateFileW(langerPfad(pfad).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                 nurIch.attribute(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!d.offen())
        return anlageFehlgeschlagen();
    if (!wegMitGriff(h(d.griff_), true)) {
        d.schliessen();
        DeleteFileW(langerPfad(pfad).c_str());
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

bool Rohdatei::sicherungEntfernen(const QString& pfad, bool leerenOrdnerMit) noexcept
{
    bool weg = true;
    if (offen()) {
        // Through the handle, which nobody else may change: the name goes
        // with it.
        const bool markiert = wegMitGriff(h(griff_), true);
        schliessen();
        weg = markiert || DeleteFileW(langerPfad(pfad).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
        ordnerSichern(pfad);
    }
    if (leerenOrdnerMit)
        RemoveDirectoryW(langerPfad(QFileInfo(pfad).absolutePath()).c_str()); // fails while anything else lies there
    return weg;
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
    const bool neu = !QFileInfo::exists(ordner);
    if (!QDir().mkpath(ordner))
        return {};
    // Its entry goes to the disk before a backup is put in it, where the
    // folder above can be flushed, as a backup's own entry does.
    if (neu)
        ordnerSichern(ordner);
    return ordner;
}

} // namespace textdatei
