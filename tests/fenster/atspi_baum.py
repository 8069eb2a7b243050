#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads ptextfaden's main window through AT-SPI, as a screen reader does.

--warten      waits until the AT-SPI registry answers (exit 1 if it never does)
--pid PID --datei PATH
              finds the program of this process and opens PATH by keyboard
              (xdotool: Alt+D, Return, the name typed into the open dialog,
              Return), waits until the list shows the three lines, prints the
              tree of the main window, checks the list's rows, the result
              fields' and the tool-bar buttons' names, then presses "Close"
              through AT-SPI
"""

import argparse
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

ZEILEN = ["Käse und Brot", "schöne Grüße", "Ärger in Latin-1"]
ERGEBNISFELDER = sorted(["Textlänge 1. Zeile", "erste 5 Zeichen", "letzten 10 Zeichen",
                         "Vokalmenge", "Wortmenge", "Textlänge", "Vokalmenge", "Wortmenge"])
WERKZEUGE = ["Datei öffnen", "Datei speichern", "Textlänge 1. Zeile",
             "ersten 5 Zeichen", "letzten 10 Zeichen"]
ZUSTAENDE = [("focused", Atspi.StateType.FOCUSED), ("selected", Atspi.StateType.SELECTED),
             ("selectable", Atspi.StateType.SELECTABLE), ("showing", Atspi.StateType.SHOWING)]


def warten(bedingung, sekunden, was):
    frist = time.monotonic() + sekunden
    while True:
        try:
            ergebnis = bedingung()
        except GLib.Error:
            ergebnis = None
        if ergebnis:
            return ergebnis
        if time.monotonic() > frist:
            raise SystemExit(f"timed out waiting for {was}")
        time.sleep(0.1)


def kinder(obj):
    try:
        n = obj.get_child_count()
    except GLib.Error:
        return []
    return [k for k in (obj.get_child_at_index(i) for i in range(n)) if k is not None]


def knoten(obj):
    """Every object below obj, obj included, depth first."""
    yield obj
    for k in kinder(obj):
        yield from knoten(k)


def zustaende(obj):
    menge = obj.get_state_set()
    return [name for name, art in ZUSTAENDE if menge.contains(art)]


def zeile(obj, tiefe, ursprung):
    text = f'{"  " * tiefe}[{obj.get_role_name()}] "{obj.get_name()}"'
    if obj.get_role() in (Atspi.Role.LIST, Atspi.Role.LIST_ITEM):
        # Screen coordinates, shown relative to the window's corner.
        r = obj.get_extents(Atspi.CoordType.SCREEN)
        text += f" at {r.x - ursprung.x},{r.y - ursprung.y} {r.width}x{r.height}"
        if obj.get_role() == Atspi.Role.LIST_ITEM:
            text += " {" + ", ".join(zustaende(obj)) + "}"
        else:
            text += f", {obj.get_child_count()} children"
    return text


def ausgeben(obj, tiefe=0, ursprung=None):
    ursprung = ursprung or obj.get_extents(Atspi.CoordType.SCREEN)
    print(zeile(obj, tiefe, ursprung))
    for k in kinder(obj):
        ausgeben(k, tiefe + 1, ursprung)


def xdotool(*argumente):
    return subprocess.run(["xdotool", *argumente], check=True, capture_output=True, text=True).stdout


def fenster(app, titel):
    return next((f for f in kinder(app) if f.get_name() == titel), None)


def fokussiert(wurzel):
    """The object below wurzel that has the keyboard focus, if any."""
    for o in knoten(wurzel):
        o.clear_cache()
        if o.get_state_set().contains(Atspi.StateType.FOCUSED):
            return o
    return None


def tastaturfokus(app, pid, titel):
    """Gives the X input focus to the window of this title (there is no
    window manager) and waits until the program has a focused object in it."""
    f = warten(lambda: fenster(app, titel), 20, f'the window "{titel}"')
    nummer = xdotool("search", "--sync", "--all", "--onlyvisible", "--pid", str(pid), "--name", f"^{titel}$").split()[0]
    xdotool("windowfocus", "--sync", nummer)

    def aktiv():
        f.clear_cache()
        return f.get_state_set().contains(Atspi.StateType.ACTIVE)
    warten(aktiv, 10, f'"{titel}" to become the active window')
    return f, warten(lambda: fokussiert(f), 10, f'the keyboard focus in "{titel}"')


def oeffnen(app, pid, datei):
    hauptfenster, _ = tastaturfokus(app, pid, "Arbeit mit Textfaden")
    # Alt+D opens "Datei", whose first item is "Öffnen".
    xdotool("key", "alt+d")
    warten(lambda: any(o.get_role() == Atspi.Role.MENU_ITEM and o.get_name() == "Öffnen"
                       and o.get_state_set().contains(Atspi.StateType.SHOWING)
                       for o in knoten(hauptfenster)), 10, 'the menu "Datei"')
    xdotool("key", "Return")
    dialog, feld = tastaturfokus(app, pid, "Open existing file")
    if feld.get_role() != Atspi.Role.TEXT:
        raise SystemExit(f"the open dialog starts in {feld.get_role_name()} \"{feld.get_name()}\", not its name field")
    xdotool("type", "--delay", "10", datei)
    def getippt():
        feld.clear_cache()
        return Atspi.Text.get_text(feld, 0, -1)
    try:
        warten(lambda: getippt() == datei, 10, "the typed name in the open dialog")
    except SystemExit:
        print(f'typed: "{getippt()}" into [{feld.get_role_name()}] "{feld.get_name()}"')
        raise
    xdotool("key", "Return")
    return hauptfenster


def programm_finden(pid):
    for app in kinder(Atspi.get_desktop(0)):
        if app.get_process_id() == pid:
            return app
    return None


def pruefen(hauptfenster):
    fehler = []
    alle = list(knoten(hauptfenster))

    listen = [o for o in alle if o.get_role() == Atspi.Role.LIST]
    if [o.get_name() for o in listen] != ["Textzeilen"]:
        fehler.append(f"lists: {[o.get_name() for o in listen]}, expected one named Textzeilen")
    else:
        liste = listen[0]
        zeilen = kinder(liste)
        namen = [z.get_name() for z in zeilen]
        if namen != ZEILEN:
            fehler.append(f"rows {namen}, expected {ZEILEN}")
        rahmen = liste.get_extents(Atspi.CoordType.SCREEN)
        for z in zeilen:
            r = z.get_extents(Atspi.CoordType.SCREEN)
            if z.get_role() != Atspi.Role.LIST_ITEM:
                fehler.append(f'row "{z.get_name()}" has the role {z.get_role_name()}')
            if not (rahmen.x <= r.x < rahmen.x + rahmen.width and rahmen.y <= r.y < rahmen.y + rahmen.height):
                fehler.append(f'row "{z.get_name()}" at {r.x},{r.y} lies outside the list')
            if not {"selectable", "showing"} <= set(zustaende(z)):
                fehler.append(f'row "{z.get_name()}" has the states {zustaende(z)}')

    felder = sorted(o.get_name() for o in alle if o.get_role() == Atspi.Role.TEXT
                    and o.get_name() != "Weitere Funktionen im Menü")
    if felder != ERGEBNISFELDER:
        fehler.append(f"result fields {felder}, expected {ERGEBNISFELDER}")

    leisten = [o for o in alle if o.get_role() == Atspi.Role.TOOL_BAR]
    knoepfe = [k.get_name() for leiste in leisten for k in kinder(leiste)
               if k.get_role() == Atspi.Role.PUSH_BUTTON
               and k.get_state_set().contains(Atspi.StateType.SHOWING)]
    if knoepfe != WERKZEUGE:
        fehler.append(f"tool-bar buttons {knoepfe}, expected {WERKZEUGE}")
    return fehler


def schliessen(hauptfenster):
    knopf = next(o for o in knoten(hauptfenster)
                 if o.get_role() == Atspi.Role.PUSH_BUTTON and o.get_name() == "Close")
    with warnings.catch_warnings():  # its replacement, get_name, came after 2.46
        warnings.simplefilter("ignore", DeprecationWarning)
        namen = [Atspi.Action.get_action_name(knopf, i) for i in range(Atspi.Action.get_n_actions(knopf))]
    Atspi.Action.do_action(knopf, namen.index("Press") if "Press" in namen else 0)


def zeilen_der_liste(hauptfenster):
    liste = next(o for o in knoten(hauptfenster) if o.get_role() == Atspi.Role.LIST)
    liste.clear_cache()
    return kinder(liste)


def warten_auf_zeile(hauptfenster, nummer, zustand):
    def erreicht():
        zeilen = zeilen_der_liste(hauptfenster)
        return len(zeilen) > nummer and {*zustand} <= set(zustaende(zeilen[nummer]))
    warten(erreicht, 10, f"row {nummer} to be {', '.join(zustand)}")


def main():
    argumente = argparse.ArgumentParser()
    argumente.add_argument("--warten", action="store_true")
    argumente.add_argument("--pid", type=int)
    argumente.add_argument("--datei")
    a = argumente.parse_args()
    Atspi.init()

    if a.warten:
        warten(lambda: Atspi.get_desktop(0).get_child_count() >= 0 and Atspi.get_desktop(0).get_name(),
               10, "the AT-SPI registry")
        return 0

    app = warten(lambda: programm_finden(a.pid), 20, "ptextfaden on the AT-SPI bus")
    hauptfenster = oeffnen(app, a.pid, a.datei)

    def liste_gefuellt():
        for o in knoten(hauptfenster):
            if o.get_role() == Atspi.Role.LIST:
                o.clear_cache()
                return o.get_child_count() == len(ZEILEN)
        return False

    warten(liste_gefuellt, 20, "the list to show the three lines")
    # With no window manager the dialog's completion popup may outlive the
    # dialog and keep the keyboard: Escape closes it (and does nothing in the
    # main window). Then the main window gets the keyboard back, as a window
    # manager would give it: the list has the focus, on its first row.
    xdotool("key", "Escape")
    tastaturfokus(app, a.pid, "Arbeit mit Textfaden")
    warten_auf_zeile(hauptfenster, 0, ["focused"])
    hauptfenster.clear_cache()
    print(f'Accessibility tree of "{hauptfenster.get_name()}" (application "{app.get_name()}"):')
    ausgeben(hauptfenster)
    fehler = pruefen(hauptfenster)
    # A key moves the current row, and the screen reader sees it move.
    xdotool("key", "Down")
    try:
        warten_auf_zeile(hauptfenster, 1, ["focused", "selected"])
    except SystemExit as e:
        fehler.append(f"after Down: {e}")
    for f in fehler:
        print("FAIL:", f)
    schliessen(hauptfenster)
    return 1 if fehler else 0


if __name__ == "__main__":
    sys.exit(main())
