"""However the program ends, nothing that a launch started is left running; and a start is
one start, however quickly the rows are clicked."""
import ctypes
import ctypes.util
import os
import signal
import time
import unittest

from harness import App, DisplayTest, stand_in_apps, wait_for
from test_flows import alive, port_answers, tree
from wm_state import CLIENT_MESSAGE, Event

ROW_1, ROW_2 = (342, 238), (342, 306)  # the action icons of the first two rows

# The application's server is a child of the script, not the script itself, and it has a
# long-lived child of its own: the interpreter's end alone would orphan both.
LAUNCH = """#!/usr/bin/env bash
python3 -m http.server 7860 --bind 127.0.0.1 --directory "$1" &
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
    def start(self, *projects):
        """The program with the given applications installed for alice, once its rows show."""
        resources = stand_in_apps()
        resources.update({f"apps/{p}/launch.sh": LAUNCH for p in ("audiocraft", "manga")})
        app = App(self.display, resources=resources)
        self.addCleanup(app.close)
        self.addCleanup(self.end_leftovers, app)
        for project in projects:
            marker = app.state / f"home/alice/lumenstart/{project}/corvilan.txt"
            marker.parent.mkdir(parents=True)
            marker.write_text("installed\n")
            for p in (marker.parent, marker.parent.parent):
                os.chown(p, 1000, 1000)
        app.start()
        wait_for(lambda: sum(1 for c in app.calls("wsl") if c[:1] == ["-u"]) == 4, what="the marker tests")
        time.sleep(0.5)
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
        wait_for(port_answers, what="the launched server")
        # cmd, wsl and what runs in the sandbox: the script, the server and its child.
        wait_for(lambda: len(tree(pid)) >= 5, what="the whole launch tree")
        app.launched = tree(pid)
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
        wait_for(port_answers, what="the launched server")
        app.launched = tree(pid)
        time.sleep(2)  # time enough for a second launch to show
        starts = [c for c in app.calls("cmd") if c[:2] == ["/c", "start"]]
        self.assertEqual(len(starts), 1, starts)
        self.assertEqual(len(app.wait_log("Launched Pid: ")), 1)


if __name__ == "__main__":
    unittest.main()
