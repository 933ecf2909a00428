"""However the program ends, nothing that a launch started is left running; and a start is
one start, however quickly the rows are clicked."""
import ctypes
import ctypes.util
import os
import signal
import time
import unittest

from harness import LAUNCH_SCRIPT, TIME_SCALE, App, DisplayTest, stand_in_apps, wait_for
from test_flows import alive, port_answers, tree
from wm_state import CLIENT_MESSAGE, Event

ROWS = {"audiocraft": (342, 238), "manga": (342, 306)}  # the action icons of the first two rows
ROW_1, ROW_2 = ROWS.values()

# The application's server (serve.sh, on a free port) is a child of the script, not the script
# itself, and the script has a long-lived child of its own: the interpreter's end alone would
# orphan both.
LAUNCH = """#!/usr/bin/env bash
"$(dirname "$0")/serve.sh" "$1" &
sleep 600 &
wait
"""


def request_close(display, window):
    """What a window manager sends for Alt+F4 or its close button: WM_DELETE_WINDOW."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    event = Event()
    event.client.type = CLIENT_MESSAGE
    event.client.window = window
    event.client.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)


def fast_clicks(display, points):
    """Left clicks at screen points, sent to the server in one go: milliseconds apart."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    dpy = x.XOpenDisplay(display.encode())
    for px, py in points:
        xtst.XTestFakeMotionEvent(dpy, -1, px, py, 0)
        xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
        xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)


class ExitTest(DisplayTest):
    def start(self, *projects, extra_env=None):
        """The program with the given applications installed for alice, once its rows show."""
        resources = stand_in_apps()
        for p in ROWS:
            resources.update({f"apps/{p}/launch.sh": LAUNCH, f"apps/{p}/serve.sh": LAUNCH_SCRIPT})
        app = App(self.display, resources=resources, extra_env=extra_env)
        self.addCleanup(app.close)
        self.addCleanup(self.end_leftovers, app)
        for project in projects:
            marker = app.state / f"home/alice/lumenstart/{project}/corvilan.txt"
            marker.parent.mkdir(parents=True)
            marker.write_text("installed\n")
            for p in (marker.parent, marker.parent.parent):
                os.chown(p, 1000, 1000)
        app.start()
        for project in projects:
            app.wait_action_icon(ROWS[project], "play", f"exit-{project}")
        return app

    def end_leftovers(self, app):
        """Whatever a failed test left running would hold the port for the next one."""
        launched = getattr(app, "launched", ())
        for pid in launched:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not any(alive(p) for p in launched), timeout=10, what="the leftovers to end")

    def launch(self, app):
        """Clicks play on row 1 and waits for the server; gives the launched processes."""
        app.click(*ROW_1)
        pid = int(app.wait_log("Launched Pid: ")[0].rsplit(" ", 1)[1])
        app.launched = [pid]

        def whole_tree():
            # Kept as it grows, so that a test failing part way still ends what had started.
            app.launched = sorted(set(app.launched) | set(tree(pid)))
            # cmd, wsl and what runs in the sandbox: the script, the server and the sleep.
            return port_answers(app, "serve.sh") and len(app.launched) >= 5

        wait_for(whole_tree, what="the launched server and the whole launch tree")
        return app.launched

    def test_every_way_of_ending_ends_the_launched_tree_with_exit_code_0(self):
        ways = {
            "window manager close": lambda app: request_close(app.env["DISPLAY"], int(app.window)),
            "SIGTERM": lambda app: app.proc.send_signal(signal.SIGTERM),
            "SIGINT": lambda app: app.proc.send_signal(signal.SIGINT),
            "SIGHUP": lambda app: app.proc.send_signal(signal.SIGHUP),
        }
        for how, end in ways.items():
            with self.subTest(how):
                app = self.start("audiocraft")
                launched = self.launch(app)
                end(app)
                self.assertEqual(app.wait_exit(), 0)
                wait_for(lambda: not any(alive(p) for p in launched), timeout=10,
                         what=f"{how}: the launch tree to end")
                self.doCleanups()

    def test_a_killed_program_leaves_no_launched_tree(self):
        app = self.start("audiocraft")
        launched = self.launch(app)
        app.proc.send_signal(signal.SIGKILL)
        self.assertEqual(app.wait_exit(), -signal.SIGKILL)
        wait_for(lambda: not any(alive(p) for p in launched), timeout=10, what="the launch tree to end")

    def test_two_quick_launch_clicks_start_one_launch(self):
        app = self.start("audiocraft", "manga")
        g = app.geometry()
        fast_clicks(app.env["DISPLAY"], [(g["x"] + x, g["y"] + y) for x, y in (ROW_1, ROW_2)])
        pid = int(app.wait_log("Launched Pid: ")[0].rsplit(" ", 1)[1])
        app.launched = [pid]
        wait_for(lambda: port_answers(app, "serve.sh"), what="the launched server")
        app.launched = tree(pid)
        # The first launch has run its course once the page opens the address; a second one,
        # started by the other click, would be a moment behind it. Nothing marks that none
        # follows, so this gives it that moment, stretched as every deadline is.
        wait_for(lambda: app.calls("xdg-open"), what="the first launch to open its page")
        time.sleep(1.0 * TIME_SCALE)
        starts = [c for c in app.calls("cmd") if c[:2] == ["/c", "start"]]
        self.assertEqual(len(starts), 1, starts)
        self.assertEqual(len(app.wait_log("Launched Pid: ")), 1)


if __name__ == "__main__":
    unittest.main()
