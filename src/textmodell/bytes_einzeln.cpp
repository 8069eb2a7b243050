// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/bytes_einzeln.h"

namespace textmodell::bytes::einzeln {

namespace {

// Counts, locates or rewrites single bytes in plain loops over the n bytes at p, with no state
// shared between calls. Both line-end passes decide through istZeilenende, so zeilenenden returns
// exactly as many as nachZeilenenden writes. With n = 0 nothing is read or written.
constexpr bool istVokal(unsigned char c) noexcept
{
    switch (c) {
    case 'A':
    case 'E':
    case 'I':
    case 'O':
    case 'U':
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
        return true;
    default:
        return false;
    }
}

// A CR before an LF is skipped, so the pair counts once, at its LF. Testing i + 1 == n first keeps
// p[i + 1] inside the range.
constexpr bool istZeilenende(const char* p, std::size_t i, std::size_t n) noexcept
{
    return p[i] == '\n' || (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n'));
}

} // namespace

std::uint64_t vokale(const char* p, std::size_t n) noexcept
{
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        k += istVokal(static_cast<unsigned char>(p[i]));
    return k;
}

std::uint64_t leerzeichen(const char* p, std::size_t n) noexcept
{
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        k += p[i] == ' ';
    return k;
}

std::uint64_t zeilenendbytes(const char* p, std::size_t n) noexcept
{
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        k += p[i] == '\n' || p[i] == '\r';
    return k;
}

std::size_t zeilenenden(const char* p, std::size_t n) noexcept
{
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        k += istZeilenende(p, i, n);
    return k;
}

// `ziel` needs room for zeilenenden(p, n) entries; "a\r\nb\n" writes 3 and 5.
std::size_t nachZeilenenden(const char* p, std::size_t n, std::uint64_t* ziel) noexcept
{
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (istZeilenende(p, i, n))
            ziel[k++] = i + 1;
    return k;
}

void grossbuchstaben(char* p, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] >= 'a' && p[i] <= 'z')
            p[i] = static_cast<char>(p[i] - 32);
}

std::uint64_t codelaenge(const char* p, std::size_t n) noexcept
{
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, because a negative char would land in the shortest class below.
        const auto b = static_cast<unsigned char>(p[i]);
        if (b != '\n' && b != '\r')
            k += b < 10 ? 2 : b < 100 ? 3 : 4;
    }
    return k;
}

} // namespace textmodell::bytes::einzeln
