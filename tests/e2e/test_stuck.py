"""A `wsl` that stops answering: the program holds a bounded number of its calls, every other
call still answers, the status comes back once `wsl` does, and however the program ends
nothing it started is left. A page whose web process dies comes back by itself."""
import os
import signal
import tempfile
import time
import unittest
from pathlib import Path

import test_exit as exits
from harness import SOURCE, TIME_SCALE, App, DisplayTest, wait_for
from test_exit import request_close
from test_flows import CLOSE, alive, parent_of, port_answers, tree
from test_trust import Probe

MOST_WSL_CHILDREN = 32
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


class WebProcessTest(DisplayTest):
    # The launch machinery of the exit tests, without their tests.
    start = exits.ExitTest.start
    end_leftovers = exits.ExitTest.end_leftovers
    launch = exits.ExitTest.launch

    def test_a_dead_web_process_comes_back_and_the_close_button_still_ends_everything(self):
        app = self.start("audiocraft")
        launched = self.launch(app)
        polls = len(status_records(app))
        web = [p for p in tree(app.proc.pid)
               if p != app.proc.pid and Path(f"/proc/{p}/comm").read_text().strip() == "WebKitWebProces"]
        self.assertTrue(web, "no web process found")
        for pid in web:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: [r for r in app.log_records() if r[1] == "ERROR" and "web process" in r[2]],
                 what="the logged end of the web process")
        # The page loaded again starts its poll again.
        wait_for(lambda: len(status_records(app)) > polls, timeout=30, what="the page to come back")
        self.assertTrue(port_answers(app, "serve.sh"), "the launched server ended with the page")
        app.wait_action_icon((342, 238), "play", "web-process-back")
        app.click(*CLOSE)
        self.assertEqual(app.wait_exit(), 0)
        wait_for(lambda: not any(alive(p) for p in launched), timeout=10, what="the launch tree to end")


if __name__ == "__main__":
    unittest.main()
