"""Start-up, the window and shut-down of the real program."""
import re
import subprocess
import unittest

from harness import BIN, App, Display, wait_for

LINE = re.compile(r"^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]+\]\[(TRACE|DEBUG|INFO|WARN|ERROR)\] ")


class StartupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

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
        wait_for(lambda: app.log_lines(), what="a log line")
        for name in ("Lumenstart_WSL.log", "logs.log"):
            lines = app.log_lines(name)
            self.assertTrue(lines, name)
            self.assertTrue(all(LINE.match(l) for l in lines if l.startswith("[")), lines[:5])
        self.assertTrue((app.home / ".config" / "com.corvilan.lumenstart").is_dir())
        app.screenshot("startup")
        # The title bar's close icon ends the program.
        app.click(376, 16)
        self.assertEqual(app.wait_exit(), 0)

    def test_failing_setup_hook_exits_101(self):
        # A file in place of the roaming folder's parent makes the folder impossible to create.
        (self.app.home / ".config").rmdir()
        (self.app.home / ".config").write_text("not a folder")
        proc = subprocess.run([str(BIN)], env=self.app.env, capture_output=True,
                              text=True, timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 101)
        self.assertIn("Failed to setup app: error encountered during setup hook: Not a directory (os error 20)",
                      proc.stderr)


if __name__ == "__main__":
    unittest.main()
