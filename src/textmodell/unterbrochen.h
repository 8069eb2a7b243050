// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A call into the system that a signal broke off (EINTR) says nothing about
// the file: it is made again. An open that waits (a FIFO, a file system over
// the network or in user space), a read or write, a file reserved or cut may
// be broken off whenever a signal handler runs, and some even when it was
// installed with SA_RESTART. POSIX only.

#include <cerrno>

#include <fcntl.h>

namespace textmodell {

// `aufruf()` again for as long as it gives -1 with EINTR.
template <class Aufruf>
auto nichtUnterbrochen(Aufruf&& aufruf)
{
    for (;;) {
        const auto ergebnis = aufruf();
        if (ergebnis != -1 || errno != EINTR)
            return ergebnis;
    }
}

// posix_fallocate() from the start of `fd` for `laenge` bytes, which gives
// its error as its result, EINTR too.
inline int reserviert(int fd, off_t laenge) noexcept
{
    for (;;) {
        const int fehler = ::posix_fallocate(fd, 0, laenge);
        if (fehler != EINTR)
            return fehler;
    }
}

} // namespace textmodell
