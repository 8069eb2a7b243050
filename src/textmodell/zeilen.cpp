#include "textmodell/zeilen.h"

namespace textmodell {

namespace {

// Number of line ends: every LF, and every CR not followed by LF.
std::size_t zeilenenden(const char* p, std::size_t n) noexcept
{
    if (n == 0)
        return 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i + 1 < n; ++i)
        k += (p[i] == '\n') | ((p[i] == '\r') & (p[i + 1] != '\n'));
    return k + (p[n - 1] == '\n' || p[n - 1] == '\r');
}

} // namespace

std::shared_ptr<Zeilen> Zeilen::zerlegen(Speicherblock bytes)
{
    const char* p = bytes.daten();
    const std::size_t n = bytes.groesse();
    if (n == 0)
        return std::make_shared<Zeilen>();

    const std::size_t enden = zeilenenden(p, n);
    const bool offenerRest = p[n - 1] != '\n' && p[n - 1] != '\r';
    const std::size_t anzahl = enden + offenerRest;

    Feld<std::uint64_t> anfang(anzahl + 1);
    std::uint64_t* a = anfang.daten();
    std::size_t k = 0;
    a[k++] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            if (i + 1 < n)
                a[k++] = i + 1;
        }
    }
    a[k] = n;
    return std::make_shared<Zeilen>(std::move(bytes), std::move(anfang));
}

} // namespace textmodell
