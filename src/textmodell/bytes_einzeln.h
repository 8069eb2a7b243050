// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The byte passes of bytes.h one byte at a time: they do what is left past
// the last whole vector.

#include <cstddef>
#include <cstdint>

namespace textmodell::bytes::einzeln {

std::uint64_t vokale(const char* p, std::size_t n) noexcept;
std::uint64_t leerzeichen(const char* p, std::size_t n) noexcept;
std::uint64_t zeilenendbytes(const char* p, std::size_t n) noexcept;
std::size_t zeilenenden(const char* p, std::size_t n) noexcept;
std::size_t nachZeilenenden(const char* p, std::size_t n, std::uint64_t* ziel) noexcept;
void grossbuchstaben(char* p, std::size_t n) noexcept;
std::uint64_t codelaenge(const char* p, std::size_t n) noexcept;

} // namespace textmodell::bytes::einzeln
