// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file opened by the system's own calls, read and written at given
// places: what a save in place needs and QFile does not offer (reserving
// room, reading and writing at an offset without moving a shared position,
// an anonymous file that the system removes even when the program is
// killed). Every call says whether it succeeded; the caller decides what
// that means.

#include <QString>

#include <cstddef>
#include <cstdint>

namespace textdatei {

class Rohdatei {
public:
    Rohdatei() = default;
    ~Rohdatei();
    Rohdatei(Rohdatei&& andere) noexcept;
    Rohdatei& operator=(Rohdatei&& andere) noexcept;
    Rohdatei(const Rohdatei&) = delete;
    Rohdatei& operator=(const Rohdatei&) = delete;

    // An existing file for reading and writing, opened with no sharing on
    // Windows. A handle another program holds for a moment is waited for
    // up to about 2 s.
    static Rohdatei oeffnen(const QString& pfad);
    // A new file without a name in the system's temporary folder: it is
    // gone when closed, or when the process ends in any way.
    static Rohdatei namenlos();

    bool offen() const noexcept;
    bool groesse(std::uint64_t& n) const noexcept;
    // Makes room for `n` bytes from the start and grows the file to that
    // size; false when the disk or a file-size limit has no room for it.
    // A file system that cannot reserve only grows the file.
    bool reservieren(std::uint64_t n) noexcept;
    bool kuerzen(std::uint64_t n) noexcept;
    bool lesenAn(std::uint64_t stelle, char* p, std::size_t n) noexcept;
    bool schreibenAn(std::uint64_t stelle, const char* p, std::size_t n) noexcept;
    // True when the bytes are on the disk; a file system that cannot sync
    // has nothing more to do.
    bool sichern() noexcept;

private:
#ifdef _WIN32
    void* griff_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
#else
    int fd_ = -1;
#endif
};

} // namespace textdatei
