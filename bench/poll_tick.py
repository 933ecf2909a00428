#!/usr/bin/env python3
"""One WSL status poll tick end to end (page -> host -> stand-in wsl -> page) against the bare
cost of the same stand-in calls run directly.

The page's tick calls, one after the other: `wsl`, `wsl -l`, `wsl -l --running -q` and, as the
distribution runs, `wsl hostname -I`. Every stand-in call goes through a bash wrapper that notes
its start and end (stamped.py). For calls 2-4 of the first tick, the in-program cost of a call
is the time from the end of the previous call to the end of this one: the reply's way back to
the page, the page's next request, the host's dispatch and spawn, the stand-in's run and the
reaping. The bare cost is subprocess.run of the same wrapper with the same arguments from
Python (spawn, run, reap). Overhead = in-program cost - median bare cost of that call.
The stand-in's own run time varies with load (the first tick runs while the page still starts),
so the second figure leaves it out: the gap between the end of one call and the start of the
next, less the direct spawn + reap cost outside the wrapper's stamps.

Run after `cmake --build build`: python3 bench/poll_tick.py [N program runs]
"""
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "startup"))
from stamped import harness, median, read_stamps, run_program_until, wrap_stand_ins  # noqa: E402

TICK = ["", "-l", "-l --running -q", "hostname -I"]
ARGS = [[], ["-l"], ["-l", "--running", "-q"], ["hostname", "-I"]]
TIMEOUT = 30.0
DIRECT_REPS = 3  # before each program run


def first_tick(stamps):
    """The stamps of the first tick's four calls, or None while it is not complete."""
    calls = [s for s in read_stamps(stamps) if s[2] == "wsl"]
    found, at = [], 0
    for args in TICK:
        match = next((i for i in range(at, len(calls)) if calls[i][3] == args), None)
        if match is None:
            return None
        found.append(calls[match])
        at = match + 1
    return found


def program_tick(display):
    return run_program_until(display, first_tick, "complete poll tick", step=0.01,
                             timeout=TIMEOUT)[1]


def direct_costs(display, reps, walls, outside):
    """Runs each call `reps` times directly through the same wrapper; appends to walls[i] its
    wall time and to outside[i] the part outside the wrapper's stamps (spawn and reap)."""
    app = harness.App(display)
    stamps = wrap_stand_ins(app)
    wsl = str(stamps.parent / "wsl")
    try:
        for _ in range(reps):
            for i, args in enumerate(ARGS):
                t0 = time.perf_counter()
                subprocess.run([wsl, *args], env=app.env, stdin=subprocess.DEVNULL,
                               capture_output=True, check=True)
                wall = time.perf_counter() - t0
                start, end, _, _ = read_stamps(stamps)[-1]
                walls[i].append(wall)
                outside[i].append(wall - (end - start))
    finally:
        app.close()


def measure(n):
    """Per call of the tick: the bare cost; and over n program runs the medians of the tick
    span, the stand-in's run time inside the program, the overhead per call and the overhead
    without the stand-in's run time. Seconds."""
    if not harness.BIN.exists():
        raise RuntimeError(f"missing {harness.BIN}: build first (cmake --build build)")
    display = harness.Display()
    walls, outside = [[] for _ in ARGS], [[] for _ in ARGS]
    ticks = []
    try:
        # Direct runs between the program runs, so that both meet the same load.
        for _ in range(n):
            direct_costs(display, DIRECT_REPS, walls, outside)
            ticks.append(program_tick(display))
    finally:
        display.close()
    bare, bare_outside = [median(c) for c in walls], [median(c) for c in outside]
    overheads, gap_overheads, spans, inside = [], [], [], [[] for _ in TICK]
    for tick in ticks:
        spans.append(tick[-1][1] - tick[0][0])
        for i, (start, end, _, _) in enumerate(tick):
            inside[i].append(end - start)
        for i in range(1, len(tick)):
            overheads.append((tick[i][1] - tick[i - 1][1]) - bare[i])
            gap_overheads.append((tick[i][0] - tick[i - 1][1]) - bare_outside[i])
    return {"bare": bare, "bare_outside": bare_outside, "span": median(spans),
            "inside": [median(d) for d in inside], "overhead": median(overheads),
            "samples": len(overheads), "gap_overhead": median(gap_overheads)}


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    try:
        m = measure(n)
    except RuntimeError as e:
        sys.exit(str(e))
    ms = 1e3
    print(f"bare cost per call, median of {n * DIRECT_REPS} direct runs:")
    for args, cost in zip(TICK, m["bare"]):
        print(f"  wsl {args:<18} {cost * ms:7.1f} ms")
    print(f"\nfirst poll tick of {n} program runs:")
    print("  stand-in run time inside the program (wrapper start -> end), median:")
    for args, d in zip(TICK, m["inside"]):
        print(f"    wsl {args:<18} {d * ms:7.1f} ms")
    print(f"  tick span, start of call 1 -> end of call 4, median: {m['span'] * ms:7.1f} ms"
          f"   (bare sum of the four: {sum(m['bare']) * ms:.1f} ms)")
    print(f"  host + channel overhead per call (calls 2-4, {m['samples']} samples), median: "
          f"{m['overhead'] * ms:6.2f} ms   (target <= 2 ms)")
    print("  the same without the stand-in's own run time, which varies with load:")
    print("    (end of call i-1 -> start of call i) - direct (spawn + reap), median: "
          f"{m['gap_overhead'] * ms:6.2f} ms")


if __name__ == "__main__":
    main()
