"""Start-up, the window and shut-down of the real program."""
import os
import re
import select
import stat
import unittest

from harness import BIN, IDENTIFIER, TIME_SCALE, App, DisplayTest, wait_for

LINE = re.compile(r"^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]+\]\[(TRACE|DEBUG|INFO|WARN|ERROR)\] ")


class StartupTest(DisplayTest):
    def setUp(self):
        self.app = App(self.display)
        self.addCleanup(self.app.close)

    def test_window_logs_and_clean_exit(self):
        app = self.app.start()
        g = app.geometry()
        self.assertEqual((g["width"], g["height"]), (400, 500))
        # The window asks for no decorations.
        self.assertRegex(app.xprop("_MOTIF_WM_HINTS"), r"= 0x2, 0x0, 0x0")
        # The page has rendered and reached the host once it logs through the channel.
        app.wait_log("fetch wsl: ")

        def whole_lines(path):
            """The lines written so far, without one still being written."""
            text = path.read_bytes() if path.exists() else b""
            return text[:text.rfind(b"\n") + 1].splitlines()

        # Both files and standard output carry the same lines, each in the line format; each
        # sink is written in turn, so the others may lag a moment behind the first.
        main, second, stdout = (app.log_dir / "Lumenstart_WSL.log", app.log_dir / "logs.log",
                                app.root / "stdout.txt")
        page_lines = [l for l in whole_lines(main) if b"][webview" in l]
        self.assertTrue(page_lines)
        missing = []

        def carried_everywhere():
            elsewhere = (set(whole_lines(second)), set(whole_lines(stdout)))
            missing[:] = [l for l in page_lines if not all(l in lines for lines in elsewhere)]
            return not missing

        try:
            wait_for(carried_everywhere, what="the page's lines in the second file and on standard output")
        except AssertionError:
            self.fail(f"lines missing from logs.log or standard output: {missing[:3]}")
        for line in whole_lines(main):
            if line.startswith(b"["):
                self.assertRegex(line.decode(errors="replace"), LINE)
        self.assertTrue((app.home / ".config" / "com.corvilan.lumenstart").is_dir())
        # The page is drawn: white heading text on the dark page in the heading's band.
        def heading_drawn():
            band = app.region(app.screenshot("startup"), 100, 56, 200, 1)
            return any(min(p) >= 230 for p in band) and any(max(p) <= 60 for p in band)

        wait_for(heading_drawn, what="the heading on screen")
        # The title bar's close icon ends the program.
        app.click(376, 16)
        self.assertEqual(app.wait_exit(), 0)

    def test_fresh_account_starts(self):
        """An empty home and no XDG variables: the roaming folder ~/.config is made for the
        owner alone before the hook makes the product's folder in it."""
        app = self.app
        (app.home / ".config").rmdir()
        app.env = {k: v for k, v in app.env.items() if not k.startswith("XDG_")}
        app.start()
        app.wait_log("fetch wsl: ")
        self.assertTrue((app.home / ".config" / IDENTIFIER).is_dir())
        self.assertEqual(stat.S_IMODE((app.home / ".config").stat().st_mode), 0o700)
        self.assertIsNone(app.proc.poll())

    def test_failing_setup_hook_exits_101(self):
        # A file in place of the roaming folder's parent makes the folder impossible to create.
        (self.app.home / ".config").rmdir()
        (self.app.home / ".config").write_text("not a folder")
        proc = self.app.run([str(BIN)])
        self.assertEqual(proc.returncode, 101)
        self.assertIn("Failed to setup app: error encountered during setup hook: Not a directory (os error 20)",
                      proc.stderr)

    def test_log_file_that_is_not_a_file_exits_101(self):
        # A FIFO that nobody reads would hold a blocking open, and start-up with it, for ever.
        self.app.log_dir.mkdir(parents=True)
        fifo = self.app.log_dir / "Lumenstart_WSL.log"
        os.mkfifo(fifo)
        proc = self.app.run([str(BIN)], timeout=60)
        self.assertEqual(proc.returncode, 101)
        self.assertIn(f"error while running application: cannot open the log file {fifo}: not a regular file",
                      proc.stderr)


class SetupFailureTest(DisplayTest):
    window_manager = True  # reports the windows that appeared

    def next_mapped_window(self):
        """The next window the stand-in saw mapped, or None if it reports none in time. It
        reports only "ready", read at set-up, and mapped windows; this class's one test is the
        only one to map any."""
        if not select.select([self.wm.stdout], [], [], 20 * TIME_SCALE)[0]:
            return None
        line = self.wm.stdout.readline().strip()
        return line if line.startswith("mapped ") else None

    def test_unwritable_roaming_folder_ends_the_run_after_the_window(self):
        # The program runs from a folder of its own so that an unprivileged user can reach it.
        app = App(self.display, resources={})
        self.addCleanup(app.close)
        prefix = []
        if os.geteuid() == 0:
            # Root writes anywhere: run as "nobody", who owns the home but not its .config.
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            for folder, dirs, files in os.walk(app.root):
                for name in [folder, *(os.path.join(folder, n) for n in dirs + files)]:
                    os.chown(name, 65534, 65534)
            os.chown(app.home / ".config", 0, 0)
        (app.home / ".config").chmod(0o555)
        proc = app.run([*prefix, str(app.bin)])
        self.assertEqual(proc.returncode, 101, proc.stderr)
        self.assertIn("Failed to setup app: error encountered during setup hook: Permission denied (os error 13)\n",
                      proc.stderr)
        self.assertFalse((app.home / ".config" / "com.corvilan.lumenstart").exists())
        self.assertTrue(self.next_mapped_window(), "the window never appeared")


if __name__ == "__main__":
    unittest.main()
