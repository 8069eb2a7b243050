// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window's tree read through UI Automation's client node API
// (uiautomationcore.dll, loaded at run time: MinGW has no import library of
// it), as a screen reader reads it: each element's control type id and
// name, and its children.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <oleauto.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <functional>
#include <string>
#include <vector>

namespace uia {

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

struct Element {
    long typ = -1; // UIA_WindowControlTypeId (50032), UIA_ListControlTypeId (50008), ...
    std::string name;
    std::vector<Element> kinder;
};

class Knotenleser {
public:
    // Loads the node API. ok() is false when the system lacks it.
    Knotenleser()
    {
        dll_ = LoadLibraryW(L"uiautomationcore.dll");
        if (!dll_)
            return;
        knotenAusFenster_ = holen<KnotenAusFenster>("UiaNodeFromHandle");
        eigenschaft_ = holen<Eigenschaft>("UiaGetPropertyValue");
        gehen_ = holen<Gehen>("UiaNavigate");
        knotenAusVariant_ = holen<KnotenAusVariant>("UiaHUiaNodeFromVariant");
        freigeben_ = holen<Freigeben>("UiaNodeRelease");
    }
    bool ok() const { return knotenAusFenster_ && eigenschaft_ && gehen_ && knotenAusVariant_ && freigeben_; }

    // The tree below `fenster`, at most `tiefe` levels deep and `hoechstens`
    // elements in all; `gelesen` (if given) is told of each element as soon
    // as it is read, with its depth, so that a reader that hangs has shown
    // how far it came. False when the window gives no root element.
    bool baum(HWND fenster, Element& wurzel, int tiefe = 8, int hoechstens = 400,
              const std::function<void(const Element&, int)>& gelesen = {})
    {
        HUIANODE knoten = nullptr;
        if (knotenAusFenster_(fenster, &knoten) != S_OK || !knoten)
            return false;
        int zahl = 0;
        lesen(knoten, wurzel, 0, tiefe, hoechstens, zahl, gelesen);
        freigeben_(knoten);
        return true;
    }

private:
    using KnotenAusFenster = HRESULT(WINAPI*)(HWND, HUIANODE*);
    using Eigenschaft = HRESULT(WINAPI*)(HUIANODE, int, VARIANT*);
    using Gehen = HRESULT(WINAPI*)(HUIANODE, int, Bedingung*, Zwischenspeicherwunsch*, SAFEARRAY**, BSTR*);
    using KnotenAusVariant = HRESULT(WINAPI*)(VARIANT*, HUIANODE*);
    using Freigeben = BOOL(WINAPI*)(HUIANODE);

    template <class F>
    F holen(const char* name)
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll_, name)));
    }

    static std::string utf8(const wchar_t* text)
    {
        if (!text)
            return {};
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? n - 1 : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
        return s;
    }

    void lesen(HUIANODE knoten, Element& element, int tiefe, int maxTiefe, int hoechstens, int& zahl,
               const std::function<void(const Element&, int)>& gelesen)
    {
        VARIANT name;
        VARIANT typ;
        VariantInit(&name);
        VariantInit(&typ);
        if (eigenschaft_(knoten, UIA_NamePropertyId, &name) == S_OK && name.vt == VT_BSTR)
            element.name = utf8(name.bstrVal);
        if (eigenschaft_(knoten, UIA_ControlTypePropertyId, &typ) == S_OK && typ.vt == VT_I4)
            element.typ = typ.lVal;
        VariantClear(&name);
        VariantClear(&typ);
        if (gelesen)
            gelesen(element, tiefe);
        if (++zahl >= hoechstens || tiefe >= maxTiefe)
            return;
        HUIANODE kind = nachbar(knoten, NavigateDirection_FirstChild);
        while (kind && zahl < hoechstens) {
            element.kinder.emplace_back();
            lesen(kind, element.kinder.back(), tiefe + 1, maxTiefe, hoechstens, zahl, gelesen);
            HUIANODE naechstes = nachbar(kind, NavigateDirection_NextSibling);
            freigeben_(kind);
            kind = naechstes;
        }
        if (kind)
            freigeben_(kind);
    }

    // The node `richtung` of `knoten` (first child, next sibling), or null.
    HUIANODE nachbar(HUIANODE knoten, int richtung)
    {
        Bedingung wahr{0};
        Zwischenspeicherwunsch wunsch{&wahr, 1, nullptr, 0, nullptr, 0, 1};
        SAFEARRAY* ergebnis = nullptr;
        BSTR struktur = nullptr;
        const HRESULT h = gehen_(knoten, richtung, &wahr, &wunsch, &ergebnis, &struktur);
        SysFreeString(struktur);
        if (h != S_OK || !ergebnis)
            return nullptr;
        HUIANODE neu = nullptr;
        LONG index[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        if (SafeArrayGetElement(ergebnis, index, &v) == S_OK)
            knotenAusVariant_(&v, &neu);
        VariantClear(&v);
        SafeArrayDestroy(ergebnis);
        return neu;
    }

    HMODULE dll_ = nullptr;
    KnotenAusFenster knotenAusFenster_ = nullptr;
    Eigenschaft eigenschaft_ = nullptr;
    Gehen gehen_ = nullptr;
    KnotenAusVariant knotenAusVariant_ = nullptr;
    Freigeben freigeben_ = nullptr;
};

} // namespace uia
