// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the main window's tree through UI Automation's client node API, as a
// screen reader in another process would, and prints it: one element a
// line, indented by depth, its control type id and its name.
// Usage: uia_baum [WINDOW TITLE]   (default "Arbeit mit Textfaden")
// Exit code 0 when the root answered, 1 when it did not, 2 when the window
// was not found.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <oleauto.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <cstdio>
#include <string>

namespace {

// The parts of uiautomationcoreapi.h needed here (MinGW's copy does not
// compile as C++).
DECLARE_HANDLE(HUIANODE);
struct Bedingung {
    int art; // ConditionType_True: 0
};
struct Zwischenspeicherwunsch {
    Bedingung* sicht;
    int umfang; // TreeScope_Element: 1
    int* eigenschaften;
    int eigenschaftenzahl;
    int* muster;
    int musterzahl;
    int modus; // AutomationElementMode_Full: 1
};

using KnotenAusFenster = HRESULT(WINAPI*)(HWND, HUIANODE*);
using Eigenschaft = HRESULT(WINAPI*)(HUIANODE, int, VARIANT*);
using Gehen = HRESULT(WINAPI*)(HUIANODE, int, Bedingung*, Zwischenspeicherwunsch*, SAFEARRAY**, BSTR*);
using KnotenAusVariant = HRESULT(WINAPI*)(VARIANT*, HUIANODE*);
using Freigeben = BOOL(WINAPI*)(HUIANODE);

KnotenAusFenster knotenAusFenster;
Eigenschaft eigenschaft;
Gehen gehen;
KnotenAusVariant knotenAusVariant;
Freigeben freigeben;

template <class F>
F holen(HMODULE dll, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

std::string utf8(const wchar_t* text)
{
    if (!text)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    return s;
}

void zeigen(HUIANODE knoten, int tiefe)
{
    VARIANT name;
    VARIANT typ;
    VariantInit(&name);
    VariantInit(&typ);
    const HRESULT hn = eigenschaft(knoten, UIA_NamePropertyId, &name);
    const HRESULT ht = eigenschaft(knoten, UIA_ControlTypePropertyId, &typ);
    std::printf("%*s%ld \"%s\"", tiefe * 2, "", ht == S_OK && typ.vt == VT_I4 ? typ.lVal : -1L,
                hn == S_OK && name.vt == VT_BSTR ? utf8(name.bstrVal).c_str() : "?");
    if (hn != S_OK || ht != S_OK)
        std::printf("  (name 0x%08lx, type 0x%08lx)", static_cast<unsigned long>(hn), static_cast<unsigned long>(ht));
    std::printf("\n");
    std::fflush(stdout);
    VariantClear(&name);
    VariantClear(&typ);
}

// The node `richtung` of `knoten` (first child, next sibling), or null.
HUIANODE nachbar(HUIANODE knoten, int richtung)
{
    Bedingung wahr{0};
    Zwischenspeicherwunsch wunsch{&wahr, 1, nullptr, 0, nullptr, 0, 1};
    SAFEARRAY* ergebnis = nullptr;
    BSTR struktur = nullptr;
    const HRESULT h = gehen(knoten, richtung, &wahr, &wunsch, &ergebnis, &struktur);
    SysFreeString(struktur);
    if (h != S_OK || !ergebnis) {
        if (h != S_OK)
            std::printf("  UiaNavigate(%d): 0x%08lx\n", richtung, static_cast<unsigned long>(h));
        return nullptr;
    }
    HUIANODE neu = nullptr;
    LONG index[2] = {0, 0};
    VARIANT v;
    VariantInit(&v);
    if (SafeArrayGetElement(ergebnis, index, &v) == S_OK)
        knotenAusVariant(&v, &neu);
    VariantClear(&v);
    SafeArrayDestroy(ergebnis);
    return neu;
}

void baum(HUIANODE knoten, int tiefe, int& zahl)
{
    zeigen(knoten, tiefe);
    if (++zahl > 200 || tiefe > 6)
        return;
    HUIANODE kind = nachbar(knoten, NavigateDirection_FirstChild);
    while (kind) {
        baum(kind, tiefe + 1, zahl);
        HUIANODE naechstes = nachbar(kind, NavigateDirection_NextSibling);
        freigeben(kind);
        kind = naechstes;
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* titel = argc > 1 ? argv[1] : L"Arbeit mit Textfaden";
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HMODULE uia = LoadLibraryW(L"uiautomationcore.dll");
    if (!uia) {
        std::printf("no uiautomationcore.dll\n");
        return 1;
    }
    knotenAusFenster = holen<KnotenAusFenster>(uia, "UiaNodeFromHandle");
    eigenschaft = holen<Eigenschaft>(uia, "UiaGetPropertyValue");
    gehen = holen<Gehen>(uia, "UiaNavigate");
    knotenAusVariant = holen<KnotenAusVariant>(uia, "UiaHUiaNodeFromVariant");
    freigeben = holen<Freigeben>(uia, "UiaNodeRelease");
    if (!knotenAusFenster || !eigenschaft || !gehen || !knotenAusVariant || !freigeben) {
        std::printf("uiautomationcore.dll lacks the node API\n");
        return 1;
    }
    HWND fenster = FindWindowW(nullptr, titel);
    if (!fenster) {
        std::printf("no window \"%s\"\n", utf8(titel).c_str());
        return 2;
    }
    HUIANODE wurzel = nullptr;
    const HRESULT h = knotenAusFenster(fenster, &wurzel);
    if (h != S_OK || !wurzel) {
        std::printf("UiaNodeFromHandle: 0x%08lx\n", static_cast<unsigned long>(h));
        return 1;
    }
    int zahl = 0;
    baum(wurzel, 0, zahl);
    freigeben(wurzel);
    return 0;
}
