"""WSL status and users against the simulated distribution."""
import unittest

from harness import App, DisplayTest, count_near, settled, wait_for

RED_400 = (0xF8, 0x71, 0x71)
GREEN_400 = (0x4A, 0xDE, 0x80)
LIST = ["-l"]
RUNNING = ["-l", "--running", "-q"]
USERS = ["-e", "bash", "-c", "getent passwd {1000..2000} | cut -d: -f1"]


def wide(text):
    """wsl's list replies are UTF-16LE; the host hands their bytes on unchanged."""
    return "".join(c + "\x00" for c in text)


class WslTest(DisplayTest):
    def start(self, *setup_args):
        self.app = App(self.display, setup_args)
        self.addCleanup(self.app.close)
        return self.app.start()

    def status_colours(self, name):
        """Red-400 and green-400 pixels after "WSL Status: " (icon or message)."""
        app = self.app
        pixels = app.region(app.screenshot(name), 110, 80, 290, 52)
        return count_near(pixels, RED_400), count_near(pixels, GREEN_400)

    def wait_status(self, name, colour, least):
        """Waits for the status area to show more than least pixels of colour ("red" or "green")
        and none of the other."""
        def shown():
            red, green = self.status_colours(name)
            return (red, green)[colour == "green"] > least and (green, red)[colour == "green"] == 0

        wait_for(shown, step=0.3, what=f"{colour} in the status of {name}")

    def wsl_calls(self, args):
        return sum(1 for c in self.app.calls("wsl") if c == args)

    def wait_poll_stopped(self, *last_queries):
        """Waits until no poll tick starts any more and every tick has made its last_queries.
        Ticks are not serialised: while wsl answers slowly several run at once, and those under
        way when the poll stops may still make calls for a while."""
        settled(lambda: len(self.app.calls("wsl")), what="the poll to stop")
        ticks = self.wsl_calls([])
        self.assertGreaterEqual(ticks, 1)
        for query in last_queries:
            wait_for(lambda: self.wsl_calls(query) == ticks, what=f"every tick's {query} query")

    def test_running_distribution_users_and_stopped_poll(self):
        app = self.start()
        wait_for(lambda: sum(1 for c in app.calls("wsl") if c[:1] == ["-u"]) >= 4, what="the marker tests")
        self.wait_poll_stopped(LIST)
        # Ticks that find it running ask for the addresses; while replies are slow more than one
        # may get there before the first answer stops the poll.
        running = self.wsl_calls(RUNNING)
        self.assertIn(self.wsl_calls(["hostname", "-I"]), range(1, running + 1))
        self.assertEqual(self.wsl_calls(USERS), 1)
        # alice (1000) is the first user and so the one the catalogue is tested for.
        tests = [c for c in app.calls("wsl") if c[:1] == ["-u"]]
        self.assertEqual({tuple(c[:2]) for c in tests}, {("-u", "alice")})
        self.wait_status("wsl-running", "green", 5)

        # Each list reply leaves its raw text and "true", each running-list reply "fetch wsl: ...";
        # all at Info, from the page.
        listed = self.wsl_calls(LIST)
        wait_for(lambda: [len(r) for r in self.poll_records()] == [listed, listed, running],
                 what="one record per reply")
        for target, level, _ in sum(self.poll_records(), []):
            self.assertEqual(level, "INFO")
            self.assertTrue(target.startswith("webview"), target)

    def test_poll_records_name_the_page_code(self):
        self.start()
        wait_for(lambda: self.wsl_calls(["hostname", "-I"]), what="the address query")
        records = wait_for(lambda: all(self.poll_records()) and self.poll_records(), what="the poll records")
        for target, _, _ in sum(records, []):
            self.assertRegex(target, r"^webview:.+@.+:\d+:\d+$")

    def poll_records(self):
        """The poll's records so far, by message: the raw list reply, "true" and "fetch wsl: "
        with the running list. The page does not wait for its log calls, so a record may land a
        little after the reply it follows."""
        page = self.app.log_records()
        return [[r for r in page if r[2] == m] for m in (
            wide("Windows Subsystem for Linux Distributions:\r\nUbuntu-22.04 (Default)\r\n"),
            "true", "fetch wsl: " + wide("Ubuntu-22.04\r\n"))]

    def test_choosing_the_second_user_tests_again_for_that_user(self):
        app = self.start()
        wait_for(lambda: sum(1 for c in app.calls("wsl") if c[:1] == ["-u"]) == 4, what="the marker tests")
        # The select's second entry is bob (1001). Keys go to its list once that is open.
        before = app.visible_windows()
        app.click(224, 169)
        wait_for(lambda: app.visible_windows() - before, what="the select's list")
        app.xdotool("key", "Down", "Return")
        tests = wait_for(lambda: [c for c in app.calls("wsl") if c[:2] == ["-u", "bob"]], timeout=10,
                         what="marker tests for bob")
        wait_for(lambda: len([c for c in app.calls("wsl") if c[:2] == ["-u", "bob"]]) == 4, timeout=10,
                 what="four marker tests for bob")
        self.assertTrue(all(c[2:4] == ["-e", "bash"] for c in tests))

    def test_missing_distribution_shows_red_message_and_stops(self):
        for case, args in (("none", ["--no-distros"]), ("other", ["--distro", "Ubuntu default running"])):
            with self.subTest(case):
                app = self.start(*args)
                self.assertTrue(app.wait_log("false"))
                # The poll stops; every tick ends at its list query, with nothing after it.
                self.wait_poll_stopped(LIST)
                self.assertEqual({tuple(c) for c in app.calls("wsl")}, {(), tuple(LIST)})
                self.wait_status(f"wsl-missing-{case}", "red", 20)
                app.close()

    def test_stopped_distribution_turns_green_once_started(self):
        # Commands boot the default distribution, so Ubuntu is registered but not the default.
        app = self.start("--distro", "Debian default running", "--distro", "Ubuntu-22.04")
        wait_for(lambda: self.wsl_calls(RUNNING) >= 2, what="two running-list queries")
        self.wait_status("wsl-stopped", "red", 5)
        self.assertEqual(self.wsl_calls(["hostname", "-I"]), 0)
        (app.state / "distros").write_text("Debian default running\nUbuntu-22.04 running\n")
        wait_for(lambda: self.wsl_calls(["hostname", "-I"]) >= 1, what="the address query")
        self.wait_status("wsl-started", "green", 5)


if __name__ == "__main__":
    unittest.main()
