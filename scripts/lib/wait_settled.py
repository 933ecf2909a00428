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
  - the screen shows the page (more than a blank window's few colours) and holds still for a
    while: a row still loading shows a turning spinner, which never holds still, so the answers
    are drawn.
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
# Captures 0.3 s apart that must each equal the one before; the spinner turns once a second.
STILL_REPEATS = 2
ROW_CHECK = re.compile(r"\[ -f /home/[^/]+/[^/]+/([^/]+)/")
DISTRO = "Ubuntu2204"  # the distribution's name as the page compares it
CATALOGUE = os.path.join(os.path.dirname(__file__), "../../web/src/lib/catalog.ts")


def catalogue():
    """The rows' names by their project folders, in the page's order."""
    with open(CATALOGUE, encoding="utf-8") as f:
        entries = re.finditer(r'name: "([^"]+)",\s*licenses:.*?projectDir: "([^"]+)"', f.read(), re.S)
        return {folder: name for name, folder in (e.groups() for e in entries)}


def capture():
    """The display's pixels, or None while it cannot be read."""
    shot = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True)
    return shot.stdout if shot.returncode == 0 else None


def painted(pixels):
    """Whether the capture shows more than a blank window's few colours."""
    return len(set(zip(pixels[0::3], pixels[1::3], pixels[2::3]))) >= 64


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
    try:
        reply = subprocess.run(["wsl", *args], capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "(no answer)"
    return reply.stdout.strip()


def page_log(log):
    """The messages the page has logged. wsl answers in UTF-16, so its lists come with NULs
    and over several lines of the file."""
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read().replace("\0", "")
    except FileNotFoundError:
        return []
    entries = re.split(r"\n(?=\[\d{4}-\d\d-\d\d\]\[)", text)
    return [m.group(1) for m in (re.match(r"\[[^]]*\]\[[^]]*\]\[webview[^]]*\]\[\w+\] (.*)", e, re.S)
                                 for e in entries) if m]


def wsl_status(messages):
    """What the page has learnt of the distribution, read as the page reads its polls' answers."""
    for message in reversed(messages):
        if message.strip() == "false":
            return "missing"
        if message.startswith("fetch wsl: "):
            running = any(re.sub(r"\W", "", line, flags=re.A) == DISTRO for line in message[11:].split("\n"))
            return "running" if running else "not running"
    return "not answered yet"


def summary(state, messages, calls):
    status = wsl_status(messages)
    if status != "running" or calls is None:
        return f"WSL {status}"
    user, rows = calls
    ip = ask_wsl(["hostname", "-I"])
    names = catalogue()
    actions = {}
    for check in rows:
        match = ROW_CHECK.search(check[5])
        folder = match.group(1) if match else "?"
        actions[folder] = "launch" if ask_wsl(check) == "1" else "install"
    # In the page's order; a folder the catalogue does not name comes last under its own name.
    order = [f for f in names if f in actions] + [f for f in actions if f not in names]
    actions = [f"{names.get(f, f)} {actions[f]}" for f in order]
    return f"WSL running, IP {ip or '(none)'}, user {user}, {len(rows)} rows: " + ", ".join(actions)


def main():
    app_pid, log, state, record_start, screen, bound, shot = sys.argv[1:]
    app_pid, record_start, bound = int(app_pid), int(record_start), float(bound)
    start = time.monotonic()
    previous, still, shown = None, 0, False
    while True:
        elapsed = time.monotonic() - start
        try:
            os.kill(app_pid, 0)
        except ProcessLookupError:
            print("scripts/run: the program ended before the page settled; its output:", file=sys.stderr)
            with open(log, encoding="utf-8", errors="replace") as f:
                sys.stderr.write(f.read())
            return 1
        messages = page_log(log)
        calls = last_calls(wsl_calls(state, record_start)) if state else None
        asked = (not state or calls is not None or wsl_status(messages) == "missing")
        pixels = capture() if messages else None
        same = pixels is not None and pixels == previous
        if not same:
            shown = False
        elif not shown:
            shown = painted(pixels)  # once for each still stretch: it reads every pixel
        still = still + 1 if same and shown and asked and not wsl_under_way(app_pid) else 0
        previous = pixels
        if still >= STILL_REPEATS or elapsed >= bound:
            break
        time.sleep(0.3)

    if previous is None or not (shown or painted(previous)):
        subprocess.run(["import", "-window", "root", shot])
        print(f"scripts/run: the page did not paint within {bound:g} s; {shot} shows what was on screen instead",
              file=sys.stderr)
        return 1
    subprocess.run(["convert", "-size", screen, "-depth", "8", "rgb:-", shot], input=previous, check=True)
    seen = summary(state, messages, calls)
    if still >= STILL_REPEATS:
        print(f"settled after {elapsed:.1f} s: {seen}")
    else:
        print(f"scripts/run: the page had not settled after {bound:g} s (so far: {seen}); {shot} shows it as it was")
    print(f"screenshot: {shot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
