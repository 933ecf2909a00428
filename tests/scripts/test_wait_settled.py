"""What scripts/run reads of the page: its WSL status from the page's log (wsl's UTF-16 lists
span lines and carry NULs) and its last calls from the stand-in's record."""

import importlib.util
import tempfile
import unittest
from pathlib import Path

PATH = Path(__file__).resolve().parents[2] / "scripts" / "lib" / "wait_settled.py"
spec = importlib.util.spec_from_file_location("wait_settled", PATH)
wait_settled = importlib.util.module_from_spec(spec)
spec.loader.exec_module(wait_settled)


def utf16(text):
    return text.encode("utf-16-le").decode("latin-1")


def entry(message):
    return f"[2026-12-17][04:13:26][webview:o@appshell://localhost/assets/index.js:15:139][INFO] {message}\n"


def row_check(user, folder):
    return ["-u", user, "-e", "bash", "-c",
            f"[ -f /home/{user}/lumenstart/{folder}/corvilan.txt ] && echo 1 || echo 0"]


class WaitSettledTest(unittest.TestCase):
    def test_the_status_is_read_as_the_page_reads_it(self):
        listing = entry(utf16("Windows Subsystem for Linux Distributions:\r\nUbuntu-22.04 (Default)\r\n"))
        cases = [
            ("[2026-12-17][04:13:25][webview][INFO] Defualt QuickEdit: 0x1\n", "not answered yet"),
            (listing + entry("false"), "missing"),
            (listing + entry("true") + entry("fetch wsl: " + utf16("Debian\r\n")), "not running"),
            (listing + entry("true") + entry("fetch wsl: " + utf16("Debian\r\nUbuntu-22.04\r\n")), "running"),
        ]
        for text, status in cases:
            with self.subTest(status=status), tempfile.NamedTemporaryFile("w", encoding="utf-8") as log:
                log.write(text)
                log.flush()
                self.assertEqual(wait_settled.wsl_status(wait_settled.page_log(log.name)), status)

    def test_the_last_calls_are_the_addresses_and_every_row_for_the_chosen_user(self):
        folders = ["audiocraft", "manga", "drawvane", "vbremover"]
        users = ["-e", "bash", "-c", "getent passwd {1000..2000} | cut -d: -f1"]
        rows = [row_check("alice", f) for f in folders]
        cases = [
            ([["-l"], users, *rows], None),  # addresses not asked yet
            ([["hostname", "-I"], users, *rows[:3]], None),  # a row not asked yet
            ([["hostname", "-I"], users, *rows], ("alice", rows)),
            ([["hostname", "-I"], users, *rows, row_check("bob", "manga")], None),  # bob's rows under way
        ]
        for calls, expected in cases:
            with self.subTest(calls=len(calls)):
                self.assertEqual(wait_settled.last_calls(calls), expected)


if __name__ == "__main__":
    unittest.main()
