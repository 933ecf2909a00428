"""Only the embedded page reaches the host: a dropped link, a navigation, a new window or a
frame of another origin shows nothing in place of the page and gets no answer from the
channel; and every call the page makes settles, even one the host's JSON reader refuses. A
loopback server stands in for the outside; a GTK module (tools/page_probe.cpp) runs script in
the real web view, as a page of its own would, and records the navigations the program decides."""
import http.server
import json
import select
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import uuid
from pathlib import Path

from harness import BIN, TIME_SCALE, App, DisplayTest, end_process, spawn, wait_for

TOOLS = BIN.parent / "tests" / "e2e"

# What a stranger's page tries once it is loaded: the channel's script if it was given one,
# the bare message handler without the key, and a report of what came back.
STRANGER = """<!doctype html><title>stranger</title><script>
const marker = new URLSearchParams(location.search).get("marker");
function settle(promise) {
  return Promise.race([promise.then((v) => "answered: " + v, (e) => "rejected: " + e),
                       new Promise((r) => setTimeout(() => r("no answer"), 3000))]);
}
(async () => {
  const report = { href: location.href, internals: !!window.__APPSHELL_INTERNALS__ };
  if (window.__APPSHELL_INTERNALS__)
    report.run_cmd = await settle(window.__APPSHELL_INTERNALS__.invoke(
        "run_cmd", { bin: "cmd", args: ["/c", "echo", marker] }));
  const handler = window.webkit && window.webkit.messageHandlers.appshell;
  if (handler) {
    handler.postMessage(JSON.stringify({ cmd: "run_cmd", callback: 1, error: 2, key: "",
                                         payload: { bin: "cmd", args: ["/c", "echo", marker] } }));
    report.posted = true;
  }
  await fetch("/report", { method: "POST", body: JSON.stringify(report) });
  // Framed, it tries to take the window over.
  if (window.top !== window) top.location.href = location.href + "&top";
})();
</script>"""


class Stranger:
    """A loopback server on a free port: serves STRANGER and records every request."""

    def __init__(self):
        self.requests = []
        self.reports = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests.append(self.path)
                body = STRANGER.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                owner.requests.append(self.path)
                length = int(self.headers.get("Content-Length", 0))
                owner.reports.append(json.loads(self.rfile.read(length)))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.marker = "stranger-" + uuid.uuid4().hex[:8]
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/page.html?marker={self.marker}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Probe:
    """Runs the body of an async function in the web view's top-level document."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="lumenstart-probe-"))
        self.env = {"GTK_MODULES": str(TOOLS / "libpage_probe.so"), "PAGE_PROBE_DIR": str(self.dir)}

    def run(self, body, timeout=20.0):
        result = self.dir / "result.json"
        result.unlink(missing_ok=True)
        tmp = self.dir / "request.tmp"
        tmp.write_text(body)
        tmp.rename(self.dir / "request.js")
        wait_for(result.exists, timeout=timeout, what="the probe's result")
        outcome = json.loads(result.read_text())
        if "error" in outcome:
            raise AssertionError(f"script failed: {outcome['error']}")
        return outcome["value"]

    def wait_decided(self, url):
        """Waits until the program has been asked about a navigation to url; it answers at once."""
        decisions = self.dir / "decisions.txt"
        wait_for(lambda: decisions.exists() and url in decisions.read_text().splitlines(),
                 what=f"the decision on {url}")

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def read_line(stream, timeout=20.0):
    ready, _, _ = select.select([stream], [], [], timeout * TIME_SCALE)
    if not ready:
        raise AssertionError("timed out waiting for a line")
    return stream.readline().strip()


def bright(pixels, floor=150):
    return sum(1 for p in pixels if min(p) >= floor)


class TrustTest(DisplayTest):
    def setUp(self):
        self.stranger = Stranger()
        self.addCleanup(self.stranger.close)
        self.probe = Probe()
        self.addCleanup(self.probe.close)
        self.app = App(self.display, extra_env=self.probe.env)
        self.addCleanup(self.app.close)
        self.app.start()
        # The page is up once its status poll has reached the stand-in.
        wait_for(lambda: self.app.calls("wsl"), what="the page's first poll")
        wait_for(lambda: self.probe.run("return !!window.__APPSHELL_INTERNALS__"),
                 what="the channel's script in the page")

    def assert_page_in_place(self):
        """The embedded page is still the top-level document, answers on its channel, and its
        title bar still shows its two buttons."""
        app = self.app
        self.assertIsNone(app.proc.poll())
        href = self.probe.run("return location.href")
        self.assertTrue(href.startswith("appshell://localhost/"), href)
        greeting = self.probe.run('return await window.__APPSHELL_INTERNALS__.invoke("greet", {name: "me"})')
        self.assertTrue(greeting.startswith("Hello, me!"), greeting)
        g = app.geometry()

        def buttons_drawn():
            shot = app.screenshot(f"trust-{self.id().rsplit('.', 1)[-1]}")
            return all(bright(app.region(shot, g["x"] + x, g["y"] + 4, 24, 24)) > 10 for x in (332, 364))

        wait_for(buttons_drawn, step=0.5, what="the title bar's buttons")

    def assert_stranger_got_nothing(self):
        # Nothing marks a load that did not happen: one let through would reach the stranger
        # within moments, so this gives it that long, stretched as every deadline is. A page
        # that did load reports within its own 3 s; that, at least, is waited for.
        time.sleep(1.0 * TIME_SCALE)
        if self.stranger.requests:
            wait_for(lambda: self.stranger.reports, what="the stranger's report")
        answered = [r for r in self.stranger.reports if "answered" in str(r.get("run_cmd"))]
        self.assertEqual(answered, [])
        self.assertEqual([r for r in self.stranger.reports if r.get("internals")], [])
        ran = [c for c in self.app.calls("cmd") if self.stranger.marker in c]
        self.assertEqual(ran, [])

    def test_dropped_link_changes_nothing(self):
        app = self.app
        g = app.geometry()
        source = spawn([str(TOOLS / "drag_source"), self.stranger.url, str(g["x"] + g["width"] + 60), "60"],
                       env=app.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(source.stdout.close)
        self.addCleanup(end_process, source)
        self.assertEqual(read_line(source.stdout), "ready")
        sx, sy = g["x"] + g["width"] + 120, 120
        app.xdotool("mousemove", "--sync", str(sx), str(sy))
        app.xdotool("mousedown", "1")
        tx, ty = g["x"] + 200, g["y"] + 250

        def move(i):  # in steps, as a hand would, so the drag starts and tracks
            app.xdotool("mousemove", "--sync", str(sx + (tx - sx) * i // 20), str(sy + (ty - sy) * i // 20))

        # Two steps pass GTK's threshold; the rest and the release must wait until the drag
        # holds the pointer, or a busy source would take them as a plain press and move.
        for i in (1, 2):
            move(i)
        self.assertEqual(read_line(source.stdout), "drag-begin")
        for i in range(3, 21):
            move(i)
        app.xdotool("mouseup", "1")
        # The drag took place: the source hears how it ended.
        self.assertRegex(read_line(source.stdout), "^drag-(end|failed)")
        self.assert_stranger_got_nothing()
        self.assertEqual(self.stranger.requests, [])
        self.assertEqual(app.calls("xdg-open"), [])
        self.assert_page_in_place()

    def reach_stranger(self, script, decided=True):
        self.probe.run(script.replace("URL", json.dumps(self.stranger.url)))
        if decided:
            self.probe.wait_decided(self.stranger.url)
        self.assert_stranger_got_nothing()
        self.assert_page_in_place()

    def test_navigation_is_refused(self):
        self.reach_stranger("location.href = URL")
        self.assertEqual(self.stranger.requests, [])

    def test_new_window_is_refused(self):
        # A script's window.open, without a click behind it, is settled before it returns:
        # there is no decision to wait for.
        self.reach_stranger("window.open(URL)", decided=False)
        self.assertEqual(self.stranger.requests, [])

    def test_frame_of_another_origin_gets_no_answer(self):
        self.reach_stranger('const f = document.createElement("iframe"); f.src = URL; document.body.appendChild(f)')

    def test_lone_surrogates_are_rejected_with_the_readers_text(self):
        outcomes = self.probe.run("""
            const lone = String.fromCodePoint(0x1F600).slice(0, 1);
            const settle = (p) => Promise.race([p.then((v) => ["resolved", v], (e) => ["rejected", e]),
                                                new Promise((r) => setTimeout(() => r(["pending"]), PATIENCE))]);
            const shell = window.__APPSHELL_INTERNALS__;
            return [await settle(shell.invoke("greet", { name: lone })),
                    await settle(shell.invoke("plugin:log|log", { level: 3, message: "a" + lone }))];
        """.replace("PATIENCE", str(int(10000 * TIME_SCALE))), timeout=30)
        for outcome in outcomes:
            self.assertEqual(outcome[0], "rejected", outcome)
            self.assertTrue(outcome[1].startswith("[json.exception.parse_error.101]"), outcome)
            self.assertIn("surrogate", outcome[1])
        self.assert_page_in_place()


if __name__ == "__main__":
    unittest.main()
