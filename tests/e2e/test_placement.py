"""A launch puts the window in the bottom-right corner of its monitor, also when that monitor
does not start at the screen's origin."""
import unittest

from harness import App, DisplayTest, wait_for

# Two monitors side by side on one 2560x1000 screen; the right one is shorter and starts 200 px
# down. Only the right one holds Xvfb's output, so it is the one GDK reports.
RIGHT = {"x": 1280, "y": 200, "width": 1280, "height": 800}
PLAY = (341, 238)  # Audiocraft's play icon, first row


def start_with_audiocraft_installed(test, inset=lambda app: (0, 0)):
    """The program on the test's display with Audiocraft installed for alice, once the page has
    tested the markers and shows the play icon. inset(app) gives where the page starts within
    the window: further in when the window draws its own shadow."""
    app = App(test.display)
    test.addCleanup(app.close)
    project = app.state / "home/alice/lumenstart/audiocraft"
    project.mkdir(parents=True)
    (project / "corvilan.txt").write_text("installed\n")
    app.start()
    x, y = inset(app)
    app.wait_action_icon((PLAY[0] + x, PLAY[1] + y), "play")
    return app


class PlacementTest(DisplayTest):
    screen = (2560, 1000)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.display.set_monitor("left", "1280/338x1000/264+0+0")
        cls.display.set_monitor("right", "1280/338x800/211+1280+200", "screen")

    def test_launch_moves_the_window_to_the_monitors_bottom_right_corner(self):
        app = start_with_audiocraft_installed(self)
        # Somewhere neither at the corner nor at the origin, so that only the placement explains
        # where the window ends up.
        app.xdotool("windowmove", "--sync", app.window, "1500", "300")
        before = app.geometry()
        app.click(*PLAY)
        # The launch scripts cannot start real applications here; the page still opens the
        # local address last, after the placement.
        wait_for(lambda: app.calls("xdg-open"), timeout=15, what="the launch")
        after = wait_for(lambda: (g := app.geometry()) != before and g, timeout=5, what="a move")
        self.assertEqual((after["width"], after["height"]), (400, 500))
        self.assertEqual((after["x"] + after["width"], after["y"] + after["height"]),
                         (RIGHT["x"] + RIGHT["width"], RIGHT["y"] + RIGHT["height"]))
        self.assertEqual((after["x"], after["y"]), (2160, 500))
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
