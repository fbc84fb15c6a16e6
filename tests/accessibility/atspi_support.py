"""What the checks of the running program share: a virtual X display with its own D-Bus session and
accessibility bus, a private home for the program, walking the accessibility tree, waiting for a
state, and reading the screen back from the X server.

Each check runs itself again inside `xvfb-run` and `dbus-run-session` (relaunch_wrapped) and then
works with pyatspi from the system's Python.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77


def relaunch_wrapped(script, program_args, screen="1280x1024x24"):
    """Runs `script` again inside a fresh D-Bus session on a virtual X display."""
    for tool in ("xvfb-run", "dbus-run-session", "dbus-send", "Xvfb"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed")
            return SKIP
    # -noreset: the X server otherwise resets when its last client leaves (the accessibility bus
    # launcher connects to it and goes), and a program that connects during that reset is refused
    # ("could not connect to display"); on a busy machine that happened to one start in four.
    command = ["xvfb-run", "-a", "-s", f"-screen 0 {screen} -noreset",
               "dbus-run-session", "--", sys.executable, os.path.abspath(script), "--wrapped"] + list(program_args)
    return subprocess.call(command)


def find_all(node, predicate, found=None, depth=0):
    if found is None:
        found = []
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


def wait_for(what, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        value = what()
        if value:
            return value
        time.sleep(0.25)
    return what()


def accessibility_bus_up():
    query = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"]
    try:
        return "boolean true" in subprocess.run(query, capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired):
        return False


def start_accessibility_bus():
    """Starts the session's accessibility bus and waits until it has its name; None when it did not."""
    launcher = shutil.which("at-spi-bus-launcher") or "/usr/libexec/at-spi-bus-launcher"
    bus = subprocess.Popen([launcher, "--launch-immediately"]) if os.path.exists(launcher) else None
    # Qt looks the accessibility bus up once, at start: the program must not start before the bus
    # has its name on the session bus (on a busy machine that takes more than a moment).
    if not wait_for(accessibility_bus_up):
        if bus is not None:
            bus.terminate()
        return None
    return bus if bus is not None else subprocess.Popen(["true"])


def open_session():
    """pyatspi and the started accessibility bus, or the exit status when the check cannot go on
    (77 without pyatspi, 1 when the bus did not start)."""
    try:
        import pyatspi
    except ImportError:
        print("SKIP: pyatspi (python3-pyatspi) is not installed")
        return SKIP
    bus = start_accessibility_bus()
    if bus is None:
        print("FAIL: the accessibility bus did not start")
        return 1
    return pyatspi, bus


class PrivateHome:
    """A home of the program's own: settings, database and the open counting's recovery file of the
    person running the check are neither read nor left behind (a recovery file found at start makes
    the program ask about it first)."""

    def __init__(self, language="en_US.UTF-8"):
        self.path = tempfile.mkdtemp(prefix="tallywise-check-")
        self.env = dict(os.environ,
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", QT_QPA_PLATFORM="xcb",
                        HOME=self.path,
                        XDG_CONFIG_HOME=os.path.join(self.path, "config"),
                        XDG_DATA_HOME=os.path.join(self.path, "data"),
                        XDG_STATE_HOME=os.path.join(self.path, "state"),
                        XDG_CACHE_HOME=os.path.join(self.path, "cache"),
                        LANG=language, LC_ALL=language)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def wait_for_application(desktop, app, timeout=60.0):
    """The program's accessible application, "exited" when it ended first, None after the time-out."""
    def tallywise():
        if app.poll() is not None:
            return "exited"
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            # This start's program: one stopped before may still be listed for a moment.
            if child is not None and child.name and "tallywise" in child.name.lower() and process_id(child) == app.pid:
                return child
        return None
    return wait_for(tallywise, timeout)


def process_id(node):
    try:
        return node.get_process_id()
    except Exception:  # gone while asked
        return None


def report_no_application(root, app):
    print("FAIL: the program did not appear on the accessibility bus" +
          (f" (it ended with status {app.returncode})" if root == "exited" else ""))
    if root is None:
        app.terminate()
    try:
        print(app.communicate(timeout=10)[1].decode(errors="replace")[-4000:])
    except subprocess.TimeoutExpired:
        pass


def stop_program(app):
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()


def report(failures):
    """Prints each failure, or PASS; the exit status of a check."""
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("PASS")
    return 1 if failures else 0


def press(node):
    """Presses a node through its accessible action ("Press" or "Click"); False when it has none."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            action.doAction(i)
            return True
    return False


class Screenshot:
    """The X server's screen as it is shown: the root window read back from the server (ImageMagick import), not
    what a widget would render."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels  # rows of (r, g, b)

    @staticmethod
    def grab():
        # ImageMagick's import reads the root window through the server's own visual and colour map.
        raw = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True, check=True,
                             timeout=60).stdout
        return Screenshot.from_ppm(raw)

    @staticmethod
    def from_ppm(raw):
        # Binary PPM: "P6", width, height, maximum value (255), one white-space byte, RGB triples.
        fields = []
        at = 0
        while len(fields) < 4:
            while raw[at:at + 1].isspace():
                at += 1
            if raw[at:at + 1] == b"#":
                at = raw.index(b"\n", at) + 1
                continue
            end = at
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[at:end])
            at = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise ValueError(f"not an 8-bit binary PPM: {fields}")
        width, height = int(fields[1]), int(fields[2])
        data = raw[at + 1:]
        rows = []
        for y in range(height):
            line = data[y * width * 3:(y + 1) * width * 3]
            rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
        return Screenshot(width, height, rows)

    def region(self, x, y, width, height):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + width), min(self.height, y + height)
        return [self.pixels[row][x0:x1] for row in range(y0, y1)]

    def save_png(self, path):
        """Writes the screen as a PNG (for a person to look at when a check fails)."""
        import zlib
        raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in self.pixels)

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                      + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def dominant_share(pixels):
    """The most frequent colour of a region and the share of the region it covers."""
    counts = {}
    total = 0
    for row in pixels:
        for p in row:
            counts[p] = counts.get(p, 0) + 1
            total += 1
    if total == 0:
        return None, 0.0
    colour, count = max(counts.items(), key=lambda item: item[1])
    return colour, count / total


def ink_share(pixels, background):
    """The share of a region's pixels that stand clearly apart from its background (text, lines)."""
    total = ink = 0
    for row in pixels:
        for p in row:
            total += 1
            if sum(abs(a - b) for a, b in zip(p, background)) > 150:
                ink += 1
    return ink / total if total else 0.0
