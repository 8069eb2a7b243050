// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line store: the working copy of the text that every analysis and
// transformation reads. Slot n (from 1) holds line n of the text, cut after
// SLOTLAENGE bytes; ZEILENZAHL is the number of lines held. The store holds
// every line of the text and shares the list's bytes instead of copying
// them: filling it and writing it back cost nothing per line.

#include "textmodell/zeilen.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace textmodell {

// The capacity of one slot: every string stored is cut to this many bytes.
inline constexpr std::size_t SLOTLAENGE = 255;

class Zeilenspeicher {
public:
    Zeilenspeicher() = default;

    std::size_t ZEILENZAHL() const noexcept { return ansicht_.anzahl(); }

    // Slot n, counted from 1. A slot not in use (slot 1 of an empty store)
    // is empty.
    std::string_view TXT(std::size_t n) const noexcept
    {
        return n >= 1 && n <= ZEILENZAHL() ? ansicht_.zeile(n - 1) : std::string_view{};
    }

    // Fills the store from the lines of the list: exactly those lines, each
    // cut after SLOTLAENGE bytes.
    void fuellen(const Zeilenansicht& liste)
    {
        ansicht_ = Zeilenansicht(liste.zeilen(), liste.schnitt() < SLOTLAENGE ? liste.schnitt() : SLOTLAENGE);
    }

    // The store's lines as the list shows them once a transformation has
    // written the store back: each line cut after SLOTLAENGE bytes.
    const Zeilenansicht& alsListe() const noexcept { return ansicht_; }

    // For the transformations: the lines behind the slots. Bytes past a
    // slot's cut are never seen again once the store is written back.
    const Zeilen& zeilen() const noexcept { return *ansicht_.zeilen(); }
    void ersetzen(std::shared_ptr<Zeilen> neu) { ansicht_ = Zeilenansicht(std::move(neu), SLOTLAENGE); }

private:
    Zeilenansicht ansicht_{std::make_shared<Zeilen>(), SLOTLAENGE};
};

} // namespace textmodell
