"""The frameless window's drop shadow: drawn where a compositing manager can show it, and left
out, with the window plainly frameless, where none runs."""
import ctypes
import ctypes.util
import os
import re
import subprocess
import unittest

from harness import App, DisplayTest, end_process, spawn, wait_for
from test_placement import PLAY, start_with_audiocraft_installed


def compositing(display):
    """Whether a compositing manager holds the screen's _NET_WM_CM_S0 selection."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.name.encode())
    try:
        return x.XGetSelectionOwner(dpy, x.XInternAtom(dpy, b"_NET_WM_CM_S0", 0)) != 0
    finally:
        x.XCloseDisplay(dpy)


def frame_extents(app):
    """_GTK_FRAME_EXTENTS as (left, right, top, bottom), or None when the window has none."""
    found = re.search(r"= (\d+), (\d+), (\d+), (\d+)", app.xprop("_GTK_FRAME_EXTENTS"))
    return tuple(int(v) for v in found.groups()) if found else None


def active_window(app):
    """The window that _NET_ACTIVE_WINDOW names, or None."""
    found = re.search(r"window id # (0x[0-9a-f]+)", subprocess.run(
        ["xprop", "-root", "_NET_ACTIVE_WINDOW"], env=app.env, capture_output=True, text=True).stdout)
    return int(found.group(1), 16) if found else None


def depth(app):
    return int(re.search(r"Depth: (\d+)", app.xwininfo()).group(1))


class CompositedShadowTest(DisplayTest):
    """A real window manager that keeps frame extents out of placement (xfwm4, its own
    compositor off) and a real compositing manager that paints onto the root window (xcompmgr),
    so that a screenshot shows what the screen shows."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        env = {**os.environ, "DISPLAY": cls.display.name}

        def start(*args):
            # A class clean-up ends it even when this set-up fails part way.
            cls.addClassCleanup(end_process, spawn(args, env=env, stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL))

        start("xfwm4", "--compositor=off")
        wait_for(lambda: "_GTK_FRAME_EXTENTS" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTED"], env=env, capture_output=True, text=True).stdout,
                 what="the window manager")
        start("xcompmgr")
        wait_for(lambda: compositing(cls.display), what="the compositing manager")

    def test_frameless_window_keeps_its_shadow(self):
        app = App(self.display)
        self.addCleanup(app.close)
        app.start()
        extents = wait_for(lambda: frame_extents(app), what="frame extents")
        left, right, top, bottom = extents
        self.assertTrue(all(e > 0 for e in extents), extents)
        # An alpha visual for the shadow; the inner area inside the extents stays 400 by 500.
        self.assertEqual(depth(app), 32)
        g = app.geometry()
        self.assertEqual((g["width"] - left - right, g["height"] - top - bottom), (400, 500))

        # GTK draws a lighter shadow around a window without the focus, which a busy machine
        # may leave elsewhere for a while: the shadow judged is the focused window's.
        def focused():
            if active_window(app) == int(app.window):
                return True
            app.xdotool("windowactivate", app.window, check=False)
            return False

        wait_for(focused, step=0.5, what="the window to have the focus")

        # On screen, once the compositing manager has painted the window: the backdrop far
        # from the window, darker and darker towards the edges of the inner area on the left,
        # the right and below (the shadow falls downwards).
        x0, y0 = g["x"] + left, g["y"] + top
        faults = []

        def shadow_shown():
            shot = app.screenshot("shadow-composited")
            backdrop = app.region(shot, x0 - left - 40, y0 + 250, 1, 1)[0][0]
            sides = {
                "left": app.region(shot, x0 - 12, y0 + 250, 10, 1),
                "right": app.region(shot, x0 + 402, y0 + 250, 10, 1)[::-1],
                "below": app.region(shot, x0 + 200, y0 + 502, 1, 10)[::-1],
            }
            faults[:] = []
            for side, pixels in sides.items():
                levels = [p[0] for p in pixels]  # from farther out towards the edge
                if levels != sorted(levels, reverse=True) or backdrop - levels[-1] < 16:
                    faults.append((side, backdrop, levels))
            return not faults

        try:
            wait_for(shadow_shown, step=0.5, what="the shadow on screen")
        except AssertionError:
            self.fail(f"no shadow as expected: (side, backdrop, levels) {faults}")

    def test_launch_puts_the_window_itself_in_the_corner(self):
        """The shadow is no part of the window's outer size and position, as on Windows: the
        launch's placement puts the window's own edges on the monitor's corner."""
        def inset(app):
            left, _, top, _ = wait_for(lambda: frame_extents(app), what="frame extents")
            return left, top

        app = start_with_audiocraft_installed(self, inset)
        left, right, top, bottom = frame_extents(app)
        before = app.geometry()
        app.click(PLAY[0] + left, PLAY[1] + top)
        wait_for(lambda: app.calls("xdg-open"), what="the launch")
        g = wait_for(lambda: (g := app.geometry()) != before and g, what="a move")
        self.assertEqual((g["x"] + g["width"] - right, g["y"] + g["height"] - bottom), self.screen)


class UncompositedTest(DisplayTest):
    def test_without_a_compositing_manager_the_window_is_plainly_frameless(self):
        app = App(self.display)
        self.addCleanup(app.close)
        app.start()
        # Extents would be set when the window is sized for its page, well before the page's
        # first poll reaches the stand-in.
        wait_for(lambda: app.calls("wsl"), what="the page's first poll")
        self.assertIsNone(frame_extents(app))
        self.assertEqual(depth(app), 24)
        g = app.geometry()
        self.assertEqual((g["width"], g["height"]), (400, 500))


if __name__ == "__main__":
    unittest.main()
