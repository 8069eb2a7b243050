// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run of the fault tests, in a child process of its own and a fresh
// folder: a text is opened, one command runs on it, its lines are saved,
// each with the calls of the seam (fehlerstelle.h) counted and, if asked,
// one of them failed; then, with no fault, what failed is done again and
// the next command runs. Every step is checked against the plain rules
// (regeln.h): the right result or one of the program's reports, the old
// file byte for byte (or the damage report with a backup that holds every
// old byte), nothing left in the text's folder, the cache folder or the
// state folder, no descriptor left open there, no crash, no hang.
//
// What the child prints is its report; its lines "FALSCH ..." say what went
// wrong, "HINGENOMMEN" that a call failed and the run went on as if it had
// not, "NICHT_GETROFFEN" that the call to fail never came.

#include <string>
#include <vector>

namespace fehlerstelle {

enum class Textart { Speicher, Platte, Lang, Codes };
enum class Befehl {
    Laenge1,
    Erste5,
    Letzte10,
    Vokale1,
    Woerter1,
    LaengeGesamt,
    VokaleGesamt,
    WoerterGesamt,
    Gross,
    Codes,
};
enum class Zielart { Ersetzen, AnOrt, Eigene, Neu, Geraet };

inline constexpr int TEXTARTEN = 4;
inline constexpr int BEFEHLE = 10;
inline constexpr int ZIELARTEN = 5;

const char* name(Textart t);
const char* name(Befehl b);
const char* name(Zielart z);
bool ausName(const std::string& s, Textart& t);
bool ausName(const std::string& s, Befehl& b);
bool ausName(const std::string& s, Zielart& z);
bool umwandlung(Befehl b);

struct Fall {
    Textart text = Textart::Speicher;
    Befehl befehl = Befehl::Laenge1;
    Zielart ziel = Zielart::Ersetzen;
};

// A call the seam counted.
struct Aufruf {
    unsigned long n = 0;
    std::string funktion, klasse, abschnitt;
    unsigned long k = 0;
    int merkmale = 0;
};

// The call to fail and how: FEHLERSTELLE_EINMAL, _AB or _KURZ.
struct Fehlerbild {
    std::string funktion, klasse;
    unsigned long k = 0;
    int fehler = 0;
    int art = 0;
    std::string abschnitt; // where the count met it, for the report
};

// The errors `a` can give, each one run; a write or a sync of a save also
// failing from then on, and a read or write also moving half its bytes.
std::vector<Fehlerbild> fehlerFuer(const Aufruf& a);

struct Ausgang {
    bool bestanden = false;
    bool getroffen = true;
    bool hingenommen = false;
    std::vector<std::string> falsch;
    std::string bericht; // all it printed
};

struct Zaehlung {
    Ausgang ausgang;
    std::vector<Aufruf> aufrufe;
};

// Child processes in folders below `basis`, up to `jobs` at a time.
class Laeufe {
public:
    Laeufe(std::string basis, int jobs);
    Zaehlung zaehlen(const Fall& fall);
    std::vector<Ausgang> alle(const Fall& fall, const std::vector<Fehlerbild>& fehler);

private:
    std::string neuerOrdner();
    std::string basis_;
    int jobs_;
    unsigned long laeufe_ = 0;
};

std::string fehlername(int fehler);
int fehlernummer(const std::string& name);
const char* artname(int art);
// How to run it again by hand.
std::string nochmal(const Fall& fall, const Fehlerbild& f);

// Starts the program again with the seam in LD_PRELOAD (after the address
// sanitizer's runtime, if it has one) unless it is there already.
void vorladen(char** argv);

} // namespace fehlerstelle
