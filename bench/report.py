#!/usr/bin/env python3
"""Runs every benchmark of build/ and prints each figure against its floor, measured in the
same run, with its target:

    figure: value (floor: what, value) ratio R, target T met|MISSED

The ratio is figure time / floor time (for a throughput, floor rate / figure rate). A figure
that misses its target is printed, never an error; the exit status is 1 only when a
benchmark could not run. Google Benchmark results are medians of repeated runs, read from
their JSON output (kept in build/bench/results/). Run by scripts/bench after the build.
"""
import json
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "startup"))
sys.path.insert(0, str(HERE))

REPETITIONS = 5
STARTUP_RUNS = 9
POLL_RUNS = 15  # its per-call figure carries the stand-in's run time, which varies by milliseconds
# Seconds per repetition; stdout_text copies 64 MiB outside the timing in every iteration.
MIN_TIME = {"stdout_text_bench": 0.25}

failures = []


def note(text):
    print(text, file=sys.stderr, flush=True)


def gbench(build, name):
    """{benchmark name: median run} of build/bench/<name>, plus the JSON context."""
    binary = build / "bench" / name
    results = build / "bench" / "results"
    results.mkdir(parents=True, exist_ok=True)
    out = results / f"{name}.json"
    out.unlink(missing_ok=True)
    note(f"running {name}")
    args = [str(binary), f"--benchmark_out={out}", "--benchmark_out_format=json",
            f"--benchmark_repetitions={REPETITIONS}", "--benchmark_report_aggregates_only=true",
            # Repetitions of a figure and of its floor alternate, so drifting load meets both.
            "--benchmark_enable_random_interleaving=true",
            f"--benchmark_min_time={MIN_TIME.get(name, 0.5)}"]
    try:
        with open(results / f"{name}.txt", "w") as console:
            subprocess.run(args, stdout=console, stderr=subprocess.STDOUT, check=True)
        data = json.loads(out.read_text())
    except (OSError, subprocess.CalledProcessError, json.JSONDecodeError) as e:
        failures.append(f"{name}: {e}")
        return None, {}
    medians = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            if b.get("error_occurred"):
                failures.append(f"{name}: {b['run_name']}: {b.get('error_message')}")
                continue
            medians[b["run_name"].split("/")[0]] = b  # drop /repeats:N, /real_time
    return medians, data["context"]


SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def seconds(run):
    return run["real_time"] * SCALE[run["time_unit"]]


def ms(t):
    return f"{t * 1e3:.3f} ms" if t < 0.01 else f"{t * 1e3:.1f} ms"


def line(figure, value, floor, ratio, target, met):
    verdict = "" if met is None else (" met" if met else " MISSED")
    print(f"{figure}: {value} (floor: {floor}) ratio {ratio:.3f}, target {target}{verdict}",
          flush=True)


def timed(runs, figure, name, floor_what, floor_name, limit=None, target=None):
    """One figure as time against a floor time; the target is a ratio limit."""
    if name not in runs or floor_name not in runs:
        failures.append(f"{figure}: {name} or {floor_name} gave no result")
        return
    t, f = seconds(runs[name]), seconds(runs[floor_name])
    line(figure, ms(t), f"{floor_what} {ms(f)}", t / f,
         target or f"≤ {limit:.2f}", None if limit is None else t / f <= limit)


def process(build):
    runs, _ = gbench(build, "process_bench")
    if runs is None:
        return
    for what, suffix in (("/bin/true", "True"), ("1 MiB of output", "Megabyte")):
        timed(runs, f"run_wsl, {what}", f"BM_RunWsl{suffix}",
              "direct spawn + read + wait", f"BM_Direct{suffix}", 1.10)


def stdout_text(build):
    runs, _ = gbench(build, "stdout_text_bench")
    if runs is None:
        return
    for what, suffix, target in (("ASCII", "Ascii", 1.0), ("mixed UTF-8", "MixedUtf8", None),
                                 ("invalid UTF-8", "Invalid", None)):
        text, floor = runs.get(f"BM_StdoutText{suffix}"), runs.get(f"BM_Floor{suffix}")
        if not text or not floor:
            failures.append(f"stdout_text, {what}: gave no result")
            continue
        rate, floor_rate = text["bytes_per_second"] / 1e9, floor["bytes_per_second"] / 1e9
        line(f"stdout_text, {what}, 64 MiB", f"{rate:.2f} GB/s",
             f"memchr pass {floor_rate:.2f} GB/s", floor_rate / rate,
             f"≥ {target:.0f} GB/s" if target else "none named",
             rate >= target if target else None)


def spawn_stream(build):
    runs, _ = gbench(build, "spawn_stream_bench")
    if runs is None:
        return
    timed(runs, "spawned output to the page, 4 MB of short lines", "BM_SpawnToPage",
          "direct read of the same child", "BM_DirectRead", target="none named")
    if "BM_SpawnToPage" in runs:
        grown = runs["BM_SpawnToPage"]["peak_rss_growth_kib"] / 1024
        print(f"peak memory growth while streaming it: {grown:.1f} MiB", flush=True)


def assets(build):
    runs, context = gbench(build, "assets_bench")
    if runs is None:
        return
    size = context.get("embedded_script_bytes", "?")
    timed(runs, f"asset get, embedded page script ({size} bytes)", "BM_EmbeddedScriptGet",
          "one brotli decode", "BM_EmbeddedScriptPlainDecode", 1.10)
    timed(runs, "asset get, 200 KB script", "BM_LargeScriptGet", "one brotli decode",
          "BM_LargeScriptPlainDecode", 1.10)
    try:
        stored, plain = int(context["asset_payload_stored"]), int(context["asset_payload_plain"])
    except (KeyError, ValueError):
        failures.append("assets_bench: no payload figures in its JSON context")
        return
    line("asset payload in the executable", f"{stored} bytes", f"plain {plain} bytes",
         stored / plain, "≤ 0.333 (1/3)", stored / plain <= 1 / 3)


def startup():
    import run as startup_run  # bench/startup/run.py
    note(f"running the start-up comparison ({STARTUP_RUNS} runs each)")
    try:
        m = startup_run.measure(STARTUP_RUNS, progress=lambda _: None)
    except Exception as e:  # noqa: BLE001 - any failure to run is reported, not raised
        failures.append(f"start-up: {e}")
        return None
    line("start-up, process start -> the page's first host call after mount",
         ms(m["program"]), f"bare web view, same page {ms(m['bare'])}",
         m["program"] / m["bare"], "≤ 1.15", m["program"] / m["bare"] <= 1.15)
    return m


def poll_tick():
    import poll_tick as tick
    note(f"running the poll tick comparison ({POLL_RUNS} runs)")
    try:
        m = tick.measure(POLL_RUNS)
    except Exception as e:  # noqa: BLE001
        failures.append(f"poll tick: {e}")
        return
    # Calls 2-4 carry the measured overhead; their bare costs are the floor.
    bare = sum(m["bare"][1:]) / 3
    outside = sum(m["bare_outside"][1:]) / 3
    line("poll tick, host + channel overhead per call", f"{ms(m['overhead'])} a call",
         f"bare stand-in call {ms(bare)}", (bare + m["overhead"]) / bare, "≤ 2 ms overhead",
         m["overhead"] <= 0.002)
    line("poll tick, the same without the stand-in's run time",
         f"{ms(m['gap_overhead'])} a call", f"direct spawn + reap {ms(outside)}",
         (outside + m["gap_overhead"]) / outside, "≤ 2 ms overhead", m["gap_overhead"] <= 0.002)
    bare_sum = sum(m["bare"])
    line("poll tick span, four calls", ms(m["span"]), f"the four bare calls {ms(bare_sum)}",
         m["span"] / bare_sum, "≤ floor + 8 ms (2 ms a call)", m["span"] <= bare_sum + 0.008)


def context(build, window):
    runs, _ = gbench(build, "context_bench")
    if runs is None:
        return
    if window:
        floor_what, floor = "bare web view to its first page call", window["bare_any"]
    else:
        floor_what, floor = "none measured; the target itself", 0.005
    for figure, name in (("embedded context, build + drop", "BM_BuildEmbeddedContext"),
                         ("permission catalogue alone", "BM_PermissionCatalogue")):
        if name not in runs:
            failures.append(f"{figure}: gave no result")
            continue
        t = seconds(runs[name])
        line(figure, ms(t), f"{floor_what} {ms(floor)}", t / floor, "< 5 ms", t < 0.005)


def main():
    build = HERE.parent / "build"
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    print(f"{os.cpu_count()} CPUs, load average {load} at the start", flush=True)
    process(build)
    stdout_text(build)
    spawn_stream(build)
    assets(build)
    window = startup()
    poll_tick()
    context(build, window)
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    print(f"load average {load} at the end", flush=True)
    for f in failures:
        print(f"could not run: {f}", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
