// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ending from outside: SIGTERM, SIGHUP and SIGINT (the session ends, the
// terminal goes, Ctrl+C), and on Windows the end of the session (log-off,
// shut-down). Outside a command the program ends as when its window is
// closed. A command still running is stopped first, as "Abbrechen" stops
// it (a save leaves the old file as it was and nothing beside it), and the
// program ends once it has.
//
// A signal handler may do next to nothing safely: it writes the signal's
// number into a pipe of the process's own, and the window's event loop,
// which reads the other end, does the rest. A signal ignored when the
// program started (nohup's SIGHUP, SIGINT in a shell's background job)
// stays ignored, as its starter meant.
//
// Windows asks every window before the session ends (WM_QUERYENDSESSION).
// While a command runs, the answer is no, with a reason the system shows
// (ShutdownBlockReasonCreate), and the command is stopped; the program ends
// once it has. When the session ends all the same (WM_ENDSESSION), the
// answer waits until the stopped command has ended: the system may end the
// process as soon as it has its answer.

class Tftextfaden;

// For as long as `fenster` lives.
void vonAussenBeendbar(Tftextfaden& fenster);
