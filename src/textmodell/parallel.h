// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place that starts threads. Four shapes cover every use:
//   stuecke()        a pass cut into pieces, on every core, joined at the end
//   nebeneinander()  two parts that hand work to each other through a Band
//                    (reading while indexing, formatting while writing)
//   Arbeiter         one piece of work beside a thread that must go on with
//                    other things meanwhile (the window's event loop)
//   nebenbei()       clean-up whose end nobody waits for
// A failure on any thread ends the others soon and is rethrown, the first
// one only, on the thread that waits; no exception leaves a thread.

#include "textmodell/fortschritt.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace textmodell::parallel {

// How many threads stuecke() uses: the machine's cores unless set. Setting 0
// returns to the machine's number. For tests and benchmarks.
std::size_t threadzahl() noexcept;
void threadzahlSetzen(std::size_t anzahl) noexcept;

// How many bytes make a piece of a pass, and so how often its progress is
// asked. Setting 0 returns to the standard size. For tests, which need
// pieces small enough that their edges fall inside small texts.
inline constexpr std::size_t STANDARDSTUECK = std::size_t{4} << 20;
std::size_t stueckgroesse() noexcept;
void stueckgroesseSetzen(std::size_t bytes) noexcept;

// Runs arbeit(i) for every i below `anzahl`, handed out in order to up to
// threadzahl() threads, the calling one among them. After each piece,
// nachStueck() (if given) is called, one call at a time; once it returns
// false no further piece starts, and Angehalten is thrown once every thread
// has ended. Rethrows the first failure, a stop included.
void stuecke(std::size_t anzahl, const std::function<void(std::size_t)>& arbeit,
             const std::function<bool()>& nachStueck = {});

// Runs neben() on a second thread while hier() runs on this one and waits
// for both. When either fails, aufgeben() is called, which must make the
// other end soon (give up the Band between them); the first failure is
// rethrown.
void nebeneinander(const std::function<void()>& neben, const std::function<void()>& hier,
                   const std::function<void()>& aufgeben);

// Runs `aufraeumen` on a thread of its own that nobody waits for, or here
// when no thread can be started. For clean-up whose end changes nothing
// anyone sees, such as giving the system back the space of a file that has
// no name any more. It must not throw; it may still be running when the
// program ends.
void nebenbei(std::function<void()> aufraeumen) noexcept;

// A queue of at most `platz` items from one thread to another.
template <class T>
class Band {
public:
    explicit Band(std::size_t platz) : platz_(platz) {}

    // Waits for room. False when the band has been given up; the item is
    // then dropped.
    bool legen(T wert)
    {
        std::unique_lock sperre(mutex_);
        bedingung_.wait(sperre, [&] { return aufgegeben_ || inhalt_.size() < platz_; });
        if (aufgegeben_)
            return false;
        inhalt_.push_back(std::move(wert));
        bedingung_.notify_all();
        return true;
    }

    // Waits for an item. Nothing once the band is closed and empty, or has
    // been given up.
    std::optional<T> nehmen()
    {
        std::unique_lock sperre(mutex_);
        bedingung_.wait(sperre, [&] { return aufgegeben_ || zu_ || !inhalt_.empty(); });
        if (aufgegeben_ || inhalt_.empty())
            return std::nullopt;
        std::optional<T> wert(std::move(inhalt_.front()));
        inhalt_.pop_front();
        bedingung_.notify_all();
        return wert;
    }

    // No more items will come; what is there can still be taken.
    void schliessen()
    {
        const std::lock_guard sperre(mutex_);
        zu_ = true;
        bedingung_.notify_all();
    }

    // Both sides end at once: legen() and nehmen() return without an item.
    void aufgeben()
    {
        const std::lock_guard sperre(mutex_);
        aufgegeben_ = true;
        bedingung_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable bedingung_;
    std::deque<T> inhalt_;
    std::size_t platz_;
    bool zu_ = false;
    bool aufgegeben_ = false;
};

// Runs `arbeit` on a thread of its own from construction on; `geendet` (if
// given) is called on that thread once the work has ended and its result is
// in, success or failure. Destruction waits for it.
class Arbeiter {
public:
    explicit Arbeiter(std::function<void()> arbeit, std::function<void()> geendet = {});
    ~Arbeiter() = default;
    Arbeiter(const Arbeiter&) = delete;
    Arbeiter& operator=(const Arbeiter&) = delete;

    // True once the work has ended, whether it succeeded or not.
    bool fertig() const;
    // The same, waiting at most `frist` for it.
    bool fertigInnerhalb(std::chrono::milliseconds frist) const;
    // Waits for the end; the work's failure, or null when it succeeded.
    std::exception_ptr warten();
    // Waits for the end, and leaves its result for warten().
    void abwarten() const noexcept;

private:
    std::shared_future<void> ergebnis_;
    std::jthread thread_; // last: it ends before the future goes
};

} // namespace textmodell::parallel
