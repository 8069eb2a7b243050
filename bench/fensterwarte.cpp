// SPDX-License-Identifier: GPL-3.0-or-later
// Manual check, not a test: start-up as a desktop sees it.
//
//   fensterwarte [--beenden] PROGRAM [ARGS...]
//
// Starts PROGRAM and prints, on a line of its own, "map MS": the
// milliseconds from starting it until the X server maps its first top-level
// window (the MapNotify a window manager or a compositor acts on), read
// from the server's own events on the root window; then waits for PROGRAM
// to end, or with --beenden ends it (SIGTERM) once the window is mapped,
// for a program that does not end by itself. An argument "@jetzt" becomes
// the system clock's time in nanoseconds as PROGRAM starts (startzeit's
// LAUNCH_NS). What PROGRAM prints goes to the same standard output. "map -1"
// when no window was mapped within 20 s. The display is $DISPLAY.
// See startzeit.sh.

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double msSeit(std::chrono::steady_clock::time_point anfang)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - anfang).count();
}

} // namespace

int main(int argc, char** argv)
{
    const bool beenden = argc > 1 && std::strcmp(argv[1], "--beenden") == 0;
    if (beenden) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: fensterwarte [--beenden] PROGRAM [ARGS...]\n");
        return 2;
    }
    int bildschirm = 0;
    xcb_connection_t* x = xcb_connect(nullptr, &bildschirm);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "fensterwarte: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; i < bildschirm; ++i)
        xcb_screen_next(&it);
    const xcb_window_t wurzel = it.data->root;
    // Every map of a child of the root: the top-level windows. Asked and
    // answered before the program starts, so that none is missed.
    const std::uint32_t maske = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* fehler =
        xcb_request_check(x, xcb_change_window_attributes_checked(x, wurzel, XCB_CW_EVENT_MASK, &maske));
    if (fehler) {
        std::free(fehler);
        std::fprintf(stderr, "fensterwarte: cannot watch the root window\n");
        return 1;
    }
    std::fflush(stdout);
    std::string jetzt;
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "@jetzt") == 0) {
            jetzt = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
            argv[i] = jetzt.data();
        }
    const auto anfang = std::chrono::steady_clock::now();
    pid_t kind = 0;
    if (posix_spawnp(&kind, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "fensterwarte: cannot start %s\n", argv[1]);
        return 1;
    }
    double abgebildet = -1;
    pollfd warten{xcb_get_file_descriptor(x), POLLIN, 0};
    while (abgebildet < 0 && msSeit(anfang) < 20000) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(xcb_poll_for_event(x), &std::free);
        if (!e) {
            if (xcb_connection_has_error(x))
                break;
            ::poll(&warten, 1, 100);
            continue;
        }
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY
            && !reinterpret_cast<xcb_map_notify_event_t*>(e.get())->override_redirect)
            abgebildet = msSeit(anfang);
    }
    if (beenden)
        ::kill(kind, SIGTERM);
    int status = 0;
    ::waitpid(kind, &status, 0);
    std::printf("map %.2f\n", abgebildet);
    xcb_disconnect(x);
    if (beenden && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        return abgebildet < 0; // ended as asked
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
