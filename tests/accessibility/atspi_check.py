#!/usr/bin/python3
"""Checks over the AT-SPI bus what a screen reader sees of the running program.

Starts `tallywise` under Xvfb with its own D-Bus session and Qt's accessibility bridge on, then:
finds the four category buttons as push buttons with their captions, presses one through its
accessible action and checks that its screen opened; starts `tallywise --demo` and reads the status
frame's state text.

    atspi_check.py PATH/TO/tallywise
Exit status 0: all checks passed; 1: a check failed; 77: Xvfb, dbus or pyatspi is missing (skip).
Run it inside a D-Bus session (dbus-run-session) and an X display (xvfb-run), or let it start both:
with --wrapped it assumes they are there.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_support as support  # noqa: E402
from atspi_support import find_all, wait_for  # noqa: E402

BUTTONS = ["Count", "Settings", "Users", "History"]


def check_buttons(pyatspi, root, failures):
    """The four category buttons, and pressing Settings opens its screen."""
    def buttons():
        found = find_all(root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name in BUTTONS, [])
        return found if len(found) >= 4 else None

    found = wait_for(buttons) or []
    names = [n.name for n in found]
    print("category buttons:", names)
    for name in BUTTONS:
        if name not in names:
            failures.append(f"no push button named {name!r}")

    # Press "Settings" through its accessible action; its screen (a titled panel of that name) must
    # appear.
    settings = next((n for n in found if n.name == "Settings"), None)
    if settings is None:
        return
    action = settings.queryAction()
    print("actions of Settings:", [action.getName(i) for i in range(action.nActions)])
    if not support.press(settings):
        failures.append("the Settings button has no press action")
        return

    def opened():
        panes = find_all(root, lambda n: n.getRole() in (pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER)
                         and n.name == "Settings", [])
        return panes or None

    if wait_for(opened, 10.0):
        print("screen opened: a pane named 'Settings'")
    else:
        failures.append("pressing Settings did not open its screen")
    if not wait_for(lambda: settings.getState().contains(pyatspi.STATE_CHECKED), 10.0):
        failures.append("the Settings button is not checked after pressing it")


def check_status(pyatspi, root, failures):
    """The status frame's state text: "Active" once the simulated scale is connected."""
    def status_texts():
        bars = find_all(root, lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR, [])
        return [b.name for b in bars if b.name]

    texts = wait_for(lambda: [t for t in status_texts() if "Active" in t], 20.0)
    print("status frame:", texts or status_texts())
    if not texts:
        failures.append(f"the status frame does not read 'Active' (read {status_texts()!r})")


def run_program(pyatspi, program, args, check, failures):
    """Starts the program in a home of its own, runs `check` on its accessible tree, stops it."""
    home = support.PrivateHome()
    app = subprocess.Popen([program] + args, env=home.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        root = support.wait_for_application(pyatspi.Registry.getDesktop(0), app)
        if root is None or root == "exited":
            support.report_no_application(root, app)
            failures.append("the program did not appear on the accessibility bus")
            return
        check(pyatspi, root, failures)
    finally:
        support.stop_program(app)
        home.remove()


def main():
    args = sys.argv[1:]
    if not args or args[0] != "--wrapped":
        if not args:
            print(__doc__)
            return 2
        return support.relaunch_wrapped(__file__, args[:1])
    program = args[1]
    session = support.open_session()
    if isinstance(session, int):
        return session
    pyatspi, bus = session
    failures = []
    try:
        # The buttons are pressed without the demo scale: its counting arrives at a moment of its own,
        # and a screen switch asked for while a counting is open is refused with a message box that
        # holds the press's answer until somebody closes it.
        run_program(pyatspi, program, [], check_buttons, failures)
        run_program(pyatspi, program, ["--demo"], check_status, failures)
    finally:
        bus.terminate()

    return support.report(failures)


if __name__ == "__main__":
    sys.exit(main())
