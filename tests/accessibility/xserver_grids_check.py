#!/usr/bin/python3
"""Checks that the list grids are drawn on a real X server, reading the screen back from the server.

Offscreen tests and QWidget::grab render a widget themselves and so cannot see a grid that never
reaches the screen. This check prepares a database with `tallywise-cli` (an employee and a counting
of today), starts `tallywise` on Xvfb's xcb platform, opens the Users, History and Settings screens
through their buttons on the accessibility bus, finds a row of each grid there (the employee, today's
counting, a currency) and reads the root window back from the X server: the row's cell must show
text on the grid's background, and the grid's empty part below its rows must be one plain colour (an
unpainted grid shows whatever was on the screen before: the emblem, another screen).

    xserver_grids_check.py PATH/TO/tallywise PATH/TO/tallywise-cli
Exit status 0: all checks passed; 1: a check failed (a screenshot of the moment is kept and named);
77: Xvfb, dbus, ImageMagick or pyatspi is missing (skip).
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_support as support  # noqa: E402

EMPLOYEE = "ANNA DE VRIES"
SCREENS = [
    # (button, what a row of its grid shows, the grid's name for messages)
    ("Users", EMPLOYEE, "the users grid"),
    ("History", EMPLOYEE, "the history grid"),
    ("Settings", None, "the currencies grid"),
]


def prepare_database(cli, home):
    def run(*args):
        result = subprocess.run([cli] + list(args), env=home.env, capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise RuntimeError(f"tallywise-cli {' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout.strip()
    run("db", "init")
    user = run("db", "add-user", EMPLOYEE)
    run("db", "add-counting", "--user", user, "--till", "Till 1", "--company", "Check", "--currency", "EUR",
        "--total", "123.45")


def grid_is_drawn(shot, cell, table, rows_bottom):
    """The cell shows text on a plain background, and the grid below its last row (when the rows leave
    room) is plain."""
    cx, cy, cw, ch = cell
    inner = shot.region(cx + 2, cy + 2, cw - 4, ch - 4)
    background, share = support.dominant_share(inner)
    if background is None or share < 0.4:
        return False, f"the cell is no plain background with text (its commonest colour covers {share:.0%})"
    ink = support.ink_share(inner, background)
    if not 0.01 <= ink <= 0.6:
        return False, f"the cell shows no text ({ink:.1%} of it stands apart from its background)"
    tx, ty, tw, th = table
    scroll_bar = 20
    below_top = rows_bottom + 2
    below_height = ty + th - scroll_bar - below_top - 2
    if below_height >= 10:
        empty = shot.region(tx + 4, below_top, tw - 8 - scroll_bar, below_height)
        _, plain = support.dominant_share(empty)
        if plain < 0.97:
            return False, f"the grid's empty part is not plain ({plain:.0%} one colour): something else shows there"
    return True, ""


def main():
    args = sys.argv[1:]
    if not args or args[0] != "--wrapped":
        if len(args) != 2:
            print(__doc__)
            return 2
        if shutil.which("import") is None:
            print("SKIP: import (ImageMagick) is not installed")
            return support.SKIP
        return support.relaunch_wrapped(__file__, args, screen="1366x850x24")
    program, cli = args[1], args[2]
    session = support.open_session()
    if isinstance(session, int):
        return session
    pyatspi, bus = session
    home = support.PrivateHome()
    failures = []
    app = None
    try:
        prepare_database(cli, home)
        app = subprocess.Popen([program], env=home.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        desktop = pyatspi.Registry.getDesktop(0)
        root = support.wait_for_application(desktop, app)
        if root is None or root == "exited":
            support.report_no_application(root, app)
            return 1

        def button(name):
            found = support.find_all(root, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == name)
            return found[0] if found else None

        for name, row_text, grid in SCREENS:
            pressed = support.wait_for(lambda: button(name))
            if pressed is None or not support.press(pressed):
                failures.append(f"no button {name!r} to press")
                continue

            def showing_cell():
                def wanted(n):
                    if n.getRole() != pyatspi.ROLE_TABLE_CELL or not n.getState().contains(pyatspi.STATE_SHOWING):
                        return False
                    return bool(n.name) and (row_text is None or row_text in n.name)
                cells = support.find_all(root, wanted)
                return cells[0] if cells else None

            cell = support.wait_for(showing_cell, 20.0)
            if cell is None:
                failures.append(f"{grid}: no row on the accessibility bus")
                continue
            table = cell.parent
            while table is not None and table.getRole() != pyatspi.ROLE_TABLE:
                table = table.parent
            cell_box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            table_box = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) if table else cell_box
            cell_rect = (cell_box.x, cell_box.y, cell_box.width, cell_box.height)
            table_rect = (table_box.x, table_box.y, table_box.width, table_box.height)
            # Where the rows on show end: the empty part of the grid lies below.
            rows_bottom = cell_box.y + cell_box.height
            if table is not None:
                for cell_on_show in support.find_all(table, lambda n: n.getRole() == pyatspi.ROLE_TABLE_CELL
                                                     and n.getState().contains(pyatspi.STATE_SHOWING)):
                    box = cell_on_show.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    rows_bottom = max(rows_bottom, box.y + box.height)
            verdict = [False, ""]

            def drawn():
                shot = support.Screenshot.grab()
                verdict[0], verdict[1] = grid_is_drawn(shot, cell_rect, table_rect, rows_bottom)
                verdict.append(shot)
                return verdict[0]

            # Painting follows the screen switch; wait for it rather than read the screen once.
            if support.wait_for(drawn, 10.0):
                print(f"{grid}: drawn ({cell.name!r} at {cell_rect})")
            else:
                kept = os.path.join(tempfile.gettempdir(), f"tallywise-{name.lower()}-screen.png")
                verdict[-1].save_png(kept)
                failures.append(f"{grid} is not drawn on the X server: {verdict[1]} (screen kept in {kept})")
    except RuntimeError as e:
        failures.append(str(e))
    finally:
        if app is not None:
            support.stop_program(app)
        bus.terminate()
        home.remove()

    return support.report(failures)


if __name__ == "__main__":
    sys.exit(main())
