"""Install, launch and stop from the rows and the close button, against generated apps/ scripts."""
import os
import signal
import socket
import subprocess
import time
import unittest
import urllib.request
from pathlib import Path

from harness import TIME_SCALE, App, DisplayTest, served_port, stand_in_apps, wait_for

SCREEN = (1280, 800)
ROW1_ICON = (342, 239)  # centre of Audiocraft's action icon, in the window
CLOSE = (376, 16)
PAGE = "http://127.0.0.1:7860"
TARGET = "/home/alice/lumenstart/audiocraft"


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def alive(pid):
    """Running, not merely a zombie waiting for its parent."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def tree(root):
    """root and every process below it."""
    parents = {int(p): parent_of(int(p)) for p in os.listdir("/proc") if p.isdigit()}
    out, queue = [], [root]
    while queue:
        pid = queue.pop(0)
        out.append(pid)
        queue += [p for p, pp in parents.items() if pp == pid]
    return out


def port_answers(app, script="launch.sh"):
    """Whether the stand-in server that script of row 1 started serves its page."""
    port = served_port(app.state / TARGET.lstrip("/"), script)
    if port is None:
        return False
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


class FlowsTest(DisplayTest):
    screen = SCREEN
    window_manager = True

    def start(self, installed=False, *setup_args, closed_streams=False):
        self.app = App(self.display, setup_args, resources=stand_in_apps())
        self.addCleanup(self.app.close)
        self.addCleanup(self.end_leftovers, self.app)
        if installed:
            marker = self.app.state / "home/alice/lumenstart/audiocraft/corvilan.txt"
            marker.parent.mkdir(parents=True)
            marker.write_text("installed\n")
            for p in (marker.parent, marker.parent.parent):
                os.chown(p, 1000, 1000)
        if closed_streams:
            self.start_without_input_and_output()
        else:
            self.app.start()
        self.wait_icon("play" if installed else "download")
        return self.app

    def start_without_input_and_output(self):
        """Starts the program with descriptors 0 and 1 closed, as some launchers leave them."""
        app = self.app
        app.proc = app.launch(["/bin/sh", "-c", 'exec "$0" 0<&- 1>&-', str(app.bin)], stderr=app.stderr)
        app.window = wait_for(app._find_window, what="the window")

    def end_leftovers(self, app):
        """Whatever a test left running would hold the port for the next one."""
        consoles = app.state / "consoles"
        roots = [int(p.stem) for p in consoles.glob("*.log")] if consoles.exists() else []
        for pid in {p for r in roots for p in tree(r)} | set(getattr(app, "launched", ())):
            if alive(pid) and pid != os.getpid():
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        wait_for(lambda: not port_answers(app), timeout=10, what="the port to close")

    def wait_icon(self, kind, timeout=20):
        self.app.wait_action_icon(ROW1_ICON, kind, f"flows-{kind}", timeout)

    def quickedit(self):
        rows = [line.split("\t") for line in (self.app.state / "registry").read_text().splitlines()]
        return [r[3] for r in rows if r[:2] == ["HKEY_CURRENT_USER\\Console", "QuickEdit"]]

    def taskkills(self):
        return [c for c in self.app.calls("cmd") if c[1:2] == ["taskkill"]]

    def launch(self):
        """Clicks play and waits for the test server; gives the interpreter's id and its tree."""
        app = self.app
        app.click(*ROW1_ICON)
        lines = app.wait_log("Launched Pid: ")
        pid = int(lines[0].rsplit(" ", 1)[1])
        wait_for(lambda: port_answers(app), what="the launched server")
        app.launched = tree(pid)
        self.assertGreaterEqual(len(app.launched), 3, app.launched)  # cmd, wsl, ... the server
        return pid, app.launched

    def test_install_shows_spinner_then_play_and_leaves_marker(self):
        app = self.start()
        home = app.state / "home/alice/lumenstart/audiocraft"
        app.click(*ROW1_ICON)
        # The script holds until told to finish, so the busy row can be seen.
        wait_for(lambda: (home / "install-args.txt").exists(), what="the install script")
        self.wait_icon("spinner")
        self.assertFalse((home / "corvilan.txt").exists())
        source = app.bin.parent / "apps" / "audiocraft"
        (source / "go").touch()
        self.wait_icon("play")
        marker = home / "corvilan.txt"
        self.assertEqual(marker.stat().st_uid, 1000)  # written as alice
        script = str(source / "install.sh")
        installs = [c for c in app.calls("cmd") if c[1:2] == ["start"]]
        self.assertEqual(installs, [["/c", "start", "/wait", "wsl", "-u", "alice", "-e", "bash", script,
                                     TARGET, str(source)]])
        self.assertEqual((home / "install-args.txt").read_text().splitlines(),
                         [script, TARGET, str(source)])
        app.wait_log("Audiocraft is successfully installed. [code: 0; signal: null]")

    def test_install_works_when_started_without_standard_input_and_output(self):
        app = self.start(closed_streams=True)
        for fd in (0, 1):
            self.assertEqual(os.readlink(f"/proc/{app.proc.pid}/fd/{fd}"), "/dev/null")
        home = app.state / "home/alice/lumenstart/audiocraft"
        app.click(*ROW1_ICON)
        wait_for(lambda: (home / "install-args.txt").exists(), what="the install script")
        (app.bin.parent / "apps" / "audiocraft" / "go").touch()
        app.wait_log("Audiocraft is successfully installed. [code: 0; signal: null]")
        self.wait_icon("play")
        self.assertEqual((home / "corvilan.txt").read_text(), "installed\n")

    def test_launch_moves_window_on_top_and_opens_the_served_page(self):
        app = self.start(True)
        self.assertEqual(self.quickedit(), ["0x1"])
        self.assertNotIn("_NET_WM_STATE_ABOVE", app.xprop("_NET_WM_STATE"))
        self.launch()
        corner = {"x": SCREEN[0] - 400, "y": SCREEN[1] - 500, "width": 400, "height": 500}
        wait_for(lambda: app.geometry() == corner, timeout=5, what="the bottom-right corner")
        self.assertIn("_NET_WM_STATE_ABOVE", app.xprop("_NET_WM_STATE"))
        wait_for(lambda: self.quickedit() == ["0x0"], timeout=5, what="QuickEdit off")
        self.assertEqual(app.calls("xdg-open"), [[PAGE]])
        # The script serves its target folder, its working directory and argument.
        served = f"http://127.0.0.1:{served_port(app.state / TARGET.lstrip('/'))}"
        with urllib.request.urlopen(served, timeout=5) as reply:
            self.assertEqual(reply.status, 200)
            self.assertIn(b"corvilan.txt", reply.read())
        self.wait_icon("x-mark")
        launches = [c for c in app.calls("cmd") if c[1:2] == ["start"]]
        self.assertEqual(launches, [["/c", "start", "/wait", "/min", "wsl", "-u", "alice", "--cd", TARGET,
                                     "-e", "bash", str(app.bin.parent / "apps/audiocraft/launch.sh"),
                                     TARGET]])

    def test_stop_ends_the_launch_tree_and_restores_quickedit(self):
        app = self.start(True)
        pid, launched = self.launch()
        wait_for(lambda: self.quickedit() == ["0x0"], timeout=5, what="QuickEdit off")
        corner = wait_for(lambda: (g := app.geometry())["x"] > 0 and g, timeout=5, what="the move")
        app.click(*ROW1_ICON)
        wait_for(lambda: not any(alive(p) for p in launched), timeout=10, what="the launch tree to end")
        self.assertFalse(port_answers(app))
        self.assertEqual(self.taskkills(), [["/c", "taskkill", "/f", "/t", "/pid", str(pid)]])
        wait_for(lambda: self.quickedit() == ["0x1"], timeout=5, what="QuickEdit restored")
        self.wait_icon("play")
        self.assertNotIn("_NET_WM_STATE_ABOVE", app.xprop("_NET_WM_STATE"))
        self.assertEqual(app.geometry(), corner)  # no longer on top, but left where it was

    def close_while_running(self):
        app = self.start(True)
        pid, launched = self.launch()
        wait_for(lambda: self.quickedit() == ["0x0"], timeout=5, what="QuickEdit off")
        wait_for(lambda: app.geometry()["x"] > 0, timeout=5, what="the move")
        app.click(*CLOSE)  # relative to the window, which now sits in the corner
        self.assertEqual(app.wait_exit(), 0)
        return pid, launched

    def test_close_kills_every_listed_process_and_exits(self):
        pid, _ = self.close_while_running()
        self.assertEqual(self.taskkills(), [["/c", "taskkill", "/f", "/t", "/pid", str(pid)]])
        self.assertEqual(self.quickedit(), ["0x0"])  # closing restores nothing

    def test_close_leaves_nothing_running(self):
        _, launched = self.close_while_running()
        wait_for(lambda: not any(alive(p) for p in launched), timeout=10, what="the launch tree to end")
        self.assertFalse(port_answers(self.app))

    def test_a_listed_id_whose_process_ended_is_never_killed(self):
        for how in ("row", "close"):
            with self.subTest(how):
                app = self.start(True)
                pid, _ = self.launch()
                # The interpreter ends behind the page's back; its id may go to anyone now.
                os.kill(pid, signal.SIGKILL)
                wait_for(lambda: not os.path.exists(f"/proc/{pid}"), timeout=10, what="the id to be free")
                # The end reaches the page through its child's event, which the page leaves no
                # trace of: give it a moment, stretched as every deadline is.
                time.sleep(0.5 * TIME_SCALE)
                other = self.take_id(pid)
                self.addCleanup(other.wait)
                self.addCleanup(other.kill)
                if how == "row":
                    app.click(*ROW1_ICON)
                    self.wait_icon("play")
                else:
                    app.click(*CLOSE)
                    self.assertEqual(app.wait_exit(), 0)
                time.sleep(1)  # a kill, if one were sent, would have landed by now
                self.assertIsNone(other.poll(), f"{how}: pid {other.pid} (ended id {pid})")
                self.assertEqual(self.taskkills(), [])
                self.doCleanups()

    def take_id(self, pid):
        """A process unrelated to the page, if possible under the ended interpreter's very id."""
        for _ in range(50):
            try:
                Path("/proc/sys/kernel/ns_last_pid").write_text(str(pid - 1))
            except OSError:
                break
            proc = subprocess.Popen(["sleep", "120"])
            if proc.pid == pid:
                return proc
            proc.kill()
            proc.wait()
        return subprocess.Popen(["sleep", "120"])


if __name__ == "__main__":
    unittest.main()
