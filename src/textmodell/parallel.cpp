// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace textmodell::parallel {

namespace {

// Zero means "not set": threadzahl() then falls back to kerne(), stueckgroesse() to
// STANDARDSTUECK. Relaxed access is enough, as each is a lone number that publishes no other data.
std::atomic<std::size_t> gesetzteThreadzahl{0};
std::atomic<std::size_t> gesetzteStueckgroesse{0};

// The cores this process may run on: on Linux those of its affinity mask
// (taskset, a container's cpuset), which may be fewer than the machine's.
std::size_t kerne() noexcept
{
#if defined(__linux__)
    cpu_set_t maske;
    CPU_ZERO(&maske);
    // Fails, for one, when the kernel's CPU mask is larger than the fixed-size cpu_set_t; the
    // general count below then serves.
    if (sched_getaffinity(0, sizeof maske, &maske) == 0)
        if (const int n = CPU_COUNT(&maske); n > 0)
            return static_cast<std::size_t>(n);
#endif
    // hardware_concurrency() may return 0 when the number is unknown; the result here is at least
    // 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// The first failure of several threads.
class Erster {
public:
    // True for the first one.
    bool merken(std::exception_ptr fehler)
    {
        // Threads can fail at the same moment; the lock lets exactly one of them get true, and
        // later failures are dropped.
        const std::lock_guard sperre(mutex_);
        if (fehler_)
            return false;
        fehler_ = std::move(fehler);
        return true;
    }
    void werfen()
    {
        const std::lock_guard sperre(mutex_);
        if (fehler_)
            std::rethrow_exception(fehler_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr fehler_;
};

} // namespace

std::size_t threadzahl() noexcept
{
    if (const std::size_t n = gesetzteThreadzahl.load(std::memory_order_relaxed))
        return n;
    return kerne();
}

void threadzahlSetzen(std::size_t anzahl) noexcept { gesetzteThreadzahl.store(anzahl, std::memory_order_relaxed); }

std::size_t stueckgroesse() noexcept
{
    const std::size_t n = gesetzteStueckgroesse.load(std::memory_order_relaxed);
    return n ? n : STANDARDSTUECK;
}

void stueckgroesseSetzen(std::size_t bytes) noexcept { gesetzteStueckgroesse.store(bytes, std::memory_order_relaxed); }

void stuecke(std::size_t anzahl, const std::function<void(std::size_t)>& arbeit,
             const std::function<bool()>& nachStueck)
{
    // These are declared outside the block that holds the threads, because laufen() uses them by
    // reference until the last thread is joined.
    std::atomic<std::size_t> naechstes{0};
    std::atomic<bool> aufhoeren{false};
    std::mutex fragen;
    bool angehalten = false;
    // A stop counts as the failure of the piece that was told it.
    Erster fehler;

    auto laufen = [&]() noexcept {
        try {
            while (!aufhoeren.load(std::memory_order_acquire)) {
                // Each index goes to one thread only. With 3 pieces and 2 threads, 0, 1 and 2 are
                // worked on; a thread that then draws 3 or 4 leaves.
                const std::size_t i = naechstes.fetch_add(1, std::memory_order_relaxed);
                if (i >= anzahl)
                    return;
                arbeit(i);
                if (nachStueck) {
                    const std::lock_guard sperre(fragen);
                    // A thread may have waited for the lock while another was told to stop; the
                    // flag keeps it from asking again.
                    if (!angehalten && !nachStueck()) {
                        angehalten = true;
                        fehler.merken(std::make_exception_ptr(Angehalten()));
                        aufhoeren.store(true, std::memory_order_release);
                    }
                }
            }
        } catch (...) {
            fehler.merken(std::current_exception());
            aufhoeren.store(true, std::memory_order_release);
        }
    };

    {
        // Joined however the block is left.
        std::vector<std::jthread> gruppe;
        // The calling thread counts as one: 8 threads allowed and 3 pieces start 2 more. With no
        // pieces none is started, and laufen() returns at its first draw.
        const std::size_t threads = std::min(threadzahl(), anzahl);
        try {
            // Without this check, 0 - 1 would wrap round to a huge reservation.
            if (threads > 1)
                gruppe.reserve(threads - 1);
            for (std::size_t t = 1; t < threads; ++t)
                gruppe.emplace_back(laufen);
        } catch (...) {
            // No thread to be had: the others stop, and the failure is ours.
            fehler.merken(std::current_exception());
            aufhoeren.store(true, std::memory_order_release);
        }
        // If starting a thread failed, aufhoeren is already set and this returns without taking a
        // piece.
        laufen();
    }
    // Comes after the block, so no arbeit() is still running when the caller sees the exception.
    fehler.werfen();
}

void nebeneinander(const std::function<void()>& neben, const std::function<void()>& hier,
                   const std::function<void()>& aufgeben)
{
    Erster fehler;
    auto scheitern = [&](std::exception_ptr f) noexcept {
        // Only the first failure calls aufgeben(); a second one, often just the result of giving
        // up, neither repeats it nor hides the cause.
        if (fehler.merken(std::move(f)))
            aufgeben();
    };
    {
        const std::jthread nebenan([&]() noexcept {
            try {
                neben();
            } catch (...) {
                scheitern(std::current_exception());
            }
        });
        try {
            hier();
        } catch (...) {
            scheitern(std::current_exception());
        }
    }
    fehler.werfen();
}

void nebenbei(std::function<void()> aufraeumen) noexcept
{
    try {
        // The function is copied, not moved, so that it is still there to call below if the thread
        // can't start.
        std::thread(aufraeumen).detach();
    } catch (...) { // no thread, or no memory for one
        aufraeumen();
    }
}

Arbeiter::Arbeiter(std::function<void()> arbeit, std::function<void()> geendet)
{
    std::promise<void> versprechen;
    // A shared future keeps its result after get(), so warten() can be called again and gives the
    // same answer.
    ergebnis_ = versprechen.get_future().share();
    thread_ = std::jthread([arbeit = std::move(arbeit), geendet = std::move(geendet),
                            versprechen = std::move(versprechen)]() mutable noexcept {
        try {
            arbeit();
            versprechen.set_value();
        } catch (...) {
            versprechen.set_exception(std::current_exception());
        }
        // The result is set before this call, so fertig() is already true inside geendet(). An
        // exception from it would end the program, since the lambda is noexcept.
        if (geendet)
            geendet();
    });
}

bool Arbeiter::fertig() const { return fertigInnerhalb(std::chrono::milliseconds(0)); }

bool Arbeiter::fertigInnerhalb(std::chrono::milliseconds frist) const
{
    return ergebnis_.wait_for(frist) == std::future_status::ready;
}

void Arbeiter::abwarten() const noexcept { ergebnis_.wait(); }

std::exception_ptr Arbeiter::warten()
{
    try {
        ergebnis_.get();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace textmodell::parallel
