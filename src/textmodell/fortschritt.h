// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a long pass reports how far it has come and learns whether to go on.
// The passes ask every few MiB, never once per line; whoever watches them
// (the window, a test) answers.

#include <cstdint>
#include <exception>
#include <functional>

namespace textmodell {

class Fortschritt {
public:
    virtual ~Fortschritt() = default;
    // `getan` of `gesamt` units are done. False: stop. Calls come one at a
    // time, but not always from the same thread.
    virtual bool weiter(std::uint64_t getan, std::uint64_t gesamt) = 0;
    // Whether a stop has been asked, for a pass that waits for what the
    // system cannot cut into steps (a sync): it asks often, from any
    // thread, and no question counts as a step. Whoever passes another's
    // questions on passes these two on as well.
    virtual bool haltVerlangt() const noexcept { return false; }
    // The stop was heard, and what the pass does now cannot be cut short (a
    // save in place puts the old bytes back): whoever watches may say so.
    virtual void unaufhaltsam() noexcept {}
};

// Thrown when a pass was told to stop. Everything it was given is then as it
// was before: a pass builds its result aside and hands it over only whole.
class Angehalten : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
};

// Asks `f` if there is one; throws Angehalten when it says stop.
inline void weiterOderAnhalten(Fortschritt* f, std::uint64_t getan, std::uint64_t gesamt)
{
    if (f && !f->weiter(getan, gesamt))
        throw Angehalten();
}

// Adds up the pieces of a pass as they are done, each weighing what it is
// given, and asks `f`.
class Fortschrittszaehler {
public:
    Fortschrittszaehler(Fortschritt* f, std::uint64_t gesamt) : f_(f), gesamt_(gesamt) {}
    // What parallel::stuecke() calls after each piece, one call at a time;
    // nothing when nobody asks.
    std::function<bool()> nach(std::uint64_t gewicht)
    {
        if (!f_)
            return {};
        return [this, gewicht] {
            getan_ += gewicht;
            return f_->weiter(getan_, gesamt_);
        };
    }

private:
    Fortschritt* f_;
    std::uint64_t gesamt_;
    std::uint64_t getan_ = 0;
};

} // namespace textmodell
