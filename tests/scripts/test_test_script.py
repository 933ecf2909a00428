"""scripts/test after the build: a failing step, the sanitizer trees' configure included, does not
end the run; every later step runs, and the failed ones are named at the end. The steps' programs
and the scripts it calls are stand-ins that record their calls."""

import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"
RECORD = '#!/bin/sh\necho "$(basename "$0")${*:+ $*}" >> "$CALLS"\n'


def programs():
    """The programs scripts/test requires on PATH (ctest comes with cmake)."""
    listed = re.search(r"^programs=\((.*?)\)", (SCRIPTS / "test").read_text(), re.S | re.M).group(1)
    return [entry.split(":")[0] for entry in listed.split()]


class TestScriptTest(unittest.TestCase):
    def run_test_script(self, failing):
        """Runs a copy of scripts/test; a call whose arguments contain one of failing fails."""
        tmp = Path(tempfile.mkdtemp(prefix="test-script-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        (tmp / "scripts").mkdir()
        for name in ("test", "node.sh"):
            shutil.copy2(SCRIPTS / name, tmp / "scripts" / name)
        for path in ("web/package.json", "tests/browser/package.json"):
            (tmp / path).parent.mkdir(parents=True, exist_ok=True)
            (tmp / path).write_text("{}")
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        for tool in ("bash", "dirname", "basename", "xargs", "nproc"):
            (bin_dir / tool).symlink_to(shutil.which(tool))
        fail = "".join(f'case "$*" in *"{f}"*) exit 1;; esac\n' for f in failing)
        stubs = [bin_dir / p for p in [*programs(), "ctest"]]
        stubs += [tmp / "scripts" / s for s in ("setup", "build", "build-windows", "fuzz")]
        for stub in stubs:
            stub.write_text(RECORD + fail)
            stub.chmod(0o755)
        calls = tmp / "calls"
        result = subprocess.run([str(tmp / "scripts" / "test")], capture_output=True, text=True, timeout=120,
                                env={"PATH": str(bin_dir), "CALLS": str(calls)})
        return result, calls.read_text().splitlines()

    def test_every_step_runs_and_the_failed_ones_are_named(self):
        cases = [
            ([], 0, []),
            # The address tree's configure fails, the thread tree's suites fail.
            (["build-address -DLUMENSTART_GUI", "--test-dir build-thread"], 1,
             ["unit tests under -fsanitize=address,undefined", "unit tests under -fsanitize=thread"]),
        ]
        for failing, status, failed in cases:
            with self.subTest(failing=failing):
                result, calls = self.run_test_script(failing)
                self.assertEqual(result.returncode, status, result.stderr)
                for later in ("build-windows", "fuzz 20", "npx vitest run", "npm test"):
                    self.assertIn(later, calls)
                # A tree whose configure failed is not built.
                self.assertEqual(any(c.startswith("cmake --build build-address") for c in calls), not failing)
                if failed:
                    self.assertIn(f"scripts/test: {len(failed)} step(s) failed:\n" +
                                  "".join(f"  {name}\n" for name in failed), result.stdout)
                else:
                    self.assertIn("scripts/test: every step passed", result.stdout)


if __name__ == "__main__":
    unittest.main()
