"""scripts/setup on a machine that lacks its packages: root installs them with apt-get, another
user through sudo, and a user without sudo is told what to install. dpkg-query (which finds
nothing installed), apt-get and sudo are stand-ins that record their calls."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SETUP = Path(__file__).resolve().parents[2] / "scripts" / "setup"
NOBODY = [shutil.which("setpriv") or "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def record(name):
    return f'#!/bin/sh\necho "${{DEBIAN_FRONTEND:-}} {name} $*" >> "$SETUP_LOG"\n'


STUBS = {
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "apt-get": record("apt-get"),
    "npm": "#!/bin/sh\nexit 0\n",  # present, so that nodejs is not asked for
}
SUDO = record("sudo") + 'exec "$@"\n'


class SetupTest(unittest.TestCase):
    def run_setup(self, as_root, sudo):
        """Runs a copy of scripts/setup with only the stand-ins and the shell's own tools on
        PATH; gives the result and the recorded calls."""
        tmp = Path(tempfile.mkdtemp(prefix="setup-test-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        tmp.chmod(0o755)  # another user runs the copy
        (tmp / "scripts").mkdir()
        shutil.copy2(SETUP, tmp / "scripts" / "setup")
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        for tool in ("bash", "dirname", "grep", "env"):
            (bin_dir / tool).symlink_to(shutil.which(tool))
        for name, text in {**STUBS, **({"sudo": SUDO} if sudo else {})}.items():
            (bin_dir / name).write_text(text)
            (bin_dir / name).chmod(0o755)
        log = tmp / "log"
        log.touch(mode=0o666)
        log.chmod(0o666)
        prefix = [] if as_root or os.geteuid() != 0 else NOBODY
        result = subprocess.run([*prefix, str(tmp / "scripts" / "setup")], capture_output=True, text=True,
                                env={"PATH": str(bin_dir), "SETUP_LOG": str(log)}, timeout=60)
        return result, log.read_text().splitlines()

    def test_root_installs_with_apt_get(self):
        if os.geteuid() != 0:
            self.skipTest("needs root")
        result, calls = self.run_setup(as_root=True, sudo=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(calls[0], "noninteractive apt-get update -qq")
        self.assertTrue(calls[1].startswith("noninteractive apt-get install -y -qq --no-install-recommends "
                                            "build-essential cmake"), calls)
        self.assertEqual(len(calls), 2)

    def test_another_user_installs_through_sudo(self):
        result, calls = self.run_setup(as_root=False, sudo=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("installing the missing Debian packages through sudo", result.stdout)
        self.assertEqual(calls[:2], [" sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq",
                                     "noninteractive apt-get update -qq"])
        self.assertTrue(calls[3].startswith("noninteractive apt-get install -y -qq --no-install-recommends "
                                            "build-essential cmake"), calls)

    def test_another_user_without_sudo_is_told_what_to_install(self):
        result, calls = self.run_setup(as_root=False, sudo=False)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(calls, [])
        self.assertIn("not root, and sudo is not installed", result.stderr)
        self.assertIn("  apt-get install --no-install-recommends build-essential cmake git", result.stderr)
        self.assertIn("libwebkit2gtk-4.1-dev", result.stderr)


if __name__ == "__main__":
    unittest.main()
