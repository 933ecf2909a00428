"""Waits for the page in scripts/run's Xvfb display to settle, saves the screenshot and says what
the page showed.

The page's state is not reachable from outside (no DOM, no accessibility bus on Xvfb), and the
page logs only its answer to whether the distribution runs. So the signal is the page's calls to
`wsl`: each one is recorded by the stand-in as it is asked, and every later one waits for an
earlier answer (users once the distribution runs, the rows' checks once a user is chosen). The
page has settled when
  - the record holds its last calls: the addresses (`hostname -I`) and one check per row for the
    chosen user, or its log says the distribution is missing;
  - no `wsl` call of the program is still under way, so every answer has reached the page;
  - the screen then holds still for a while: a row still loading shows a turning spinner, which
    never holds still, so the answers are drawn.
With a real `wsl` there is no record, and the last two alone decide.

usage: wait_settled.py APP_PID LOG STATE_DIR RECORD_START SCREEN_SIZE BOUND_SECONDS SHOT
Exits 0 once the screenshot is saved (settled or not), 1 when the program ended first or the
page never painted.
"""

import json
import os
import re
import subprocess
import sys
import time

ROWS = 4
STILL_CAPTURES = 3  # identical captures 0.3 s apart; the spinner turns once a second
ROW_CHECK = re.compile(r"\[ -f /home/[^/]+/[^/]+/([^/]+)/")


def capture():
    """The display's pixels, or None while it cannot be read."""
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True)
    return shot.stdout if shot.returncode == 0 else None


def wsl_calls(state, start):
    """The calls recorded from byte start on (the record goes on from earlier runs)."""
    try:
        with open(os.path.join(state, "calls-wsl.jsonl"), "rb") as f:
            f.seek(start)
            return [json.loads(line) for line in f.read().decode().splitlines() if line.strip()]
    except (FileNotFoundError, ValueError):
        return []


def last_calls(calls):
    """The chosen user and the rows' checks, once the page has asked for the addresses and
    for every row."""
    if ["hostname", "-I"] not in calls:
        return None
    checks = [c for c in calls if len(c) == 6 and c[0] == "-u" and c[2:5] == ["-e", "bash", "-c"]]
    if len(checks) < ROWS:
        return None
    user = checks[-1][1]
    rows = [c for c in checks if c[1] == user][-ROWS:]
    return (user, rows) if len(rows) == ROWS else None


def wsl_under_way(app_pid):
    """Whether a descendant of the program is running `wsl`."""
    parents, commands = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                commands[int(entry)] = f.read().split(b"\0")[:2]
        except (OSError, IndexError, ValueError):
            continue
    for pid, argv in commands.items():
        if not any(os.path.basename(a) == b"wsl" for a in argv):
            continue
        ancestor = parents.get(pid)
        while ancestor and ancestor != app_pid:
            ancestor = parents.get(ancestor)
        if ancestor == app_pid:
            return True
    return False


def ask_wsl(args):
    """The answer wsl gives the page's call, asked again once the page has settled."""
    reply = subprocess.run(["wsl", *args], capture_output=True, text=True, timeout=60)
    return reply.stdout.strip()


def page_log(log):
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            return [line for line in f if "][webview" in line]
    except FileNotFoundError:
        return []


def wsl_status(lines):
    """What the page has learnt of the distribution, from the lines it logs on each poll."""
    for line in reversed(lines):
        if line.rstrip().endswith("false"):
            return "missing"
        match = re.search(r"fetch wsl: (.*)", line)
        if match:
            return "running" if match.group(1).strip() else "not running"
    return "not answered yet"


def summary(state, lines, calls):
    status = wsl_status(lines)
    if status != "running" or calls is None:
        return f"WSL {status}"
    user, rows = calls
    ip = ask_wsl(["hostname", "-I"])
    actions = []
    for check in rows:
        match = ROW_CHECK.search(check[5])
        answer = ask_wsl(check)
        actions.append(f"{match.group(1) if match else '?'} {'launch' if answer == '1' else 'install'}")
    return f"WSL running, IP {ip or '(none)'}, user {user}, {len(rows)} rows: " + ", ".join(actions)


def main():
    app_pid, log, state, record_start, screen, bound, shot = sys.argv[1:]
    app_pid, record_start, bound = int(app_pid), int(record_start), float(bound)
    start = time.monotonic()
    previous, still = None, 0
    while True:
        elapsed = time.monotonic() - start
        try:
            os.kill(app_pid, 0)
        except ProcessLookupError:
            print("scripts/run: the program ended before the page settled; its output:", file=sys.stderr)
            with open(log, encoding="utf-8", errors="replace") as f:
                sys.stderr.write(f.read())
            return 1
        lines = page_log(log)
        calls = last_calls(wsl_calls(state, record_start)) if state else None
        asked = (not state or calls is not None or wsl_status(lines) == "missing")
        pixels = capture() if lines else None
        if asked and pixels is not None and pixels == previous and not wsl_under_way(app_pid):
            still += 1
        else:
            still = 0
        previous = pixels
        if still >= STILL_CAPTURES - 1 or elapsed >= bound:
            break
        time.sleep(0.3)

    if previous is None:
        subprocess.run(["import", "-window", "root", shot])
        print(f"scripts/run: the page did not paint within {bound:g} s; {shot} shows what was on screen instead",
              file=sys.stderr)
        return 1
    subprocess.run(["convert", "-size", screen, "-depth", "8", "rgb:-", shot], input=previous, check=True)
    seen = summary(state, lines, calls)
    if still >= STILL_CAPTURES - 1:
        print(f"settled after {elapsed:.1f} s: {seen}")
    else:
        print(f"scripts/run: the page had not settled after {bound:g} s (so far: {seen}); {shot} shows it as it was")
    print(f"screenshot: {shot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
