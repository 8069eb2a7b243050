// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seam at the system's boundary (libfehlerstelle.so, loaded with
// LD_PRELOAD): the libc calls that read, write, map, sync, name, remove and
// make files and folders, counted and made to fail. Only calls on watched
// paths count (the text's folder, the cache and state folders, the files the
// memory budget reads); a descriptor is resolved through /proc/self/fd at
// the time of the call. A file without a name (O_TMPFILE, or removed while
// open) resolves to "<folder>/#<inode> (deleted)" and counts as
// "<label>:/(namenlos)".
//
// A call is known by its function, its class (the watched folder's label and
// the path below it, random parts of names written XXXXXX) and its number k
// among the calls of that function on that class: that stays the same from
// run to run where several threads make calls in between. The global number
// N, the order in which all calls came, is shown too.
//
// Without the driver, from the environment (read once, at load):
//   FEHLERSTELLE_ORDNER   "T=/path:C=/path:..." the watched folders
//   FEHLERSTELLE_BUDGET=1 also the /proc and cgroup files of the budget
//   FEHLERSTELLE_SCHARF=1 counts from the start (else after
//                         fehlerstelle_scharf(1))
//   FEHLERSTELLE_ZAEHLEN  file: the count and a line "N function class phase"
//                         for each call, written when counting ends and at exit
//   FEHLERSTELLE_N        the N-th call fails ...
//   FEHLERSTELLE_ZIEL     ... or "function class k"
//   FEHLERSTELLE_ERRNO    with this errno (a name, "EIO", or a number)
//   FEHLERSTELLE_AB=1     and so does every later call of that function
//   FEHLERSTELLE_KURZ=1   a read or write moves half its bytes instead

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// What a call was: the bits of fehlerstelle_aufruf.merkmale.
enum {
    FEHLERSTELLE_ANLEGEN = 1, // an open that may make a file (O_CREAT, O_TMPFILE)
    FEHLERSTELLE_NB = 2,      // on a descriptor that does not block
};

// How a fault is made.
enum {
    FEHLERSTELLE_EINMAL = 0, // the one call fails
    FEHLERSTELLE_AB = 1,     // it and every later call of its function
    FEHLERSTELLE_KURZ = 2,   // it moves half its bytes (reads and writes)
};

struct fehlerstelle_aufruf {
    unsigned long n;       // from 1, in the order the calls came
    const char* funktion;  // "pwrite64"
    const char* klasse;    // "T:/ziel.txt.XXXXXX"
    unsigned long k;       // from 1, among the calls of `funktion` on `klasse`
    const char* abschnitt; // as fehlerstelle_abschnitt() named it then
    int merkmale;
    int fehler; // the errno it was made to fail with, 0 if none
    int kurz;   // it was made short
};

// True when the calls of the process go through the seam: it was loaded
// with LD_PRELOAD.
int fehlerstelle_vorgeladen(void);

// While counting, a file named "*.textfaden-backup-*" (the backup of a save
// in place) is copied to "<ordner>/sicherung-<i>", i from 1, just before its
// name is removed; fehlerstelle_aufgehoben() says how many were. NULL: no
// more.
void fehlerstelle_sicherungen_aufheben(const char* ordner);
int fehlerstelle_aufgehoben(void);

// Forgets the folders, the calls counted and the fault.
void fehlerstelle_zuruecksetzen(void);
// Watches `pfad` (an absolute path without links) and everything below it;
// its calls have the class "<bezeichnung>:<path below it>". With `ganz` the
// class is "<bezeichnung>:<the whole path>", for single files.
void fehlerstelle_beobachten(const char* bezeichnung, const char* pfad, int ganz);
// The calls of the memory budget: /proc/meminfo, /proc/self/mountinfo,
// /proc/self/cgroup and /sys/fs/cgroup, with the label "P".
void fehlerstelle_budget_beobachten(void);

// The k-th call of `funktion` on `klasse` fails with `fehler`, as `art`
// says; with `funktion` NULL, the k-th call of all.
void fehlerstelle_fehler(const char* funktion, const char* klasse, unsigned long k, int fehler, int art);
// No fault from now on (the counting goes on while it is on).
void fehlerstelle_kein_fehler(void);

// Counting (and the fault) on or off.
void fehlerstelle_scharf(int an);
// The phase the calls from now on belong to; `name` must outlive the count.
void fehlerstelle_abschnitt(const char* name);

// The calls counted so far, and the i-th of them (from 0); the strings
// stay valid until fehlerstelle_zuruecksetzen().
size_t fehlerstelle_anzahl(void);
int fehlerstelle_eintrag(size_t i, struct fehlerstelle_aufruf* e);
// How many calls were made to fail.
size_t fehlerstelle_getroffen(void);
// Writes the count and the list to `pfad`; 0 on success.
int fehlerstelle_protokoll(const char* pfad);

#ifdef __cplusplus
}
#endif
