// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/zeilen.h"

#include "textmodell/bytes.h"

#include <algorithm>

namespace textmodell {

std::size_t Zeilen::laengsteSpanne() const noexcept
{
    if (!laengsteBekannt_) {
        for (std::size_t i = 0; i < anzahl_; ++i)
            laengsteSpanne_ = std::max<std::size_t>(laengsteSpanne_, anfang_[i + 1] - anfang_[i]);
        laengsteBekannt_ = true;
    }
    return laengsteSpanne_;
}

std::shared_ptr<Zeilen> Zeilen::zerlegen(Speicherblock bytes)
{
    const char* p = bytes.daten();
    const std::size_t n = bytes.groesse();
    if (n == 0)
        return std::make_shared<Zeilen>();

    // Line i starts at 0 or right after line end i - 1; the position after
    // a final line end is n and so doubles as the end of the last line.
    const std::size_t enden = bytes::zeilenenden(p, n);
    const bool offenerRest = p[n - 1] != '\n' && p[n - 1] != '\r';
    const std::size_t anzahl = enden + offenerRest;
    Feld<std::uint64_t> anfang(anzahl + 1 + bytes::NACHLAUF);
    anfang[0] = 0;
    bytes::nachZeilenenden(p, n, anfang.daten() + 1);
    anfang[anzahl] = n;
    return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang), anzahl);
}

} // namespace textmodell
