"""The page's frame: title bar, heading, footer, window drag, minimise and the footer link."""
import time
import unittest

from harness import TIME_SCALE, App, DisplayTest, count_near, near, settled, stand_in_apps, wait_for

# The link handling script and "plugin:shell|open" come with the shell facility.

ROW = (0x25, 0x25, 0x25)  # a row's white at 5 % over the page's black at 90 %
THUMB = (0x54, 0x54, 0x54)
FOOTER_TOP = 500 - 8 - 20  # fixed 0.5rem from the bottom, 1.25rem high
TOP_BAND = 76  # the title bar (2rem) and the heading above the WSL panel


ROW_1 = (342, 238)  # the first row's action icon


def bright(pixels, floor=200):
    return sum(1 for p in pixels if min(p) >= floor)


class PageTest(DisplayTest):
    window_manager = True

    def setUp(self):
        self.app = App(self.display)
        self.addCleanup(self.app.close)
        self.app.start()
        # Rendered once the poll has found the distribution running and the users are listed:
        # the first row then offers its install.
        self.app.wait_action_icon(ROW_1, "download")

    def heading_pixels(self, shot):
        return self.app.region(shot, 100, 40, 200, 32)

    def test_frame_shows_title_bar_heading_and_footer(self):
        app = self.app
        shot = app.screenshot("page-frame")
        # Minus and x-mark, white strokes in 24 px boxes at the bar's right end.
        self.assertGreater(bright(app.region(shot, 332, 4, 24, 24), 150), 10)
        self.assertGreater(bright(app.region(shot, 364, 4, 24, 24), 150), 10)
        # The bar's free area is empty.
        self.assertEqual(bright(app.region(shot, 10, 4, 300, 24), 100), 0)
        # Heading "Lumenstart WSL": white text in its band.
        self.assertGreater(bright(self.heading_pixels(shot)), 100)
        # Footer, bottom-right: its text in grey over whatever is behind it, and nothing in the
        # top-right corner below the bar that is as bright (the footer is pinned to the bottom).
        footer = app.region(shot, 280, 468, 116, 22)
        self.assertGreater(sum(1 for p in footer if min(p) >= 100), 30)
        self.assertEqual(bright(app.region(shot, 0, 480, 400, 20), 250), 0)

    def test_press_and_move_on_free_bar_area_drags_the_window(self):
        app = self.app
        before = app.geometry()
        # Starting on the minimise icon is no drag (and, released elsewhere, no click).
        app.press_move(344, 16, 544, 216)
        self.assertEqual(app.geometry(), before)
        self.assertIsNone(app.proc.poll())
        app.press_move(100, 16, 300, 216)
        after = wait_for(lambda: (g := app.geometry()) != before and g, timeout=5, what="a move")
        self.assertEqual((after["x"] - before["x"], after["y"] - before["y"]), (200, 200))
        self.assertEqual((after["width"], after["height"]), (400, 500))

    def test_minimise_icon_minimises(self):
        app = self.app
        app.click(344, 16)
        # The window manager's stand-in answers the iconify request as a real one would.
        wait_for(lambda: "IsUnMapped" in app.xwininfo(), what="the window to be minimised")
        self.assertIn("Iconic", app.xprop("WM_STATE"))
        self.assertIsNone(app.proc.poll())

    def test_footer_link_opens_the_system_browser(self):
        app = self.app
        shot = app.screenshot("page-footer")
        # The link is the footer's last item: the rightmost text in the footer's line.
        line = app.region(shot, 200, 470, 200, 16)
        right = max(i % 200 for i, p in enumerate(line) if min(p) >= 100) + 200
        app.click(right - 40, 478)
        calls = wait_for(lambda: app.calls("xdg-open"), timeout=10, what="xdg-open")
        # The link handling hands over the anchor's resolved address.
        self.assertEqual(calls, [["https://corvilan.com/"]])
        # Nothing marks a navigation that did not happen: one would have taken the page away
        # within moments, so this gives it that long, stretched as every deadline is.
        time.sleep(1.0 * TIME_SCALE)
        # The page stays where it was and the program goes on.
        self.assertIsNone(app.proc.poll())
        shot = app.screenshot("page-after-link")
        self.assertGreater(bright(self.heading_pixels(shot)), 100)
        self.assertEqual(app.calls("xdg-open"), [["https://corvilan.com/"]])

    def test_four_rows_fit_without_a_scroll_bar(self):
        """The page's sans-serif stack resolves to a font that set-up installs, in which every
        catalogue name holds on one line: with the status on one line, four rows of one height,
        the last clear of the footer, and no scroll bar in the list box or on the page."""
        assert_fits(self, self.app, "page-rows")


class StatesFitTest(DisplayTest):
    """In every WSL state the window shows title bar, status, list and footer without a page
    scroll; only the list box may scroll, and only where the status takes two lines."""

    def start(self, *setup_args, resources=None):
        app = App(self.display, setup_args, resources=resources)
        self.addCleanup(app.close)
        return app.start()

    def test_stopped(self):
        app = self.start("--distro", "Debian default running", "--distro", "Ubuntu-22.04")
        app.wait_log("fetch wsl: ")
        assert_fits(self, app, "fit-stopped")

    def test_missing(self):
        app = self.start("--no-distros")
        wait_for(lambda: any(t.startswith("webview") and m == "false" for t, _, m in app.log_records()),
                 what="the poll to find no distribution")
        assert_fits(self, app, "fit-missing", list_may_scroll=True)

    def test_installing(self):
        app = self.start(resources=stand_in_apps())
        app.wait_action_icon(ROW_1, "download")
        app.click(*ROW_1)  # the stand-in install holds until told to go on
        app.wait_action_icon(ROW_1, "spinner")
        assert_fits(self, app, "fit-installing")


def assert_fits(test, app, name, list_may_scroll=False):
    """Title bar, status, four rows of one height and the footer on screen, no row under the
    footer, the page unmoved by the wheel; a scroll bar only in the list box, and only where
    list_may_scroll (the last row visible may then be cut short by the list box's end)."""
    # Away from the rows, whose look changes under the pointer.
    app.xdotool("mousemove", "--sync", str(app.geometry()["x"] + 200), str(app.geometry()["y"] + 56))

    def row_bands():
        # Down the rows' left edge: each row is a band of its lighter background.
        column = app.region(app.screenshot(name), app.geometry()["x"] + 25, app.geometry()["y"] + 190, 1, 310)
        rows, start = [], None
        for y, p in enumerate(column + [(0, 0, 0)], 190):
            if near(p, ROW, 6) and start is None:
                start = y
            elif not near(p, ROW, 6) and start is not None:
                rows.append((start, y))
                start = None
        return rows

    rows = wait_for(lambda: len(r := row_bands()) == 4 and r, what=f"four rows in {name}")
    heights = [end - begin for begin, end in rows]
    if list_may_scroll:
        test.assertEqual(len(set(heights[:-1])), 1, rows)
        test.assertLessEqual(heights[-1], heights[0], rows)
    else:
        test.assertEqual(len(set(heights)), 1, rows)
    test.assertLessEqual(rows[-1][1], FOOTER_TOP, rows)

    shot = app.screenshot(name)
    g = app.geometry()

    def area(x, y, w, h):
        return app.region(shot, g["x"] + x, g["y"] + y, w, h)

    # Minus and x-mark at the title bar's right end, the heading, "WSL Status: " and the footer.
    test.assertGreater(bright(area(332, 4, 24, 24), 150), 10)
    test.assertGreater(bright(area(364, 4, 24, 24), 150), 10)
    test.assertGreater(bright(area(100, 40, 200, 32)), 100)
    test.assertGreater(bright(area(10, 80, 100, 28)), 30)
    test.assertGreater(sum(1 for p in area(280, 468, 116, 22) if min(p) >= 100), 30)
    # The list box's scroll bar would sit at its right edge.
    if not list_may_scroll:
        test.assertEqual(count_near(area(376, 190, 24, 280), THUMB, 8), 0)

    # The wheel outside the list box moves nothing: the page itself does not overflow. The title
    # bar and the heading would move with the page; the WSL panel below them is left out, as
    # its poll results may change between two screenshots.
    def top():
        g = app.geometry()
        return app.region(app.screenshot(f"{name}-wheel"), g["x"], g["y"], 400, TOP_BAND)

    before = settled(top, what="the title bar and heading to settle")
    app.click(200, 56, button=5)
    after = settled(top, what="the title bar and heading to settle after the wheel")
    moved = sum(1 for a, b in zip(before, after) if a != b)
    test.assertEqual(moved, 0, f"{moved} pixels of the title bar and heading changed after the wheel")

if __name__ == "__main__":
    unittest.main()
