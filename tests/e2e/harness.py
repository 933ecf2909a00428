"""Runs the real program under Xvfb in a fresh home, with the stand-ins on PATH."""
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("LUMENSTART_SOURCE", Path(__file__).resolve().parents[2]))
BIN = Path(os.environ.get("LUMENSTART_BIN", SOURCE / "build" / "lumenstart"))
IDENTIFIER = "com.corvilan.lumenstart"
TITLE = "Corvilan Lumenstart WSL"
ARTIFACTS = Path(os.environ.get("LUMENSTART_E2E_ARTIFACTS", SOURCE / "build" / "e2e"))


# Deadlines are stretched by this factor (default 3): a loaded or two-core machine may take
# several times as long as a quiet one, and a wait that holds returns as soon as it holds.
TIME_SCALE = float(os.environ.get("LUMENSTART_E2E_TIME_SCALE", "3"))

RECORD = re.compile(r"^\[[\d-]+\]\[[\d:]+\]\[([^\]]+)\]\[(\w+)\] (.*?)\n(?=\[|\Z)", re.S | re.M)


def near(colour, target, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def count_near(pixels, target, tolerance=40):
    return sum(1 for p in pixels if near(p, target, tolerance))


def wait_for(predicate, timeout=20.0, step=0.1, what="condition"):
    deadline = time.monotonic() + timeout * TIME_SCALE
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


def settled(measure, quiet=3.0, timeout=60.0, what="things to settle"):
    """Waits until measure() has kept its value for quiet seconds and gives that value; for what
    may still move for a while, such as poll ticks already under way when the poll stopped."""
    deadline = time.monotonic() + timeout * TIME_SCALE
    value, since = measure(), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = measure()
        if now != value:
            value, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return value
    raise AssertionError(f"timed out waiting for {what}")


def _end_with_parent():
    """Run in a child before exec: the kernel ends it when this test process dies, however that
    happens (a crash, a kill by ctest's timeout), so no server outlives its test run."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def spawn(args, **popen):
    """Starts a helper (a window manager, a drag source) that ends when this test process dies;
    the caller still ends it with end_process when its test or class is done."""
    return subprocess.Popen(args, preexec_fn=_end_with_parent, **popen)


def session_members(sid):
    """The live processes of session sid (zombies left out: they hold nothing)."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            text = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue  # ended meanwhile
        state, _ppid, _pgrp, session = text[text.rindex(")") + 2:].split()[:4]
        if int(session) == sid and state != "Z":
            members.append(int(entry))
    return members


def end_session(sid, timeout=20.0):
    """Kills every process of session sid, those that its leader left behind included (the web
    view's processes, which may still be writing to the home, the stand-ins' children), and
    waits until none is left. Its number is not given out again while any of them lives."""
    def ended():
        members = session_members(sid)
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return not members

    wait_for(ended, timeout=timeout, what=f"the processes of session {sid} to end")


def end_process(proc, timeout=10.0):
    """Terminates a child, kills it if it lingers, and reaps it."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def icon_kind(pixels, width):
    """What a row's action area shows: bright strokes (white icons) and the ring's grey."""
    bright = [[min(p) >= 200 for p in pixels[i:i + width]] for i in range(0, len(pixels), width)]
    grey = sum(1 for p in pixels if 80 <= min(p) < 200)

    def longest(lines):
        best = 0
        for line in lines:
            run = 0
            for b in line:
                run = run + 1 if b else 0
                best = max(best, run)
        return best

    lit = sum(map(sum, bright))
    if lit > 150:
        return "none"  # a page not painted yet, or something else that is no icon
    if grey >= 70:
        return "spinner"
    if longest(bright) >= 10:
        return "download"  # the tray's floor
    if longest(zip(*bright)) >= 10:
        return "play"  # the triangle's upright side
    if lit >= 15:
        return "x-mark"
    return "none"


class Display:
    """One Xvfb server; screens may start at an offset through a second screen layout."""

    def __init__(self, width=1280, height=800):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_end_with_parent)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            end_process(self.proc)
            raise AssertionError(f"Xvfb gave no display number (exit code {self.proc.returncode})")
        self.name = ":" + number

    def set_monitor(self, name, geometry, output="none"):
        """Defines a RandR monitor, e.g. ("right", "1280/338x800/211+1280+200", "screen"). GDK 3
        counts only monitors holding an output, and Xvfb has one, "screen". Kept because the
        server runs with -noreset: a reset, when the last client leaves, would drop it."""
        subprocess.run(["xrandr", "--setmonitor", name, geometry, output], env={**os.environ, "DISPLAY": self.name},
                       check=True, capture_output=True)

    def close(self):
        end_process(self.proc)


# projectDir and launch scripts of each catalogue entry, in display order.
CATALOG = (("audiocraft", ["launch.sh"]), ("manga", ["launch.sh"]),
           ("drawvane", ["launch_model.sh", "launch_gradio.sh"]), ("vbremover", ["launch.sh"]))


def stand_in_apps():
    """An apps/ folder whose scripts stand in for the real applications: each install.sh records
    its arguments and, once the file "go" appears beside it, leaves the marker; each launch script
    serves its argument folder over HTTP on a free loopback port, which served_port() reads. The
    page still opens the product's fixed address; a fixed port here would make two test runs on
    one machine collide."""
    files = {}
    for project, launches in CATALOG:
        files[f"apps/{project}/install.sh"] = INSTALL_SCRIPT
        files.update({f"apps/{project}/{name}": LAUNCH_SCRIPT for name in launches})
    return files


INSTALL_SCRIPT = """#!/usr/bin/env bash
set -eu
mkdir -p "$1"
printf '%s\\n' "$0" "$@" > "$1/install-args.txt"
while [ ! -e "$2/go" ]; do sleep 0.1; done
echo installed > "$1/corvilan.txt"
"""

LAUNCH_SCRIPT = """#!/usr/bin/env bash
exec python3 - "$1" "$(basename "$0")" <<'PY'
import functools, http.server, os, sys
folder, script = sys.argv[1], sys.argv[2]
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
path = os.path.join(folder, script + ".port")
with open(path + ".tmp", "w") as f:
    f.write(str(server.server_port))
os.replace(path + ".tmp", path)
server.serve_forever()
PY
"""


def served_port(folder, script="launch.sh"):
    """The port the stand-in launch script serves folder (a path on this machine) on, or None
    before it listens."""
    try:
        return int((Path(folder) / f"{script}.port").read_text())
    except (OSError, ValueError):
        return None


class DisplayTest(unittest.TestCase):
    """Tests that share one Xvfb server; a class may ask for another screen size, and for the
    stand-in of a window manager's state handling (wm_state.py)."""

    screen = (1280, 800)
    window_manager = False

    @classmethod
    def setUpClass(cls):
        # Class clean-ups run even when the set-up fails part way (a subclass's included), where
        # tearDownClass would not: the display and the window manager never outlive the class.
        cls.display = Display(*cls.screen)
        cls.addClassCleanup(cls.display.close)
        cls.wm = None
        if cls.window_manager:
            cls.wm = spawn([sys.executable, str(Path(__file__).with_name("wm_state.py"))],
                           env={**os.environ, "DISPLAY": cls.display.name}, stdout=subprocess.PIPE, text=True)
            cls.addClassCleanup(cls.wm.stdout.close)
            cls.addClassCleanup(end_process, cls.wm)
            if cls.wm.stdout.readline().strip() != "ready":
                raise AssertionError("the window manager's stand-in did not start")

    @classmethod
    def tearDownClass(cls):
        pass  # the class clean-ups end the display and the window manager


class App:
    """build/lumenstart in its own home, with sim/ on PATH."""

    def __init__(self, display, setup_args=(), extra_env=None, resources=None, program_folder="program"):
        self.root = Path(tempfile.mkdtemp(prefix="lumenstart-e2e-"))
        self.bin = BIN
        if resources is not None:
            # The resource folder is the program's own folder: a copy of the program beside
            # the given files, readable by the simulated users who run them.
            self.root.chmod(0o755)
            folder = self.root / program_folder
            folder.mkdir(mode=0o755)
            self.bin = folder / BIN.name
            shutil.copy2(BIN, self.bin)
            for name, text in resources.items():
                path = folder / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
                path.chmod(0o755)
        self.home = self.root / "home"
        self.state = self.root / "sim"
        self.home.mkdir()
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "DISPLAY": display.name,
            "PATH": f"{SOURCE / 'sim'}:{os.environ['PATH']}",
            "LUMENSTART_SIM_STATE": str(self.state),
            "NO_AT_BRIDGE": "1",
        })
        (self.home / ".config").mkdir()
        env.update(extra_env or {})
        self.env = env
        setup = SOURCE / "sim" / "setup-state"
        if setup.exists():
            subprocess.run([str(setup), str(self.state), *setup_args], check=True, env=env)
        self.stdout = open(self.root / "stdout.txt", "wb")
        self.stderr = open(self.root / "stderr.txt", "wb")
        self.proc = None
        self.window = None
        self.sessions = []
        self._start_session_bus()

    def _start_session_bus(self):
        """A session bus of this run's own, as a desktop has: without one GLib would start a
        bus for the whole display, with the accessibility bus behind it writing into the first
        run's home and outliving it. It goes with close(), all it started with it."""
        # Its socket in this run's folder: one in /tmp would stay behind the killed daemon.
        bus = self.launch(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                           f"--address=unix:path={self.root / 'bus'}"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        bus.stdout.close()
        if not address:
            raise AssertionError(f"the session bus did not start (exit code {bus.wait()})")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def launch(self, args, **popen):
        """Starts args in a session of its own, which close() ends whole: what the program
        started, such as the web view's processes, goes with it."""
        proc = subprocess.Popen(args, env=self.env, start_new_session=True, preexec_fn=_end_with_parent, **popen)
        self.sessions.append(proc)
        return proc

    def run(self, args, timeout=30.0):
        """Runs args to their end, as subprocess.run with text output would."""
        proc = self.launch(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        out, err = proc.communicate(timeout=timeout * TIME_SCALE)
        return subprocess.CompletedProcess(args, proc.returncode, out, err)

    def start(self):
        self.proc = self.launch([str(self.bin)], stdout=self.stdout, stderr=self.stderr, stdin=subprocess.DEVNULL)
        self.window = wait_for(self._find_window, what="the window")
        return self

    def _find_window(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"program ended early with {self.proc.returncode}: {self.read_stderr()}")
        r = self.xdotool("search", "--onlyvisible", "--name", f"^{TITLE}$", check=False)
        ids = r.stdout.split()
        return ids[0] if ids else None

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, check=check)

    def xwininfo(self):
        return subprocess.run(["xwininfo", "-id", self.window], env=self.env, capture_output=True, text=True,
                              check=True).stdout

    def geometry(self):
        out = self.xwininfo()
        fields = {}
        for line in out.splitlines():
            if ":" in line:
                k, v = line.strip().split(":", 1)
                fields[k.strip()] = v.strip()
        return {
            "x": int(fields["Absolute upper-left X"]), "y": int(fields["Absolute upper-left Y"]),
            "width": int(fields["Width"]), "height": int(fields["Height"]),
        }

    def xprop(self, prop):
        return subprocess.run(["xprop", "-id", self.window, prop], env=self.env, capture_output=True,
                              text=True).stdout

    def click(self, x, y, button=1):
        """Clicks at a point of the window's inner area."""
        g = self.geometry()
        self.xdotool("mousemove", "--sync", str(g["x"] + x), str(g["y"] + y))
        self.xdotool("click", str(button))

    def press_move(self, x0, y0, x1, y1):
        """Presses the left button at one point of the inner area, moves to another, releases."""
        g = self.geometry()
        self.xdotool("mousemove", "--sync", str(g["x"] + x0), str(g["y"] + y0))
        self.xdotool("mousedown", "1")
        time.sleep(0.3)
        for i in range(1, 11):  # in steps, as a hand would
            self.xdotool("mousemove", "--sync", str(g["x"] + x0 + (x1 - x0) * i // 10),
                         str(g["y"] + y0 + (y1 - y0) * i // 10))
            time.sleep(0.03)
        self.xdotool("mouseup", "1")
        time.sleep(0.3)

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True)
        return path

    def action_icon(self, centre, name="action-icon"):
        """What the row action icon centred at centre (in the window) shows: see icon_kind()."""
        g = self.geometry()
        # Off the window, so that no hover look shows; a look still fading is read again by the
        # callers' waits.
        self.xdotool("mousemove", str(g["x"] - 20 if g["x"] else g["x"] + 420), str(g["y"] + 240))
        x, y = centre
        return icon_kind(self.region(self.screenshot(name), g["x"] + x - 24, g["y"] + y - 16, 40, 32), 40)

    def wait_action_icon(self, centre, kind, name="action-icon", timeout=20.0):
        """Waits until the row action icon at centre shows kind: "download", "play", "x-mark",
        "spinner" or "none". Two reads in a row must agree, so that a hover look still fading
        after the pointer left is not taken for another icon."""
        reads = []

        def shows():
            reads[:] = [*reads[-1:], self.action_icon(centre, name)]
            return reads == [kind, kind]

        wait_for(shows, timeout=timeout, step=0.3, what=f"the action icon at {centre} to show {kind}")

    def visible_windows(self):
        """The ids of the display's mapped windows."""
        return set(self.xdotool("search", "--onlyvisible", "--name", "", check=False).stdout.split())

    def region(self, image, x, y, w, h):
        """The colours of a rectangle of a screenshot as a list of (r, g, b)."""
        out = subprocess.run(["convert", str(image), "-crop", f"{w}x{h}+{x}+{y}", "-depth", "8", "txt:-"],
                             capture_output=True, text=True, check=True).stdout
        pixels = []
        for line in out.splitlines()[1:]:
            hexpart = line.split("#")[1][:6]
            pixels.append(tuple(int(hexpart[i:i + 2], 16) for i in (0, 2, 4)))
        return pixels

    @property
    def log_dir(self):
        return self.home / ".local/share" / IDENTIFIER / "logs"

    def log_lines(self, name="Lumenstart_WSL.log"):
        path = self.log_dir / name
        return path.read_text(errors="replace").splitlines() if path.exists() else []

    def log_records(self, name="Lumenstart_WSL.log"):
        """(target, level, message) of each record; a message may hold line ends of its own."""
        path = self.log_dir / name
        text = path.read_bytes().decode(errors="replace") if path.exists() else ""
        return RECORD.findall(text)

    def wait_log(self, needle, timeout=20.0):
        return wait_for(lambda: [l for l in self.log_lines() if needle in l], timeout=timeout,
                        what=f"log line {needle!r}")

    def calls(self, program):
        path = self.state / f"calls-{program}.jsonl"
        if not path.exists():
            return []
        return [json.loads(line) for line in path.read_text().splitlines() if line.strip()]

    def wait_exit(self, timeout=20.0):
        return self.proc.wait(timeout=timeout * TIME_SCALE)

    def read_stderr(self):
        self.stderr.flush()
        return (self.root / "stderr.txt").read_text(errors="replace")

    def close(self):
        """Ends what this run started and removes its folder; a second call finds nothing to do."""
        # The program's session first, then the bus's, so the bus sees no client go astray.
        while self.sessions:
            proc = self.sessions.pop()
            end_session(proc.pid)
            proc.wait()
        self.stdout.close()
        self.stderr.close()
        if self.root.exists():
            shutil.rmtree(self.root)
