// SPDX-License-Identifier: GPL-3.0-or-later
// What a mapping is judged by, the same on every platform; the calls into
// the system are in abbildung_posix.cpp and abbildung_windows.cpp.
#include "textmodell/abbildung.h"

#include "textmodell/fehler.h"

namespace textmodell {

void Abbildung::pruefen() const
{
    switch (urteil()) {
    case Befund::Unveraendert:
    case Befund::Vielleicht: // never an urteil()
        return;
    case Befund::Geaendert:
        throw Fehler(geaendert(name_));
    case Befund::Unlesbar:
        throw Lesefehler(unlesbar(ort()));
    }
}

bool Abbildung::unveraendert() const noexcept { return urteil() == Befund::Unveraendert; }

} // namespace textmodell
