"""Shared by the benchmark scripts: the stand-ins of sim/ behind small bash wrappers that
note the wall-clock start and end of every call, and the program's environment from the
end-to-end harness."""
import stat
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))
import harness  # noqa: E402

# bash's $EPOCHREALTIME costs no extra process; the wrapper adds one bash start per call.
WRAPPER = """#!/bin/bash
start=$EPOCHREALTIME
"{real}" "$@"
rc=$?
printf '%s\\t%s\\t{name}\\t%s\\n' "$start" "$EPOCHREALTIME" "$*" >> "$LUMENSTART_BENCH_STAMPS"
exit $rc
"""


def wrap_stand_ins(app, programs=("wsl", "cmd")):
    """Puts stamping wrappers of the named stand-ins first on the PATH of app (a harness.App);
    returns the stamps file. Both live in the run's folder and go with app.close()."""
    folder = app.root / "stamped"
    folder.mkdir()
    for name in programs:
        path = folder / name
        path.write_text(WRAPPER.format(real=SOURCE / "sim" / name, name=name))
        path.chmod(path.stat().st_mode | stat.S_IXUSR)
    stamps = folder / "stamps.tsv"
    app.env["PATH"] = f"{folder}:{app.env['PATH']}"
    app.env["LUMENSTART_BENCH_STAMPS"] = str(stamps)
    return stamps


def run_program_until(display, found, what, step, timeout=30.0):
    """Starts build/lumenstart in a fresh HOME with stamping stand-ins and asks found(stamps)
    every `step` seconds until it gives something other than None. Returns (t0, that), t0 being
    the wall-clock time just before the start."""
    app = harness.App(display)
    stamps = wrap_stand_ins(app)
    try:
        t0 = time.time()
        # In a session of its own, which app.close() ends whole and waits for: the web
        # processes and the stand-ins may still write into the run's folder.
        app.proc = app.launch([str(harness.BIN)], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=app.stderr)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            result = found(stamps)
            if result is not None:
                return t0, result
            if app.proc.poll() is not None:
                raise RuntimeError(f"lumenstart ended early: {app.read_stderr()}")
            time.sleep(step)
        raise RuntimeError(f"no {what} seen")
    finally:
        app.close()


def read_stamps(path):
    """[(start, end, program, "args")] in seconds of wall-clock time, in order of their end."""
    if not path.exists():
        return []
    out = []
    for line in path.read_text().splitlines():
        start, end, program, args = (line.split("\t") + [""])[:4]
        out.append((float(start), float(end), program, args))
    return out


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2
