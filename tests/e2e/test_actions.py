"""Install, launch and stop of a catalogue application with scripts of a test resource folder."""
import os
import unittest

from harness import App, DisplayTest, wait_for

# Install, launch and kill run through the shell facility's spawn and execute.
RESOURCES = {
    # Arguments: the target folder and the application's folder in the resource folder.
    "apps/audiocraft/install.sh": 'mkdir -p "$1" && echo "$2" > "$1/source.txt" && touch "$1/corvilan.txt"\n',
    # Run in the target folder, which is also its argument; the pid is the server's.
    "apps/audiocraft/launch.sh": 'echo "$PWD $1" > "$1/launched.txt"; echo $$ > "$1/pid"; exec sleep 300\n',
    # Ends well but leaves no marker: not installed.
    "apps/manga/install.sh": "exit 0\n",
}
TARGET = "/home/alice/lumenstart/audiocraft"
ROW_1, ROW_2 = (342, 238), (342, 306)  # the action icons of the first two rows


class ActionsTest(DisplayTest):
    def setUp(self):
        self.app = App(self.display, resources=RESOURCES)
        self.addCleanup(self.app.close)
        self.app.start()
        self.program = self.app.bin.parent
        self.app.wait_action_icon(ROW_1, "download")

    def quickedit(self):
        return (self.app.state / "registry").read_text().split("\t")[-1].strip()

    def test_install_launch_and_kill(self):
        app = self.app
        target = app.state / "home/alice/lumenstart/audiocraft"
        app.click(*ROW_1)
        app.wait_log("Audiocraft is successfully installed. [code: 0; signal: null]", timeout=30)
        self.assertIn(["/c", "start", "/wait", "wsl", "-u", "alice", "-e", "bash",
                       str(self.program / "apps/audiocraft/install.sh"), TARGET,
                       str(self.program / "apps/audiocraft")], app.calls("cmd"))
        self.assertEqual((target / "source.txt").read_text().strip(), str(self.program / "apps/audiocraft"))
        app.wait_action_icon(ROW_1, "play")

        # The row now offers launch: the window goes to the screen's bottom-right corner, the
        # application's page opens in the browser and QuickEdit goes off.
        app.click(*ROW_1)
        pid = int(wait_for(lambda: (target / "pid").exists() and (target / "pid").read_text().strip(),
                           what="the launched server"))
        self.assertEqual((target / "launched.txt").read_text().split(), [TARGET, TARGET])
        self.assertEqual(wait_for(lambda: app.calls("xdg-open"), what="the browser"), [["http://127.0.0.1:7860"]])
        geometry = wait_for(lambda: (g := app.geometry())["x"] and g, what="the move")
        self.assertEqual((geometry["x"], geometry["y"]), (1280 - 400, 800 - 500))
        self.assertEqual(wait_for(lambda: self.quickedit() == "0x0" and "0x0", what="QuickEdit off"), "0x0")
        self.assertTrue(os.path.exists(f"/proc/{pid}"))

        # The row's x-mark ends the launched application and puts QuickEdit back.
        app.click(*ROW_1)
        app.wait_log("Kill result: ", timeout=20)
        wait_for(lambda: not os.path.exists(f"/proc/{pid}"), timeout=10, what="the server's end")
        self.assertEqual([c for c in app.calls("cmd") if "taskkill" in c][0][:5],
                         ["/c", "taskkill", "/f", "/t", "/pid"])
        wait_for(lambda: self.quickedit() == "0x1", what="QuickEdit restored")
        self.assertEqual((app.geometry()["x"], app.geometry()["y"]), (880, 300))
        app.screenshot("actions-killed")

    def test_install_without_marker_fails(self):
        app = self.app
        app.click(*ROW_2)
        app.wait_log("Manga Image Translator failed to install. [code: 0; signal: null]", timeout=30)
        self.assertFalse((app.state / "home/alice/lumenstart/manga").exists())
        # Still not installed, so a second click installs again.
        app.wait_action_icon(ROW_2, "download")
        app.click(*ROW_2)
        wait_for(lambda: len([c for c in app.calls("cmd") if c[:2] == ["/c", "start"]]) == 2,
                 what="a second install")


if __name__ == "__main__":
    unittest.main()


class HostileResourceFolderTest(DisplayTest):
    """The resource folder's path reaches the command interpreter's line; whatever its name,
    the interpreter runs exactly the install command."""

    def test_install_runs_exactly_the_install_script(self):
        for folder in ("R&D(1)^50%PATH%|x", "R&D (x) & touch INJECTED ^ >y"):
            with self.subTest(folder=folder):
                app = App(self.display, resources=RESOURCES, program_folder=folder)
                try:
                    app.start()
                    program = app.bin.parent
                    app.wait_action_icon(ROW_1, "download")
                    app.click(*ROW_1)
                    app.wait_log("Audiocraft is successfully installed.", timeout=30)
                    source = app.state / "home/alice/lumenstart/audiocraft/source.txt"
                    self.assertEqual(source.read_text().strip(), str(program / "apps/audiocraft"))
                    # Nothing but wsl ran: no stray command, no file made by one.
                    self.assertFalse(list(app.root.rglob("INJECTED")))
                    consoles = "".join(p.read_text(errors="replace") for p in app.state.glob("consoles/*"))
                    self.assertNotIn("is not recognized", consoles)
                finally:
                    app.close()
