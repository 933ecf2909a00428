"""A `wsl` or `cmd` that stops answering: the program holds a bounded number of its calls, every
other call still answers, the status comes back once `wsl` does, the stop and close buttons
still end what runs, and however the program ends nothing it started is left. A page whose web
process dies comes back by itself, after the host has ended what the old page started."""
import os
import shutil
import signal
import tempfile
import time
import unittest
from pathlib import Path

import test_exit as exits
from harness import SOURCE, TIME_SCALE, App, DisplayTest, stand_in_apps, wait_for
from test_exit import ROW_1, request_close
from test_flows import CLOSE, alive, parent_of, port_answers, tree
from test_trust import Probe

MOST_WSL_CHILDREN = 32
MOST_TICKS = 8  # the page keeps at most this many status ticks under way
HANG_SECONDS = 60  # how long `wsl` hangs in the long test; a fixed span, not a deadline

# Stands in for wsl.exe ahead of sim/: while the file $LUMENSTART_WSL_HANG exists every call
# hangs, as a stuck WSL service makes them; then it answers as the stand-in does.
HANGING_WSL = """#!/bin/sh
while [ -e "$LUMENSTART_WSL_HANG" ]; do sleep 0.1; done
exec "$LUMENSTART_SIM/wsl" "$@"
"""

# The calls the page makes besides its poll, each timed in the page: the close button's kill,
# a page command that runs a program, and a file-system query.
TIMED_CALLS = """
const I = window.__APPSHELL_INTERNALS__;
const calls = {
  taskkill: () => I.invoke("plugin:shell|execute",
      {program: "exec-cmd", args: ["/c", "taskkill", "/f", "/t", "/pid", "999999"], options: {}}),
  run_cmd: () => I.invoke("run_cmd", {bin: "true", args: []}),
  fs: () => I.invoke("plugin:fs|exists", {path: "/tmp"}),
};
const out = {};
for (const [name, call] of Object.entries(calls)) {
  const start = performance.now();
  let settled;
  try { await call(); settled = "resolved"; } catch (e) { settled = "rejected: " + e; }
  out[name] = {ms: performance.now() - start, settled};
}
return out;
"""


def wsl_children(app):
    """The program's own children that run the `wsl` stand-in."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or parent_of(int(entry)) != app.proc.pid:
            continue
        try:
            cmdline = Path(f"/proc/{entry}/cmdline").read_bytes()
        except OSError:
            continue
        if b"/hang/wsl" in cmdline:
            found.append(int(entry))
    return found


# Stands in for cmd.exe ahead of sim/: the timed calls measure the program, not the stand-in's
# own start-up, which takes seconds on a loaded machine.
QUICK_CMD = """#!/bin/sh
exit 0
"""


class StuckWsl:
    """The hanging stand-in in a folder ahead of sim/ on PATH, and its switch."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="lumenstart-hang-"))
        (self.dir / "hang").mkdir()
        for name, text in (("wsl", HANGING_WSL), ("cmd", QUICK_CMD)):
            script = self.dir / "hang" / name
            script.write_text(text)
            script.chmod(0o755)
        self.switch = self.dir / "hanging"
        self.switch.touch()
        self.env = {"PATH": f"{self.dir / 'hang'}:{SOURCE / 'sim'}:{os.environ['PATH']}",
                    "LUMENSTART_WSL_HANG": str(self.switch), "LUMENSTART_SIM": str(SOURCE / "sim")}

    def answer(self):
        self.switch.unlink()

    def close(self):
        self.switch.unlink(missing_ok=True)
        for path in sorted(self.dir.rglob("*"), reverse=True):
            path.rmdir() if path.is_dir() else path.unlink()
        self.dir.rmdir()


# Stand in for cmd.exe and wsl.exe ahead of sim/, each hanging on demand: while the file
# $HANGS/reg exists, a `reg` line hangs; while $HANGS/taskkill exists, a `taskkill` waits the
# seconds it holds first (and notes its id in $HANGS/waited once they have passed), or hangs
# when it holds "forever"; while $HANGS/wsl exists, a wsl call hangs for good, even once the
# file has gone. Each call that hangs or waits notes its id in $HANGS/pids first.
HANG = """#!/bin/sh
hang() {
  echo $$ >> "$HANGS/pids"
  while :; do sleep 5; done
}
case "$(basename "$0")/$2" in
  cmd/reg) [ -e "$HANGS/reg" ] && hang ;;
  cmd/taskkill)
    if [ -e "$HANGS/taskkill" ]; then
      delay=$(cat "$HANGS/taskkill")
      [ "$delay" = forever ] && hang
      echo $$ >> "$HANGS/pids"
      sleep "$delay"
      echo $$ >> "$HANGS/waited"
    fi ;;
  wsl/*) [ -e "$HANGS/wsl" ] && hang ;;
esac
exec "$LUMENSTART_SIM/$(basename "$0")" "$@"
"""


class Hangs:
    """The stand-ins that hang on demand, in a folder ahead of sim/ on PATH, and their switches."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="lumenstart-hangs-"))
        (self.dir / "bin").mkdir()
        for name in ("cmd", "wsl"):
            script = self.dir / "bin" / name
            script.write_text(HANG)
            script.chmod(0o755)
        self.env = {"PATH": f"{self.dir / 'bin'}:{SOURCE / 'sim'}:{os.environ['PATH']}",
                    "HANGS": str(self.dir), "LUMENSTART_SIM": str(SOURCE / "sim")}

    def set(self, switch, value=""):
        (self.dir / switch).write_text(value)

    def clear(self, switch):
        (self.dir / switch).unlink(missing_ok=True)

    def pids(self):
        """The calls that hung or waited, oldest first."""
        path = self.dir / "pids"
        return [int(p) for p in path.read_text().split()] if path.exists() else []

    def alive(self):
        return [p for p in self.pids() if alive(p)]

    def close(self):
        for pid in {p for r in self.pids() for p in tree(r)}:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.dir, ignore_errors=True)


def status_records(app):
    """The poll's records of a tick that got as far as the running list."""
    return [r for r in app.log_records() if r[2].startswith("fetch wsl: ")]


class StuckWslTest(DisplayTest):
    def start(self, probe=None):
        self.wsl = StuckWsl()
        self.addCleanup(self.wsl.close)
        app = App(self.display, extra_env={**self.wsl.env, **(probe.env if probe else {})})
        self.addCleanup(app.close)
        self.addCleanup(self.end_leftovers, app)
        app.start()
        return app

    def end_leftovers(self, app):
        """Whatever a failed test left running."""
        for pid in getattr(app, "seen", ()):
            if alive(pid):
                os.kill(pid, signal.SIGKILL)

    def watch(self, app, seconds):
        """Counts the program's `wsl` children twice a second for `seconds`; the most seen."""
        app.seen = set()
        most = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            children = wsl_children(app)
            app.seen |= {p for c in children for p in tree(c)}
            most = max(most, len(children))
            self.assertIsNone(app.proc.poll(), "the program ended")
            time.sleep(0.5)
        return most

    def assert_calls_answer(self, probe):
        timed = probe.run(TIMED_CALLS)
        for name, outcome in timed.items():
            with self.subTest(name):
                # Well under a second on a quiet machine (the figures are printed); a starved
                # call never answers, so a generous bound tells the two apart on a loaded one.
                self.assertLess(outcome["ms"], 10_000 * TIME_SCALE, (name, outcome))
        self.assertEqual(timed["taskkill"]["settled"], "resolved")
        self.assertEqual(timed["run_cmd"]["settled"], "resolved")
        return timed

    def test_a_hung_wsl_holds_a_bounded_share_starves_nothing_and_the_status_recovers(self):
        probe = Probe()
        self.addCleanup(probe.close)
        app = self.start(probe)
        wait_for(lambda: probe.run("return !!window.__APPSHELL_INTERNALS__"),
                 what="the channel's script in the page")
        most = self.watch(app, HANG_SECONDS / 2)
        first = self.assert_calls_answer(probe)
        most = max(most, self.watch(app, HANG_SECONDS / 2))
        second = self.assert_calls_answer(probe)
        print(f"\nwsl hung {HANG_SECONDS} s: at most {most} wsl children; calls took "
              f"{ {k: round(v['ms']) for k, v in first.items()} } and "
              f"{ {k: round(v['ms']) for k, v in second.items()} } ms")
        # The page keeps at most eight ticks, each with one call, under way.
        self.assertGreater(most, 4, "the poll's calls should pile up while wsl hangs")
        self.assertLessEqual(most, MOST_WSL_CHILDREN)
        # No tick got past its first query, so the page still shows what it showed at start.
        self.assertEqual(status_records(app), [])

        self.wsl.answer()
        answered = time.monotonic()
        # The calls under way finish, and the next ticks find the distribution running.
        wait_for(lambda: status_records(app), timeout=10, what="a tick to finish once wsl answers")
        print(f"status back {time.monotonic() - answered:.1f} s after wsl answered")
        self.assertIn("Ubuntu-22.04", status_records(app)[0][2].replace("\0", ""))
        wait_for(lambda: not wsl_children(app), timeout=30, what="the wsl calls to drain")

    def test_wsl_calls_that_never_return_are_ended_and_the_status_comes_back(self):
        hangs = Hangs()
        self.addCleanup(hangs.close)
        hangs.set("wsl")
        app = App(self.display, extra_env=hangs.env)
        self.addCleanup(app.close)
        app.start()
        # Every tick's place is held by a call that will never return by itself.
        wait_for(lambda: len(hangs.alive()) >= MOST_TICKS, timeout=30, what="eight stuck ticks")
        hangs.clear("wsl")
        most = 0

        def status_back():
            nonlocal most
            most = max(most, len(hangs.alive()))
            return status_records(app)

        wait_for(status_back, timeout=40, what="the status once wsl answers again")
        self.assertIn("Ubuntu-22.04", status_records(app)[0][2].replace("\0", ""))
        self.assertLessEqual(most, MOST_WSL_CHILDREN)
        wait_for(lambda: not hangs.alive(), timeout=30, what="the stuck calls to be ended")
        print(f"\nat most {most} stuck wsl calls; {len(hangs.pids())} ended at the limit")

    def test_every_way_of_ending_ends_the_hung_wsl_calls(self):
        ways = {
            "close button": (lambda app: app.click(*CLOSE), 0),
            "window manager close": (lambda app: request_close(app.env["DISPLAY"], int(app.window)), 0),
            "SIGTERM": (lambda app: app.proc.send_signal(signal.SIGTERM), 0),
            "SIGKILL": (lambda app: app.proc.send_signal(signal.SIGKILL), -signal.SIGKILL),
        }
        for how, (end, code) in ways.items():
            with self.subTest(how):
                app = self.start()
                wait_for(lambda: len(wsl_children(app)) >= 4, timeout=30, what="hung wsl calls")
                self.watch(app, 1)
                hung = set(app.seen)
                end(app)
                self.assertEqual(app.wait_exit(), code)
                wait_for(lambda: not any(alive(p) for p in hung), timeout=10,
                         what=f"{how}: the hung wsl calls to end")
                self.doCleanups()


def kill_web_process(app):
    web = [p for p in tree(app.proc.pid)
           if p != app.proc.pid and Path(f"/proc/{p}/comm").read_text().strip() == "WebKitWebProces"]
    if not web:
        raise AssertionError("no web process found")
    for pid in web:
        os.kill(pid, signal.SIGKILL)


def tree_of(app, marker):
    """The program's descendants whose command line holds marker, and everything below them."""
    found = set()
    for pid in tree(app.proc.pid):
        try:
            if marker.encode() in Path(f"/proc/{pid}/cmdline").read_bytes():
                found |= set(tree(pid))
        except OSError:
            pass
    return found


class HungCallsTest(DisplayTest):
    """Calls of the shell facility that hang, and the buttons and exits that must not wait for them."""

    # The launch machinery of the exit tests, without their tests.
    start_launchable = exits.ExitTest.start
    end_leftovers = exits.ExitTest.end_leftovers
    launch = exits.ExitTest.launch

    def hangs(self):
        hangs = Hangs()
        self.addCleanup(hangs.close)
        return hangs

    def start(self, hangs, *projects, probe=None):
        """The program with the hanging stand-ins first on PATH."""
        return self.start_launchable(*projects, extra_env={**hangs.env, **(probe.env if probe else {})})

    def test_a_hung_reg_child_of_the_page_ends_with_the_program(self):
        ways = {
            "close button": (lambda app: app.click(*CLOSE), 0),
            "SIGKILL": (lambda app: app.proc.send_signal(signal.SIGKILL), -signal.SIGKILL),
        }
        for how, (end, code) in ways.items():
            with self.subTest(how):
                hangs = self.hangs()
                hangs.set("reg")
                app = self.start(hangs)
                # The page reads QuickEdit with `reg query` as it loads.
                wait_for(hangs.alive, what="the page's reg query to hang")
                hung = {p for r in hangs.pids() for p in tree(r)}
                end(app)
                self.assertEqual(app.wait_exit(), code)
                wait_for(lambda: not any(alive(p) for p in hung), timeout=10,
                         what=f"{how}: the hung reg query to end")
                self.doCleanups()

    def test_the_stop_button_ends_a_launch_while_32_execute_calls_hang(self):
        probe = Probe()
        self.addCleanup(probe.close)
        hangs = self.hangs()
        app = self.start(hangs, "audiocraft", probe=probe)
        launched = self.launch(app)
        hangs.set("reg")
        probe.run("""
            const I = window.__APPSHELL_INTERNALS__;
            for (let i = 0; i < 32; i++)
              I.invoke("plugin:shell|execute", {program: "exec-cmd",
                  args: ["/c", "reg", "query", "HKCU\\Console"], options: {}}).catch(() => {});
            return true;""")
        wait_for(lambda: len(hangs.alive()) >= 32, timeout=30, what="32 hung execute calls")
        app.click(*ROW_1)  # the row's stop icon
        wait_for(lambda: not any(alive(p) for p in launched), timeout=20, what="the launch tree to end")

    def test_a_background_process_whose_parent_ended_ends_with_the_program(self):
        ways = {
            "close button": (lambda app: app.click(*CLOSE), 0),
            "SIGKILL": (lambda app: app.proc.send_signal(signal.SIGKILL), -signal.SIGKILL),
        }
        for how, (end, code) in ways.items():
            with self.subTest(how):
                probe = Probe()
                self.addCleanup(probe.close)
                app = self.start(self.hangs(), probe=probe)
                wait_for(lambda: probe.run("return !!window.__APPSHELL_INTERNALS__"),
                         what="the channel's script in the page")
                orphan = int(probe.run("""
                    return await window.__APPSHELL_INTERNALS__.invoke("run_cmd",
                        {bin: "sh", args: ["-c", "sleep 600 >/dev/null 2>&1 & echo $!"]});"""))
                app.launched = [orphan]  # ended by the clean-up should the test fail
                self.assertNotEqual(parent_of(orphan), app.proc.pid)  # its parent has ended
                self.assertTrue(alive(orphan))
                end(app)
                self.assertEqual(app.wait_exit(), code)
                wait_for(lambda: not alive(orphan), timeout=10, what=f"{how}: the background process to end")
                self.doCleanups()

    def test_the_close_buttons_kill_runs_within_the_exit_grace_and_a_hung_one_does_not_hold_the_exit(self):
        for delay in ("1", "forever"):
            with self.subTest(taskkill=delay):
                hangs = self.hangs()
                app = self.start(hangs, "audiocraft")
                launched = self.launch(app)
                hangs.set("taskkill", delay)
                app.click(*CLOSE)
                self.assertEqual(app.wait_exit(), 0)
                # Only a kill the exit waited for got past its wait.
                self.assertEqual((hangs.dir / "waited").exists(), delay == "1")
                kills = {p for r in hangs.pids() for p in tree(r)}
                wait_for(lambda: not any(alive(p) for p in kills | set(launched)), timeout=10,
                         what="the kill and the launch tree to end")
                self.doCleanups()


class WebProcessTest(DisplayTest):
    # The launch machinery of the exit tests, without their tests.
    start = exits.ExitTest.start
    end_leftovers = exits.ExitTest.end_leftovers
    launch = exits.ExitTest.launch

    def wait_reloaded(self, app, polls):
        wait_for(lambda: [r for r in app.log_records()
                          if r[1] == "ERROR" and "ending the children the page started" in r[2]],
                 what="the logged end of the web process and of the page's children")
        # The page loaded again starts its poll again.
        wait_for(lambda: len(status_records(app)) > polls, timeout=30, what="the page to come back")

    def test_a_dead_web_process_during_a_launch_ends_it_and_a_click_launches_afresh(self):
        app = self.start("audiocraft")
        first = self.launch(app)
        polls = len(status_records(app))
        kill_web_process(app)
        self.wait_reloaded(app, polls)
        wait_for(lambda: not any(alive(p) for p in first), timeout=10, what="the first launch to end")
        app.wait_action_icon(ROW_1, "play", "web-process-back")
        app.click(*ROW_1)
        lines = wait_for(lambda: (l := [x for x in app.log_lines() if "Launched Pid: " in x])[1:] and l,
                         what="the second launch")
        second = tree(int(lines[-1].rsplit(" ", 1)[1]))
        app.launched = sorted(set(first) | set(second))
        wait_for(lambda: port_answers(app, "serve.sh"), what="the second launch's server")
        app.click(*ROW_1)  # stop
        wait_for(lambda: not any(alive(p) for p in second), timeout=10, what="the second launch to end")
        app.click(*CLOSE)
        self.assertEqual(app.wait_exit(), 0)

    def test_a_dead_web_process_during_an_install_ends_it_and_a_click_installs_afresh(self):
        app = App(self.display, resources=stand_in_apps())
        self.addCleanup(app.close)
        app.start()
        home = app.state / "home/alice/lumenstart/audiocraft"
        app.wait_action_icon(ROW_1, "download", "install-ready")
        app.click(*ROW_1)
        wait_for(lambda: (home / "install-args.txt").exists(), what="the install script")
        first = tree_of(app, "install.sh")
        self.assertTrue(first, "the install script was not found")
        polls = len(status_records(app))
        kill_web_process(app)
        self.wait_reloaded(app, polls)
        wait_for(lambda: not any(alive(p) for p in first), timeout=10, what="the first install to end")
        # Nothing was installed, and the new page says so.
        app.wait_action_icon(ROW_1, "download", "install-again")
        (home / "install-args.txt").unlink()
        app.click(*ROW_1)
        wait_for(lambda: (home / "install-args.txt").exists(), what="the second install")
        (app.bin.parent / "apps/audiocraft/go").touch()
        app.wait_action_icon(ROW_1, "play", "installed")
        self.assertEqual((home / "corvilan.txt").read_text(), "installed\n")
        installs = [c for c in app.calls("cmd") if c[1:2] == ["start"]]
        self.assertEqual(len(installs), 2, installs)


if __name__ == "__main__":
    unittest.main()
