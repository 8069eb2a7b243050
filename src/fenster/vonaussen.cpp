// SPDX-License-Identifier: GPL-3.0-or-later
#include "vonaussen.h"

#include "utextfaden.h"

#include <QObject>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN

// What the system shows for the program while it holds off the session's end.
constexpr const wchar_t* GRUND = L"Der laufende Befehl wird abgebrochen.";

class Sitzungsende : public QObject, public QAbstractNativeEventFilter {
public:
    explicit Sitzungsende(Tftextfaden& fenster) : QObject(&fenster), fenster_(fenster)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Sitzungsende() override
    {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        if (grund_)
            ShutdownBlockReasonDestroy(grund_);
    }
    Sitzungsende(const Sitzungsende&) = delete;
    Sitzungsende& operator=(const Sitzungsende&) = delete;

    bool nativeEventFilter(const QByteArray& art, void* nachricht, qintptr* ergebnis) override
    {
        if (art != "windows_generic_MSG")
            return false;
        const MSG* m = static_cast<const MSG*>(nachricht);
        if (m->message == WM_QUERYENDSESSION) {
            if (!fenster_.befehlLaeuft() && !grund_)
                return false; // yes, as Qt answers
            // The main window's own handle: the one the system names.
            if (!grund_) {
                grund_ = reinterpret_cast<HWND>(fenster_.winId());
                ShutdownBlockReasonCreate(grund_, GRUND);
            }
            fenster_.beenden();
            *ergebnis = FALSE;
            return true;
        }
        if (m->message == WM_ENDSESSION && m->wParam) {
            if (fenster_.befehlLaeuft())
                fenster_.befehlAnhaltenUndAbwarten();
            fenster_.beenden();
            *ergebnis = 0;
            return true;
        }
        return false;
    }

private:
    Tftextfaden& fenster_;
    HWND grund_ = nullptr; // the window whose reason the system shows
};

#else

// The pipe from the signal handler to the event loop: read end, write end.
std::array<int, 2> rohr{-1, -1};
constexpr std::array<int, 3> SIGNALE{SIGTERM, SIGHUP, SIGINT};

extern "C" void signalBekommen(int nummer)
{
    // Only what is safe in a handler: write() and errno kept as it was. A
    // full pipe holds a signal already.
    const int fehler = errno;
    const auto byte = static_cast<unsigned char>(nummer);
    [[maybe_unused]] const ssize_t n = ::write(rohr[1], &byte, 1);
    errno = fehler;
}

class Endesignale : public QObject {
public:
    explicit Endesignale(Tftextfaden& fenster) : QObject(&fenster)
    {
        if (::pipe2(rohr.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            return; // the signals then end the program as they always do
        leser_ = new QSocketNotifier(rohr[0], QSocketNotifier::Read, this);
        connect(leser_, &QSocketNotifier::activated, this, [&fenster] {
            unsigned char puffer[64];
            while (::read(rohr[0], puffer, sizeof puffer) > 0) {
            }
            fenster.beenden();
        });
        struct sigaction handlung {};
        handlung.sa_handler = signalBekommen;
        sigemptyset(&handlung.sa_mask);
        handlung.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < SIGNALE.size(); ++i) {
            ::sigaction(SIGNALE[i], nullptr, &vorher_[i]);
            // A signal ignored from the start (nohup) stays ignored.
            if (vorher_[i].sa_handler != SIG_IGN)
                ::sigaction(SIGNALE[i], &handlung, nullptr);
        }
    }
    ~Endesignale() override
    {
        if (!leser_)
            return;
        // From now on a signal does what it did before.
        for (std::size_t i = 0; i < SIGNALE.size(); ++i)
            ::sigaction(SIGNALE[i], &vorher_[i], nullptr);
        delete leser_;
        ::close(rohr[0]);
        ::close(rohr[1]);
        rohr = {-1, -1};
    }
    Endesignale(const Endesignale&) = delete;
    Endesignale& operator=(const Endesignale&) = delete;

private:
    QSocketNotifier* leser_ = nullptr;
    std::array<struct sigaction, SIGNALE.size()> vorher_{};
};

#endif

} // namespace

void vonAussenBeendbar(Tftextfaden& fenster)
{
#ifdef Q_OS_WIN
    new Sitzungsende(fenster);
#else
    new Endesignale(fenster);
#endif
}
