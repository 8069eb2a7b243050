// SPDX-License-Identifier: GPL-3.0-or-later
// One run of the fault tests by hand (lauf.h), to see a row's calls or to
// replay one fault:
//
//   fehlerstelle_lauf TEXT BEFEHL ZIEL
//       counts: the run's report, then "N function class k phase" for every
//       call the seam counted
//   fehlerstelle_lauf TEXT BEFEHL ZIEL --n N [--errno E] [--ab | --kurz]
//       counts, then runs again with call N failed (EIO unless E says)
//   fehlerstelle_lauf TEXT BEFEHL ZIEL --ziel 'FUNCTION CLASS K' [...]
//       the same for the K-th call of FUNCTION on CLASS, as the table
//       prints it
//
// TEXT: speicher platte lang codes; BEFEHL: laenge1 erste5 letzte10 vokale1
// woerter1 laengeGesamt vokaleGesamt woerterGesamt gross codes; ZIEL:
// ersetzen anOrt eigene neu geraet. Exits with 0 when the run passed.

#include "fehlerstelle.h"
#include "lauf.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

int gebrauch()
{
    std::fputs("usage: fehlerstelle_lauf TEXT BEFEHL ZIEL [--n N | --ziel 'FUNCTION CLASS K'] [--errno E] [--ab | "
               "--kurz]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    fehlerstelle::vorladen(argv);
    using namespace fehlerstelle;
    Fall fall;
    if (argc < 4 || !ausName(argv[1], fall.text) || !ausName(argv[2], fall.befehl) || !ausName(argv[3], fall.ziel))
        return gebrauch();
    unsigned long n = 0;
    Fehlerbild f;
    bool mitFehler = false;
    f.fehler = EIO;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--n" && i + 1 < argc) {
            n = std::strtoul(argv[++i], nullptr, 10);
            mitFehler = true;
        } else if (a == "--ziel" && i + 1 < argc) {
            std::istringstream s(argv[++i]);
            if (!(s >> f.funktion >> f.klasse >> f.k))
                return gebrauch();
            mitFehler = true;
        } else if (a == "--errno" && i + 1 < argc) {
            f.fehler = fehlernummer(argv[++i]);
        } else if (a == "--ab") {
            f.art = FEHLERSTELLE_AB;
        } else if (a == "--kurz") {
            f.art = FEHLERSTELLE_KURZ;
        } else {
            return gebrauch();
        }
    }
    // A tmpfs where there is one: its syncs cost nothing.
    const QString wo = QDir(QStringLiteral("/dev/shm")).exists() && !qEnvironmentVariableIsSet("TMPDIR")
                           ? QStringLiteral("/dev/shm/fehlerstelle-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/fehlerstelle-XXXXXX");
    QTemporaryDir basis(wo);
    Laeufe laeufe(QDir(basis.path()).canonicalPath().toStdString(), 1);
    const Zaehlung z = laeufe.zaehlen(fall);
    if (!mitFehler) {
        std::fputs(z.ausgang.bericht.c_str(), stdout);
        std::printf("%zu calls counted\n", z.aufrufe.size());
        for (const Aufruf& a : z.aufrufe)
            std::printf("%lu %s %s %lu %s\n", a.n, a.funktion.c_str(), a.klasse.c_str(), a.k, a.abschnitt.c_str());
        return z.ausgang.bestanden ? 0 : 1;
    }
    if (n) {
        if (n > z.aufrufe.size()) {
            std::fprintf(stderr, "the run makes %zu calls\n", z.aufrufe.size());
            return 2;
        }
        const Aufruf& a = z.aufrufe[n - 1];
        f.funktion = a.funktion;
        f.klasse = a.klasse;
        f.k = a.k;
    }
    const Ausgang aus = laeufe.alle(fall, {f}).front();
    std::fputs(aus.bericht.c_str(), stdout);
    std::printf("%s\n", aus.bestanden ? (aus.getroffen ? "passed" : "passed, but the call never came") : "FAILED");
    return aus.bestanden ? 0 : 1;
}
