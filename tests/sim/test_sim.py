"""The stand-ins for wsl, cmd and xdg-open, driven the way the product drives them: each
test gets its own state folder and runs the programs as child processes."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIM = os.path.join(ROOT, "sim")
sys.path.insert(0, os.path.join(SIM, "lib"))
sys.dont_write_bytecode = True
from simcore import Stage, build_cmdline, expand_variables, parse_cmd, split_args  # noqa: E402


class SimTest(unittest.TestCase):
    def setUp(self):
        self.state = tempfile.mkdtemp(prefix="sim-state-")
        self.addCleanup(shutil.rmtree, self.state, True)
        self.env = dict(os.environ, LUMENSTART_SIM_STATE=self.state,
                        PATH=SIM + os.pathsep + os.environ.get("PATH", ""))
        self.setup_state()

    def setup_state(self, *options):
        subprocess.run([os.path.join(SIM, "setup-state"), self.state, *options], check=True)

    def run_sim(self, program, *args, timeout=30):
        return subprocess.run([os.path.join(SIM, program), *args], env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    def out(self, program, *args):
        r = self.run_sim(program, *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode()

    def calls(self, program):
        with open(os.path.join(self.state, f"calls-{program}.jsonl")) as f:
            return [json.loads(line) for line in f]

    def read(self, name):
        with open(os.path.join(self.state, name)) as f:
            return f.read()


class WslTest(SimTest):
    def test_lists_are_utf16_with_crlf(self):
        self.setup_state("--distro", "Debian running", "--distro", "Ubuntu-22.04 default")
        self.assertEqual(
            self.run_sim("wsl", "-l").stdout,
            "Windows Subsystem for Linux Distributions:\r\nDebian\r\nUbuntu-22.04 (Default)\r\n"
            .encode("utf-16-le"))
        self.assertEqual(self.run_sim("wsl", "-l", "--running", "-q").stdout,
                         "Debian\r\n".encode("utf-16-le"))

    def test_no_distribution(self):
        self.setup_state("--no-distros")
        for args in (["-l"], ["hostname", "-I"]):
            r = self.run_sim("wsl", *args)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("has no installed distributions.\r\n",
                          r.stdout.decode("utf-16-le"))

    def test_a_command_starts_the_default_distribution(self):
        self.setup_state("--distro", "Ubuntu-22.04 default")
        self.assertEqual(self.run_sim("wsl", "-l", "--running", "-q").stdout, b"")
        r = self.run_sim("wsl")  # a shell that reads the end of its input at once
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.read("distros"), "Ubuntu-22.04 default running\n")

    def test_users_addresses_and_homes_come_from_the_state(self):
        self.setup_state("--user", "bob:1001", "--user", "alice:1000", "--user", "sys:999",
                         "--addresses", "172.28.1.5 10.0.0.7")
        self.assertEqual(
            self.out("wsl", "-e", "bash", "-c", "getent passwd {1000..2000} | cut -d: -f1"),
            "alice\nbob\n")
        self.assertEqual(self.out("wsl", "hostname", "-I"), "172.28.1.5 10.0.0.7 \n")

        open(os.path.join(self.state, "home", "alice", "x"), "w").close()
        test = "[ -f /home/{}/x ] && echo 1 || echo 0"
        self.assertEqual(self.out("wsl", "-u", "alice", "-e", "bash", "-c", test.format("alice")),
                         "1\n")
        self.assertEqual(self.out("wsl", "-u", "bob", "-e", "bash", "-c", test.format("bob")),
                         "0\n")
        self.assertEqual(self.out("wsl", "-u", "alice", "--cd", "~", "-e", "bash", "-c",
                                  'echo "$USER $HOME $PWD"; touch made'),
                         "alice /home/alice /home/alice\n")
        made = os.stat(os.path.join(self.state, "home", "alice", "made"))
        if os.geteuid() == 0 and self.read(".sandbox").strip() == "setpriv":
            self.assertEqual((made.st_uid, made.st_gid), (1000, 1000))

        r = self.run_sim("wsl", "-u", "nobody", "-e", "true")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"getpwnam(nobody)", r.stderr)

    def test_exit_code_and_bare_command_through_the_shell(self):
        self.assertEqual(self.run_sim("wsl", "-e", "sh", "-c", "exit 7").returncode, 7)
        # Without -e the rest is one shell line: quotes are the shell's to take away.
        self.assertEqual(self.out("wsl", "wslpath", "'C:\\a\\b'"), "/mnt/c/a/b\n")
        self.assertEqual(self.out("wsl", "wslpath", "/opt/apps/x.sh"), "/opt/apps/x.sh\n")


class CheckoutUnderHomeTest(unittest.TestCase):
    """Most people clone under /home, where the distribution shows the state's homes: the
    checkout's own tools and the program's folder stay in sight there all the same."""

    def test_scripts_of_a_checkout_under_a_home_run(self):
        try:
            home = tempfile.mkdtemp(prefix="lumenstart-sim-", dir="/home")
        except OSError:
            self.skipTest("/home cannot be written here")
        self.addCleanup(shutil.rmtree, home, True)
        os.chmod(home, 0o755)  # the simulated users run the program folder's scripts
        checkout = os.path.join(home, "src", "lumenstart")
        shutil.copytree(SIM, os.path.join(checkout, "sim"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        # The program's folder in the build, and the state beside it, as scripts/run has them.
        apps = os.path.join(checkout, "build", "apps", "demo")
        os.makedirs(apps)
        script = os.path.join(apps, "install.sh")
        with open(script, "w") as f:
            f.write('{ id -un; wslpath "$0"; } > "$1/ran"\n')
        state = os.path.join(checkout, "build", "sim-state")
        subprocess.run([os.path.join(checkout, "sim", "setup-state"), state], check=True)
        r = subprocess.run([os.path.join(checkout, "sim", "wsl"), "-u", "alice", "-e", "bash", script,
                            "/home/alice"], env=dict(os.environ, LUMENSTART_SIM_STATE=state),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        # Run as alice, with the checkout's wslpath, into alice's home of the state.
        with open(os.path.join(state, "home", "alice", "ran")) as f:
            self.assertEqual(f.read(), f"alice\n{script}\n")


class CmdLineTest(unittest.TestCase):
    def test_arguments_survive_the_windows_command_line(self):
        for arg in ["plain", "", "a b", "tab\there", 'q"uote', "C:\\dir\\", "C:\\a b\\",
                    'x\\"y', "\\\\server\\share"]:
            with self.subTest(arg=arg):
                line = build_cmdline(["first", arg, "last"])
                self.assertEqual([a for a, _, _ in split_args(line)], ["first", arg, "last"])
        self.assertEqual(build_cmdline(["wsl", "wslpath", "C:\\a b"]), 'wsl wslpath "C:\\a b"')

    def test_cmd_parser(self):
        def shape(line):
            return [(c, [(s.text, s.redirs) for s in stages]) for c, stages in parse_cmd(line)]

        cases = [
            ("wsl wslpath 'C:\\x'", [("", [("wsl wslpath 'C:\\x'", [])])]),
            ('wsl wslpath "C:\\a&b c"', [("", [('wsl wslpath "C:\\a&b c"', [])])]),
            ("wsl wslpath C:\\a&b", [("", [("wsl wslpath C:\\a", [])]), ("&", [("b", [])])]),
            ("echo a^&b^|c", [("", [("echo a&b|c", [])])]),
            ('echo "a^&b"', [("", [('echo "a^&b"', [])])]),
            ("reg query HKCU\\Console /v QuickEdit | findstr /ri REG_DWORD",
             [("", [("reg query HKCU\\Console /v QuickEdit ", []),
                    ("findstr /ri REG_DWORD", [])])]),
            ("a && b || c & d", [("", [("a ", [])]), ("&&", [("b ", [])]), ("||", [("c ", [])]),
                                 ("&", [("d", [])])]),
            ('echo x>"o u.txt" 2>&1', [("", [("echo x ", [(1, ">", "o u.txt"), (2, "&", 1)])])]),
            ("echo a & ", [("", [("echo a ", [])])]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(shape(line), expected)
        self.assertEqual(repr(Stage("x", [])), "Stage('x', [])")

    def test_variables_expand_before_anything_else(self):
        env = {"Path": "C:\\bin"}
        cases = [
            ("%PATH%", "C:\\bin"),            # names compare without regard to case
            ('"a %path% b"', '"a C:\\bin b"'),  # inside quotes too
            ("%NOPE%", "%NOPE%"),              # a name that is not set stays as written
            ("%^PATH%", "%^PATH%"),            # so a caret after the % keeps a name from expanding
            ("50%", "50%"),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(expand_variables(line, env), expected)


class CmdTest(SimTest):
    def test_path_conversion_through_wsl(self):
        cases = [("'C:\\Program\\x.sh'", "/mnt/c/Program/x.sh\n"),  # what toWslPath sends
                 ("C:\\a b", "/mnt/c/a b\n"),  # a blank: quoted on the command line
                 ("C:\\a b&c\\d", "/mnt/c/a b&c/d\n"),  # & inside those quotes stays
                 ("'/srv/lumenstart/apps/manga'", "/srv/lumenstart/apps/manga\n")]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.out("cmd", "/c", "wsl", "wslpath", path), expected)
        self.assertEqual(self.calls("wsl")[1], ["wslpath", "C:\\a b"])

        # Outside quotes & ends the command: the rest is a command of its own.
        r = self.run_sim("cmd", "/c", "wsl", "wslpath", "'C:\\a&b'")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"'b'' is not recognized as an internal or external command,\r\n"
                      b"operable program or batch file.", r.stderr)

    def test_run_folder_holds_only_wsl_and_cmd(self):
        """scripts/run puts sim/bin first on PATH: both stand-ins work through its links, and the
        desktop's own xdg-open stays the one found."""
        folder = os.path.join(SIM, "bin")
        self.assertEqual(sorted(os.listdir(folder)), ["cmd", "wsl"])
        r = subprocess.run([os.path.join(folder, "cmd"), "/c", "wsl", "wslpath", "'C:\\x'"],
                           env=dict(self.env, PATH=folder + os.pathsep + os.environ["PATH"]),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout), (0, b"/mnt/c/x\n"), r.stderr)

    def test_echo_and_connectors(self):
        self.assertEqual(self.out("cmd", "/c", "echo", "a^&b", "&", "echo", "c", "&&", "echo",
                                  "d", "||", "echo", "e"), "a&b \r\nc \r\nd \r\n")
        r = self.run_sim("cmd", "/c", "nosuch", "||", "echo", "fallback")
        self.assertEqual(r.stdout, b"fallback\r\n")
        self.assertEqual(r.stderr, b"'nosuch' is not recognized as an internal or external "
                                   b"command,\r\noperable program or batch file.\r\n")
        self.assertEqual(self.run_sim("cmd", "/c", "nosuch").returncode, 1)

    def test_quickedit_round_trip(self):
        query = ["/c", "reg", "query", "HKCU\\Console", "/v", "QuickEdit", "|", "findstr",
                 "/ri", "REG_DWORD"]
        self.assertEqual(self.out("cmd", "/c", "reg", "query", "HKCU\\Console", "/v",
                                  "QuickEdit"),
                         "\r\nHKEY_CURRENT_USER\\Console\r\n    QuickEdit    REG_DWORD    0x1\r\n"
                         "\r\n")
        self.assertEqual(self.out("cmd", *query), "    QuickEdit    REG_DWORD    0x1\r\n")
        add = ["/c", "reg", "add", "HKCU\\Console", "/v", "QuickEdit", "/t", "REG_DWORD", "/d"]
        self.assertEqual(self.out("cmd", *add, "0", "/f"),
                         "The operation completed successfully.\r\n")
        self.assertEqual(self.out("cmd", *query).split()[2], "0x0")

        self.setup_state("--quickedit", "none")
        r = self.run_sim("cmd", *query[:6])
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertEqual(r.stderr, b"ERROR: The system was unable to find the specified "
                                   b"registry key or value.\r\n")
        r = self.run_sim("cmd", *query)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.out("cmd", *add, "1", "/f")
        self.assertEqual(self.out("cmd", *query).split()[2], "0x1")

    def test_start_wait_runs_the_program_to_its_end(self):
        began = time.monotonic()
        r = self.run_sim("cmd", "/c", "start", "/wait", "/min", "wsl", "-u", "bob", "--cd", "~",
                         "-e", "bash", "-c", "sleep 0.5; echo done > mark; echo out; exit 3")
        self.assertGreaterEqual(time.monotonic() - began, 0.5)
        self.assertEqual(r.returncode, 3)
        self.assertEqual(r.stdout, b"")  # the program writes to a console of its own
        self.assertEqual(self.read("home/bob/mark"), "done\n")
        consoles = os.path.join(self.state, "consoles")
        self.assertEqual([self.read(os.path.join("consoles", f)) for f in os.listdir(consoles)],
                         ["out\n"])
        self.assertEqual(self.calls("wsl"), [["-u", "bob", "--cd", "~", "-e", "bash", "-c",
                                              "sleep 0.5; echo done > mark; echo out; exit 3"]])

    def test_taskkill_ends_the_whole_tree(self):
        root = subprocess.Popen(["sh", "-c", "sleep 100 & sleep 100 & wait"])
        self.addCleanup(root.kill)
        tree = []
        for _ in range(100):
            tree = [root.pid] + children(root.pid)
            if len(tree) == 3:
                break
            time.sleep(0.02)
        self.assertEqual(len(tree), 3)

        out = self.out("cmd", "/c", "taskkill", "/f", "/t", "/pid", str(root.pid))
        self.assertEqual(root.wait(timeout=5), -9)
        for pid in tree:
            self.assertFalse(alive(pid), pid)
        lines = out.splitlines()
        self.assertEqual(len(lines), 3)
        self.assertEqual(lines[-1], f"SUCCESS: The process with PID {root.pid} (child process "
                                    f"of PID {os.getpid()}) has been terminated.")
        self.assertIn(f"SUCCESS: The process with PID {tree[1]} (child process of PID "
                      f"{root.pid}) has been terminated.", lines)

        r = self.run_sim("cmd", "/c", "taskkill", "/f", "/t", "/pid", str(root.pid))
        self.assertEqual(r.returncode, 128)
        self.assertEqual(r.stderr, f'ERROR: The process "{root.pid}" not found.\r\n'.encode())

    def test_every_call_is_recorded(self):
        self.run_sim("cmd", "/c", "wsl", "wslpath", "C:\\a b")
        self.run_sim("xdg-open", "http://127.0.0.1:7860")
        self.assertEqual(self.calls("cmd"), [["/c", "wsl", "wslpath", "C:\\a b"]])
        self.assertEqual(self.calls("wsl"), [["wslpath", "C:\\a b"]])
        self.assertEqual(self.calls("xdg-open"), [["http://127.0.0.1:7860"]])


def children(pid):
    out = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    out.append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    return out


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main()
