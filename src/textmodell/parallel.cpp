// SPDX-License-Identifier: GPL-3.0-or-later
#include "textmodell/parallel.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace textmodell::parallel {

namespace {

std::atomic<std::size_t> gesetzteThreadzahl{0};
std::atomic<std::size_t> gesetzteStueckgroesse{0};

// Joins every thread it holds, also when the caller unwinds.
class Gruppe {
public:
    Gruppe() = default;
    ~Gruppe()
    {
        for (std::thread& t : threads_)
            t.join();
    }
    Gruppe(const Gruppe&) = delete;
    Gruppe& operator=(const Gruppe&) = delete;

    template <class F>
    void starten(F f)
    {
        threads_.emplace_back(std::move(f));
    }

private:
    std::vector<std::thread> threads_;
};

// The first failure of several threads.
class Erster {
public:
    // True for the first one.
    bool merken(std::exception_ptr fehler)
    {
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
    return std::max(1u, std::thread::hardware_concurrency());
}

void threadzahlSetzen(std::size_t anzahl) noexcept { gesetzteThreadzahl.store(anzahl, std::memory_order_relaxed); }

std::size_t stueckgroesse() noexcept
{
    const std::size_t n = gesetzteStueckgroesse.load(std::memory_order_relaxed);
    return n ? n : STANDARDSTUECK;
}

void stueckgroesseSetzen(std::size_t bytes) noexcept { gesetzteStueckgroesse.store(bytes, std::memory_order_relaxed); }

bool stuecke(std::size_t anzahl, const std::function<void(std::size_t)>& arbeit,
             const std::function<bool()>& nachStueck)
{
    std::atomic<std::size_t> naechstes{0};
    std::atomic<bool> aufhoeren{false};
    std::mutex fragen;
    bool angehalten = false;
    Erster fehler;

    auto laufen = [&]() noexcept {
        try {
            while (!aufhoeren.load(std::memory_order_acquire)) {
                const std::size_t i = naechstes.fetch_add(1, std::memory_order_relaxed);
                if (i >= anzahl)
                    return;
                arbeit(i);
                if (nachStueck) {
                    const std::lock_guard sperre(fragen);
                    if (!angehalten && !nachStueck()) {
                        angehalten = true;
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
        Gruppe gruppe;
        const std::size_t threads = std::min(threadzahl(), anzahl);
        try {
            for (std::size_t t = 1; t < threads; ++t)
                gruppe.starten(laufen);
        } catch (...) {
            // No thread to be had: the others stop, and the failure is ours.
            fehler.merken(std::current_exception());
            aufhoeren.store(true, std::memory_order_release);
        }
        laufen();
    }
    fehler.werfen();
    return !angehalten;
}

void nebeneinander(const std::function<void()>& neben, const std::function<void()>& hier,
                   const std::function<void()>& aufgeben)
{
    Erster fehler;
    auto scheitern = [&](std::exception_ptr f) noexcept {
        if (fehler.merken(std::move(f)))
            aufgeben();
    };
    {
        Gruppe gruppe;
        gruppe.starten([&]() noexcept {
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

Arbeiter::Arbeiter(std::function<void()> arbeit)
    : thread_([this, arbeit = std::move(arbeit)]() noexcept {
          std::exception_ptr fehler;
          try {
              arbeit();
          } catch (...) {
              fehler = std::current_exception();
          }
          const std::lock_guard sperre(mutex_);
          fehler_ = std::move(fehler);
          fertig_ = true;
          geendet_.notify_all();
      })
{
}

Arbeiter::~Arbeiter()
{
    if (thread_.joinable())
        thread_.join();
}

bool Arbeiter::fertig() const noexcept
{
    const std::lock_guard sperre(mutex_);
    return fertig_;
}

bool Arbeiter::fertigInnerhalb(std::chrono::milliseconds frist) const
{
    std::unique_lock sperre(mutex_);
    return geendet_.wait_for(sperre, frist, [this] { return fertig_; });
}

std::exception_ptr Arbeiter::warten()
{
    if (thread_.joinable())
        thread_.join();
    return fehler_;
}

} // namespace textmodell::parallel
