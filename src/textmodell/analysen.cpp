#include "textmodell/analysen.h"

#include <algorithm>

namespace textmodell {

namespace {

constexpr bool istVokal(unsigned char c) noexcept
{
    switch (c) {
    case 'A': case 'E': case 'I': case 'O': case 'U':
    case 'a': case 'e': case 'i': case 'o': case 'u':
        return true;
    default:
        return false;
    }
}

std::string zahlMit(std::uint64_t n, std::string_view einheit)
{
    std::string text = std::to_string(n);
    text += einheit;
    return text;
}

// Sums f over the slots 1 to ZEILENZAHL.
template <class F>
std::uint64_t ueberAlleSlots(const Zeilenspeicher& speicher, F f) noexcept
{
    std::uint64_t summe = 0;
    const std::size_t n = speicher.ZEILENZAHL();
    for (std::size_t z = 1; z <= n; ++z)
        summe += f(speicher.TXT(z));
    return summe;
}

} // namespace

std::uint64_t vokale(std::string_view bytes) noexcept
{
    std::uint64_t n = 0;
    for (const char c : bytes)
        n += istVokal(static_cast<unsigned char>(c));
    return n;
}

std::uint64_t leerzeichen(std::string_view bytes) noexcept
{
    return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), ' '));
}

std::string zeichenText(std::uint64_t n) { return zahlMit(n, " Zeichen"); }
std::string vokaleText(std::uint64_t n) { return zahlMit(n, " Vokale"); }
std::string woerterText(std::uint64_t n) { return zahlMit(n, " W\xC3\xB6rter"); }

std::string textlaenge1Zeile(const Zeilenspeicher& speicher)
{
    return zeichenText(speicher.TXT(1).size());
}

std::string_view erste5Zeichen(const Zeilenspeicher& speicher) noexcept
{
    return speicher.TXT(1).substr(0, 5);
}

std::string_view letzte10Zeichen(const Zeilenspeicher& speicher) noexcept
{
    const std::string_view zeile = speicher.TXT(1);
    return zeile.substr(zeile.size() > 10 ? zeile.size() - 10 : 0);
}

std::string vokalmenge(const Zeilenspeicher& speicher)
{
    return vokaleText(vokale(speicher.TXT(1)));
}

std::string wortmenge(const Zeilenspeicher& speicher)
{
    return woerterText(leerzeichen(speicher.TXT(1)) + 1);
}

std::string textlaengeGesamt(const Zeilenspeicher& speicher)
{
    return zeichenText(ueberAlleSlots(speicher, [](std::string_view z) { return z.size(); }));
}

std::string vokalmengeGesamt(const Zeilenspeicher& speicher)
{
    return vokaleText(ueberAlleSlots(speicher, [](std::string_view z) { return vokale(z); }));
}

std::string wortmengeGesamt(const Zeilenspeicher& speicher)
{
    return woerterText(ueberAlleSlots(speicher, [](std::string_view z) { return leerzeichen(z); })
                       + speicher.ZEILENZAHL());
}

} // namespace textmodell
