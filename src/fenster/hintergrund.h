// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Long commands on a worker thread, while the window goes on painting.
//
// ausfuehren() hands the work to a worker (textmodell::parallel::Arbeiter)
// and runs a local event loop until the work has ended: the window repaints
// and answers the desktop, while a filter on the whole application holds
// back every input, so that no other command can start, and the wait
// cursor shows. The worker's end, and while the progress window shows each
// new percent, are queued calls to that loop; nothing polls. A command
// still running after 0.4 s shows a modal progress window over the main
// window; "Abbrechen", Escape and its close box ask the work to stop, and
// the window stays until it has ended, so that it never hides work that
// still holds the input. The work answers a stop at once (a save leaves
// what the system still does to its files aside), except where it cannot
// be cut short: the window then says so (WIEDERHERSTELLEN). The
// work's failure comes back as a std::exception_ptr and is rethrown on the
// window's thread, once the progress window and the wait cursor have gone.

#include "textmodell/fortschritt.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace textmodell::parallel {
class Arbeiter;
}

class Hintergrundarbeit : public QObject {
    Q_OBJECT

public:
    // Shown over `fenster`, which must outlive this.
    explicit Hintergrundarbeit(QWidget* fenster);
    ~Hintergrundarbeit() override;

    static constexpr int VERZOEGERUNG_MS = 400;
    // The progress window's text while a stopped or failed save in place
    // puts the old bytes back, which no stop can cut short.
    static constexpr const char* WIEDERHERSTELLEN =
        "Der alte Inhalt wird wiederhergestellt...\nDas lässt sich nicht abbrechen.";

    using Arbeit = std::function<void(textmodell::Fortschritt&)>;

    // Runs `arbeit` on a worker and returns when it has ended. `titel` is the
    // progress window's text. Rethrows the work's failure here; throws
    // textmodell::Angehalten when it was stopped.
    void ausfuehren(const QString& titel, const Arbeit& arbeit);

    bool laeuft() const noexcept { return melder_ != nullptr; }
    // Stops the running work, as "Abbrechen" does.
    void anhalten() noexcept;
    // The same, and returns once the work has ended (what ausfuehren() then
    // does on this thread comes after, from its event loop). For when the
    // window's thread cannot wait in its event loop: the session ends.
    void anhaltenUndAbwarten() noexcept;
    // How far the running work has come, from 0 to 1.
    double anteil() const noexcept;
    // Milliseconds since the running work began.
    qint64 laufzeitMs() const noexcept { return laeuft() ? uhr_.elapsed() : 0; }

    // Something to put between every work and its progress (which it must
    // ask): a way to watch or pace the work from outside. Made on this
    // thread, asked on the worker's.
    using Huelle = std::function<std::unique_ptr<textmodell::Fortschritt>(textmodell::Fortschritt& innen)>;
    void huelleSetzen(Huelle huelle) { huelle_ = std::move(huelle); }

protected:
    bool eventFilter(QObject* objekt, QEvent* ereignis) override;

private:
    // What the work asks; written by the worker, read here. Once melden()
    // is on, each new percent calls `bewegt` on the worker.
    class Melder : public textmodell::Fortschritt {
    public:
        explicit Melder(std::function<void()> bewegt) : bewegt_(std::move(bewegt)) {}
        bool weiter(std::uint64_t getan, std::uint64_t gesamt) override;
        bool haltVerlangt() const noexcept override { return halt_.load(std::memory_order_relaxed); }
        // Posts a call to the window's thread, as each new percent does.
        void unaufhaltsam() noexcept override;
        bool istUnaufhaltsam() const noexcept { return unaufhaltsam_.load(std::memory_order_relaxed); }
        void anhalten() noexcept { halt_.store(true, std::memory_order_relaxed); }
        void melden() noexcept { melden_.store(true, std::memory_order_relaxed); }
        double anteil() const noexcept;

    private:
        std::function<void()> bewegt_;
        std::atomic<bool> halt_{false};
        std::atomic<bool> unaufhaltsam_{false};
        std::atomic<bool> melden_{false};
        std::atomic<int> prozent_{-1};
        std::atomic<std::uint64_t> getan_{0};
        std::atomic<std::uint64_t> gesamt_{0};
    };

    void fortschrittZeigen(const QString& titel);
    // Called by name from the worker's queued calls (see ausfuehren()).
    Q_INVOKABLE void fortschrittNachtragen();
    // The progress window's text and button while nothing can stop the work.
    void unaufhaltsamZeigen();
    bool gehoertZumFortschritt(QObject* objekt) const;

    QWidget* fenster_;
    Melder* melder_ = nullptr;
    textmodell::parallel::Arbeiter* arbeiter_ = nullptr;
    QElapsedTimer uhr_;
    QPointer<QProgressDialog> dialog_;
    Huelle huelle_;
};
