#!/usr/bin/env python3
"""Start-up of build/lumenstart against a bare WebKitGTK window showing the same page.

Under one Xvfb, N times each, alternating:
  program  process start -> start of the stand-in `cmd` that reads QuickEdit, the page's first
           host call after mount (so it includes the host's dispatch and the spawn of the
           stand-in, which the bare window does not pay);
  bare     process start -> arrival of the same call (plugin:shell|execute with QuickEdit) at
           the bare window's message handler.
Each run gets a fresh HOME. Run after `cmake --build build`: python3 bench/startup/run.py [N]
"""
import json
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from stamped import SOURCE, harness, median, read_stamps, run_program_until  # noqa: E402

BARE = SOURCE / "build" / "bench" / "startup" / "bare_window"
DIST = SOURCE / "web" / "dist"
TIMEOUT = 30.0


def quick_edit_read(stamps):
    """Start of the stand-in `cmd` that reads QuickEdit. Stamps are written when a call ends;
    its start is what counts."""
    for start, _, program, args in read_stamps(stamps):
        if program == "cmd" and "QuickEdit" in args:
            return start
    return None


def time_program(display):
    t0, start = run_program_until(display, quick_edit_read, "QuickEdit read", step=0.002,
                                  timeout=TIMEOUT)
    return start - t0


def time_bare(display):
    app = harness.App(display)  # only for its fresh HOME and environment
    try:
        t0 = time.time()
        # Its web processes go with the window's session when app.close() ends it.
        proc = app.launch([str(BARE), str(DIST)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=app.stderr, text=True)
        app.proc = proc
        first_any = None
        for line in proc.stdout:
            stamp, text = line.rstrip("\n").split(" ", 1)
            at = int(stamp) / 1e6 - t0
            first_any = at if first_any is None else first_any
            msg = json.loads(text)
            if msg.get("cmd") == "plugin:shell|execute" and "QuickEdit" in json.dumps(msg):
                return at, first_any
        raise RuntimeError(f"bare window ended early: {app.read_stderr()}")
    finally:
        app.close()


def measure(n, progress=print):
    """Medians in seconds over n alternating runs: program, bare, bare_any (the bare window's
    first message of any kind)."""
    for path in (harness.BIN, BARE, DIST / "index.html"):
        if not path.exists():
            raise RuntimeError(f"missing {path}: build first (cmake --build build)")
    display = harness.Display()
    program, bare, bare_any = [], [], []
    try:
        time_bare(display)  # warm the page cache and WebKit's files once, unmeasured
        for i in range(n):
            program.append(time_program(display))
            b, a = time_bare(display)
            bare.append(b)
            bare_any.append(a)
            progress(f"run {i + 1}: program {program[-1] * 1e3:7.1f} ms   bare {bare[-1] * 1e3:7.1f} ms")
    finally:
        display.close()
    return {"program": median(program), "bare": median(bare), "bare_any": median(bare_any)}


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    try:
        m = measure(n)
    except RuntimeError as e:
        sys.exit(str(e))
    mp, mb = m["program"], m["bare"]
    print(f"\nmedian of {n}, process start -> page's QuickEdit read after mount")
    print(f"  lumenstart (stand-in cmd started):        {mp * 1e3:7.1f} ms")
    print(f"  bare window (message reached the handler): {mb * 1e3:7.1f} ms")
    print(f"  bare window, first message of any kind:    {m['bare_any'] * 1e3:7.1f} ms")
    print(f"  ratio lumenstart / bare: {mp / mb:.3f} (target <= 1.15)")


if __name__ == "__main__":
    main()
