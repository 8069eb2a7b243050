// SPDX-License-Identifier: GPL-3.0-or-later
// What both systems share: the handle's ownership and the loops over the
// system's single reads and writes, the random part of a new name.
#include "textdatei/rohdatei.h"

#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace textdatei {

namespace {
// No single call moves more: the systems take at most about 2 GiB.
constexpr std::size_t HOECHSTENS = std::size_t{1} << 30;
} // namespace

QString zufallsname()
{
    static constexpr char zeichen[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Six places, each overwritten below.
    QString name(6, QChar());
    for (QChar& c : name)
        c = QLatin1Char(zeichen[QRandomGenerator::global()->bounded(int(sizeof zeichen - 1))]);
    return name;
}

Rohdatei::~Rohdatei() { schliessen(); }

Rohdatei::Rohdatei(Rohdatei&& andere) noexcept
    : griff_(std::exchange(andere.griff_, -1)), benannt_(std::exchange(andere.benannt_, true))
{
}

Rohdatei& Rohdatei::operator=(Rohdatei&& andere) noexcept
{
    // A swap closes nothing here: the old handle goes to `andere` and is closed with it, at once
    // for a temporary, later for a named object.
    std::swap(griff_, andere.griff_);
    std::swap(benannt_, andere.benannt_);
    return *this;
}

bool Rohdatei::offen() const noexcept { return griff_ != -1; }

bool Rohdatei::lesenAn(std::uint64_t stelle, char* p, std::size_t n) noexcept
{
    while (n > 0) {
        const std::int64_t gelesen = einmalLesen(stelle, p, std::min(n, HOECHSTENS));
        // The end of the file (0) fails like an error, since all `n` bytes are wanted; `p` may be
        // partly filled by then.
        if (gelesen <= 0)
            return false;
        p += gelesen;
        n -= static_cast<std::size_t>(gelesen);
        stelle += static_cast<std::uint64_t>(gelesen);
    }
    return true;
}

bool Rohdatei::schreibenAn(std::uint64_t stelle, const char* p, std::size_t n) noexcept
{
    while (n > 0) {
        // A call may write less than asked, so the rest follows at the moved place: 2.5 GiB takes
        // at least three calls. After a failure the earlier parts stay written.
        const std::int64_t geschrieben = einmalSchreiben(stelle, p, std::min(n, HOECHSTENS));
        if (geschrieben <= 0)
            return false;
        p += geschrieben;
        n -= static_cast<std::size_t>(geschrieben);
        stelle += static_cast<std::uint64_t>(geschrieben);
    }
    return true;
}

std::unique_lock<std::mutex> Zusage::umbenennen()
{
    // The lock is returned still held, so aufgeben() blocks until the caller has made the rename
    // and called umbenannt().
    std::unique_lock sperre(mutex_);
    if (aufgegeben_)
        sperre.unlock();
    return sperre;
}

bool Zusage::aufgeben()
{
    const std::lock_guard sperre(mutex_);
    // Once the rename is made this stays false; a repeated call after a successful one gives true
    // again.
    if (!umbenannt_)
        aufgegeben_ = true;
    return aufgegeben_;
}

bool Zusage::aufgegeben() const
{
    const std::lock_guard sperre(mutex_);
    return aufgegeben_;
}

Ordner::Ordner(Ordner&& anderer) noexcept
    : griff_(std::exchange(anderer.griff_, -1)), nurPfad_(std::exchange(anderer.nurPfad_, false)),
      pfad_(std::exchange(anderer.pfad_, QString()))
{
}

Ordner& Ordner::operator=(Ordner&& anderer) noexcept
{
    // As with Rohdatei, the former folder lives on in `anderer` until that is destroyed.
    std::swap(griff_, anderer.griff_);
    std::swap(nurPfad_, anderer.nurPfad_);
    std::swap(pfad_, anderer.pfad_);
    return *this;
}

} // namespace textdatei
