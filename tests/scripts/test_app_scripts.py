"""Runs the applications' install and launch scripts with bash against stub git, python3 and
pip that only record their calls, so the scripts' contract is checked without any download."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

APPS = Path(__file__).resolve().parents[2] / "resources" / "apps"

# Every call is logged as one JSON line. STUB_FAIL_AT=n makes the n-th call (from 1) fail.
STUB = r'''#!{python}
import json, os, shutil, sys
log = os.environ["STUB_LOG"]
with open(log, "a") as f:
    f.write(json.dumps({{"prog": sys.argv[0], "argv": sys.argv[1:], "cwd": os.getcwd()}}) + "\n")
with open(log) as f:
    count = sum(1 for _ in f)
if os.environ.get("STUB_FAIL_AT") == str(count):
    sys.exit(3)
args = [a for a in sys.argv[1:] if a != "--"]
name = os.path.basename(sys.argv[0])
if name == "git" and "clone" in args:
    os.makedirs(os.path.join(args[-1], ".git"))
elif name == "python3" and args[:2] == ["-m", "venv"]:
    bin_dir = os.path.join(args[2], "bin")
    os.makedirs(bin_dir, exist_ok=True)
    shutil.copy(sys.argv[0], os.path.join(bin_dir, "python"))
'''

# Name, clone URL (None: the app ships its own page), files the install copies in.
INSTALLS = [
    ("audiocraft", "https://github.com/facebookresearch/audiocraft.git", []),
    ("manga", "https://github.com/zyddnys/manga-image-translator.git", []),
    ("drawvane", "https://github.com/comfyanonymous/ComfyUI.git", ["gradio_app.py"]),
    ("vbremover", None, ["gradio_app.py"]),
]

# Script, working directory below the target, arguments after the venv's python ({t}: target).
LAUNCHES = [
    ("audiocraft/launch.sh", "",
     ["{t}/audiocraft/demos/musicgen_app.py", "--listen", "127.0.0.1", "--server_port", "7860"]),
    ("manga/launch.sh", "manga-image-translator",
     ["-m", "manga_translator", "--mode", "web", "--host", "127.0.0.1", "--port", "7860"]),
    ("drawvane/launch_model.sh", "",
     ["{t}/ComfyUI/main.py", "--listen", "127.0.0.1", "--port", "8188"]),
    ("drawvane/launch_gradio.sh", "",
     ["{t}/gradio_app.py", "--host", "127.0.0.1", "--port", "7860",
      "--model-service", "http://127.0.0.1:8188"]),
    ("vbremover/launch.sh", "", ["{t}/gradio_app.py", "--host", "127.0.0.1", "--port", "7860"]),
]

# Blanks, a quote, a command substitution and an ampersand: any word splitting or eval shows up.
ODD_NAME = "my apps/it's $(touch INJECTED) & x"


class AppScriptsTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.root = Path(tmp.name)
        stub_dir = self.root / "stub bin"
        stub_dir.mkdir()
        for name in ("git", "python3", "pip"):
            stub = stub_dir / name
            stub.write_text(STUB.format(python=sys.executable))
            stub.chmod(0o755)
        self.log = self.root / "calls.jsonl"
        self.env = dict(os.environ, PATH=f"{stub_dir}:{os.environ['PATH']}",
                        STUB_LOG=str(self.log))
        self.env.pop("STUB_FAIL_AT", None)
        self.target = self.root / ODD_NAME / "target"

    def calls(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def run_script(self, script, args, cwd, apps=APPS, **env):
        self.log.unlink(missing_ok=True)
        return subprocess.run(["bash", str(apps / script), *map(str, args)], cwd=cwd,
                              env=dict(self.env, **env), capture_output=True, text=True,
                              timeout=60)

    def install(self, app, **env):
        # As shipped: the whole apps folder (shared lib included) under an odd name, each script
        # run from its own app folder, which is also its resource folder.
        apps = self.root / ODD_NAME / "program" / "apps"
        if not apps.exists():
            shutil.copytree(APPS, apps)
        resources = apps / app
        result = self.run_script(f"{app}/install.sh", [self.target, resources], self.root,
                                 apps=apps, **env)
        return result, resources

    def assert_no_injection(self):
        self.assertEqual(list(self.root.rglob("INJECTED")), [])

    def test_full_install_leaves_marker_and_uses_the_venv(self):
        for app, url, copied in INSTALLS:
            with self.subTest(app=app):
                shutil.rmtree(self.target, ignore_errors=True)
                runs = []
                for attempt in ("first", "rerun"):
                    result, resources = self.install(app)
                    self.assertEqual(result.returncode, 0, f"{attempt}: {result.stderr}")
                    self.assertTrue((self.target / "corvilan.txt").is_file(), attempt)
                    runs.append(self.calls())
                calls = runs[0]
                venv_python = str(self.target / "venv" / "bin" / "python")
                pip_calls = [c["argv"] for c in calls if c["argv"][:2] == ["-m", "pip"]]
                self.assertTrue(pip_calls)
                self.assertTrue(all(c["prog"] == venv_python for c in calls
                                    if c["argv"][:2] == ["-m", "pip"]))
                self.assertIn(str(resources / "requirements.txt"),
                              [a for argv in pip_calls for a in argv])
                git = [c["argv"] for c in calls if c["prog"].endswith("/git")]
                if url:
                    self.assertTrue(any(url in argv for argv in git), git)
                    checkout = next(a for a in git if "checkout" in a)
                    self.assertNotIn(checkout[-1], ("main", "master", "HEAD"))
                    # The rerun keeps the checkout and moves it to the same tag.
                    rerun_git = [c["argv"] for c in runs[1] if c["prog"].endswith("/git")]
                    self.assertFalse(any("clone" in argv for argv in rerun_git))
                    self.assertIn(checkout, rerun_git)
                else:
                    self.assertEqual(git, [])
                for name in copied:
                    self.assertTrue((self.target / name).is_file(), name)
                self.assert_no_injection()

    def test_any_failing_step_leaves_no_marker(self):
        for app, _, _ in INSTALLS:
            shutil.rmtree(self.target, ignore_errors=True)
            result, _ = self.install(app)
            self.assertEqual(result.returncode, 0, result.stderr)
            steps = self.calls()
            for number, step in enumerate(steps, start=1):
                with self.subTest(app=app, step=" ".join(step["argv"])[:60]):
                    shutil.rmtree(self.target, ignore_errors=True)
                    self.target.mkdir(parents=True)
                    (self.target / "corvilan.txt").write_text("stale\n")
                    result, _ = self.install(app, STUB_FAIL_AT=str(number))
                    self.assertNotEqual(result.returncode, 0)
                    self.assertFalse((self.target / "corvilan.txt").exists())
                    self.assertEqual(len(self.calls()), number, "ran on after the failure")

    def test_missing_arguments_are_refused(self):
        for app, _, _ in INSTALLS:
            with self.subTest(app=app):
                result = self.run_script(f"{app}/install.sh", [self.target], self.root)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(self.calls(), [])
                self.assertFalse(self.target.exists())

    def test_launch_serves_on_loopback_from_the_venv(self):
        venv_python = self.target / "venv" / "bin" / "python"
        venv_python.parent.mkdir(parents=True)
        shutil.copy(self.root / "stub bin" / "python3", venv_python)
        for script, subdir, expected in LAUNCHES:
            with self.subTest(script=script):
                (self.target / subdir).mkdir(exist_ok=True)
                result = self.run_script(script, [self.target], self.target)
                self.assertEqual(result.returncode, 0, result.stderr)
                [call] = self.calls()
                self.assertEqual(call["prog"], str(venv_python))
                self.assertEqual(call["argv"], [a.format(t=self.target) for a in expected])
                self.assertEqual(Path(call["cwd"]), self.target / subdir)
        self.assert_no_injection()


if __name__ == "__main__":
    unittest.main()
