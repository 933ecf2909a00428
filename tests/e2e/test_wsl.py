"""WSL status and users against the simulated distribution."""
import time
import unittest

from harness import App, DisplayTest, count_near, wait_for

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

    def wsl_calls(self, args):
        return sum(1 for c in self.app.calls("wsl") if c == args)

    def test_running_distribution_users_and_stopped_poll(self):
        app = self.start()
        wait_for(lambda: sum(1 for c in app.calls("wsl") if c[:1] == ["-u"]) == 4, what="the marker tests")
        # The poll has stopped: no more list queries once the addresses are known.
        listed = self.wsl_calls(LIST)
        time.sleep(2)
        self.assertEqual(self.wsl_calls(LIST), listed)
        self.assertEqual(self.wsl_calls(["hostname", "-I"]), 1)
        self.assertEqual(self.wsl_calls(USERS), 1)
        # alice (1000) is the first user and so the one the catalogue is tested for.
        tests = [c for c in app.calls("wsl") if c[:1] == ["-u"]]
        self.assertEqual({tuple(c[:2]) for c in tests}, {("-u", "alice")})
        red, green = self.status_colours("wsl-running")
        self.assertGreater(green, 5)
        self.assertEqual(red, 0)

        # The three records of the tick that found it running, at Info, from the page.
        for target, level, _ in self.poll_records():
            self.assertEqual(level, "INFO")
            self.assertTrue(target.startswith("webview"), target)

    def test_poll_records_name_the_page_code(self):
        self.start()
        wait_for(lambda: self.wsl_calls(["hostname", "-I"]), what="the address query")
        for target, _, _ in self.poll_records():
            self.assertRegex(target, r"^webview:.+@.+:\d+:\d+$")

    def poll_records(self):
        """The raw list reply, "true" and "fetch wsl: " with the running list, one record each."""
        page = wait_for(lambda: [r for r in self.app.log_records() if r[2].startswith("fetch wsl")]
                        and self.app.log_records(), what="the running list record")
        records = []
        for message in (wide("Windows Subsystem for Linux Distributions:\r\nUbuntu-22.04 (Default)\r\n"),
                        "true", "fetch wsl: " + wide("Ubuntu-22.04\r\n")):
            found = [r for r in page if r[2] == message]
            self.assertEqual(len(found), 1, (message, page))
            records += found
        return records

    def test_choosing_the_second_user_tests_again_for_that_user(self):
        app = self.start()
        wait_for(lambda: sum(1 for c in app.calls("wsl") if c[:1] == ["-u"]) == 4, what="the marker tests")
        # The select's second entry is bob (1001).
        app.click(224, 169)
        time.sleep(0.5)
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
                calls = len(app.calls("wsl"))
                time.sleep(2)
                # The tick that found it missing was the last: its empty query and the list.
                self.assertEqual(len(app.calls("wsl")), calls)
                self.assertEqual(app.calls("wsl")[-1], LIST)
                self.assertEqual(self.wsl_calls(RUNNING), 0)
                red, green = self.status_colours(f"wsl-missing-{case}")
                self.assertGreater(red, 20)
                self.assertEqual(green, 0)
                app.close()

    def test_stopped_distribution_turns_green_once_started(self):
        # Commands boot the default distribution, so Ubuntu is registered but not the default.
        app = self.start("--distro", "Debian default running", "--distro", "Ubuntu-22.04")
        wait_for(lambda: self.wsl_calls(RUNNING) >= 2, what="two running-list queries")
        red, green = self.status_colours("wsl-stopped")
        self.assertGreater(red, 5)
        self.assertEqual(green, 0)
        self.assertEqual(self.wsl_calls(["hostname", "-I"]), 0)
        (app.state / "distros").write_text("Debian default running\nUbuntu-22.04 running\n")
        wait_for(lambda: self.wsl_calls(["hostname", "-I"]) == 1, what="the address query")
        time.sleep(0.5)
        red, green = self.status_colours("wsl-started")
        self.assertGreater(green, 5)
        self.assertEqual(red, 0)


if __name__ == "__main__":
    unittest.main()
