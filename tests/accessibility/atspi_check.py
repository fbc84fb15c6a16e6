#!/usr/bin/python3
"""Checks over the AT-SPI bus what a screen reader sees of the running program.

Starts `tallywise --demo` under Xvfb with its own D-Bus session and Qt's accessibility bridge on,
then: finds the four category buttons as push buttons with their captions, presses one through
its accessible action and checks that its screen opened, and reads the status frame's state text.

    atspi_check.py PATH/TO/tallywise
Exit status 0: all checks passed; 1: a check failed; 77: Xvfb, dbus or pyatspi is missing (skip).
Run it inside a D-Bus session (dbus-run-session) and an X display (xvfb-run), or let it start both:
with --wrapped it assumes they are there.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
BUTTONS = ["Count", "Settings", "Users", "History"]


def relaunch_wrapped(program):
    """Runs this script again inside a fresh D-Bus session on a virtual X display."""
    for tool in ("xvfb-run", "dbus-run-session", "dbus-send", "Xvfb"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed")
            return SKIP
    # -noreset: the X server otherwise resets when its last client leaves (the accessibility bus
    # launcher connects to it and goes), and a program that connects during that reset is refused
    # ("could not connect to display"); on a busy machine that happened to one start in four.
    command = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset",
               "dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--wrapped", program]
    return subprocess.call(command)


def find_all(node, predicate, found, depth=0):
    if node is None or depth > 40:
        return found
    try:
        if predicate(node):
            found.append(node)
        for i in range(node.childCount):
            find_all(node.getChildAtIndex(i), predicate, found, depth + 1)
    except Exception:  # a node that went away while walking
        pass
    return found


def accessibility_bus_up():
    query = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"]
    try:
        return "boolean true" in subprocess.run(query, capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired):
        return False


def wait_for(what, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        value = what()
        if value:
            return value
        time.sleep(0.25)
    return what()


def main():
    args = sys.argv[1:]
    if not args or args[0] != "--wrapped":
        if not args:
            print(__doc__)
            return 2
        return relaunch_wrapped(args[0])
    program = args[1]
    try:
        import pyatspi
    except ImportError:
        print("SKIP: pyatspi (python3-pyatspi) is not installed")
        return SKIP

    # The accessibility bus of this D-Bus session.
    launcher = shutil.which("at-spi-bus-launcher") or "/usr/libexec/at-spi-bus-launcher"
    bus = subprocess.Popen([launcher, "--launch-immediately"]) if os.path.exists(launcher) else None
    # Qt looks the accessibility bus up once, at start: the program must not start before the bus
    # has its name on the session bus (on a busy machine that takes more than a moment).
    if wait_for(accessibility_bus_up) is None:
        print("FAIL: the accessibility bus did not start")
        return 1

    home = tempfile.mkdtemp(prefix="tallywise-atspi-")
    # A home of its own: settings, database and the open counting's recovery file of the person
    # running the check are neither read nor left behind (a recovery file found at start makes the
    # program ask about it first).
    env = dict(os.environ,
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb", HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_STATE_HOME=os.path.join(home, "state"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8")
    app = subprocess.Popen([program, "--demo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    failures = []
    try:
        desktop = pyatspi.Registry.getDesktop(0)

        def tallywise():
            if app.poll() is not None:
                return "exited"
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name and "tallywise" in child.name.lower():
                    return child
            return None

        # A loaded machine starts the program slowly; the test's own limit is 120 s.
        root = wait_for(tallywise, timeout=60.0)
        if root is None or root == "exited":
            print("FAIL: the program did not appear on the accessibility bus" +
                  (f" (it ended with status {app.returncode})" if root == "exited" else ""))
            if root is None:
                app.terminate()
            try:
                print(app.communicate(timeout=10)[1].decode(errors="replace")[-4000:])
            except subprocess.TimeoutExpired:
                pass
            return 1

        def buttons():
            found = find_all(root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name in BUTTONS, [])
            return found if len(found) >= 4 else None

        found = wait_for(buttons) or []
        names = [n.name for n in found]
        print("category buttons:", names)
        for name in BUTTONS:
            if name not in names:
                failures.append(f"no push button named {name!r}")

        # Press "Settings" through its accessible action; its screen (a titled panel of that name)
        # must appear.
        settings = next((n for n in found if n.name == "Settings"), None)
        if settings is not None:
            action = settings.queryAction()
            names_of_actions = [action.getName(i) for i in range(action.nActions)]
            print("actions of Settings:", names_of_actions)
            index = next((i for i, a in enumerate(names_of_actions) if a.lower() in ("press", "click")), None)
            if index is None:
                failures.append("the Settings button has no press action")
            else:
                action.doAction(index)

                def opened():
                    panes = find_all(root, lambda n: n.getRole() in (pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER)
                                     and n.name == "Settings", [])
                    return panes or None

                panes = wait_for(opened, 10.0)
                if panes:
                    print("screen opened: a pane named 'Settings'")
                else:
                    failures.append("pressing Settings did not open its screen")
                if not wait_for(lambda: settings.getState().contains(pyatspi.STATE_CHECKED), 10.0):
                    failures.append("the Settings button is not checked after pressing it")

        # The status frame's state text: "Active" once the simulated scale is connected.
        def status_texts():
            bars = find_all(root, lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR, [])
            return [b.name for b in bars if b.name]

        texts = wait_for(lambda: [t for t in status_texts() if "Active" in t], 20.0)
        print("status frame:", texts or status_texts())
        if not texts:
            failures.append(f"the status frame does not read 'Active' (read {status_texts()!r})")
    finally:
        app.terminate()
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            app.kill()
        if bus is not None:
            bus.terminate()
        shutil.rmtree(home, ignore_errors=True)

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
