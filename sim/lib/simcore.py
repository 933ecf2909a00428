"""Shared pieces of the stand-ins: the state folder, call records, and the Windows command-line
rules that decide how an argument list reaches `cmd` and the programs it starts."""

import contextlib
import fcntl
import json
import os
import sys

STATE_VAR = "LUMENSTART_SIM_STATE"
# sim/cmd hands the raw command line it gives a program to sim/wsl through this variable:
# the real wsl passes a bare command to the Linux shell as written, quotes included.
CMDLINE_VAR = "LUMENSTART_SIM_CMDLINE"


def state_dir(tool):
    path = os.environ.get(STATE_VAR)
    if not path or not os.path.isdir(path):
        sys.stderr.write(f"{tool}: {STATE_VAR} must name a state folder (see sim/setup-state)\n")
        sys.exit(2)
    return path


def record(state, tool, argv):
    """Appends one JSON array per call; a single O_APPEND write keeps concurrent lines whole."""
    line = (json.dumps(list(argv)) + "\n").encode()
    fd = os.open(os.path.join(state, f"calls-{tool}.jsonl"),
                 os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line)
    finally:
        os.close(fd)


@contextlib.contextmanager
def locked(state):
    """Serialises read-modify-write of state files between concurrent stand-in processes."""
    fd = os.open(os.path.join(state, ".lock"), os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [l.rstrip("\n") for l in f if l.strip() and not l.lstrip().startswith("#")]
    except FileNotFoundError:
        return []


def write_atomic(path, text):
    tmp = f"{path}.{os.getpid()}.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


# --- Windows command lines -------------------------------------------------------------------

def quote_arg(arg):
    """One argument as the process launcher writes it: wrapped in double quotes when empty or
    holding a blank or tab; quotes and the backslashes before them escaped so that
    CommandLineToArgvW gives the argument back."""
    quote = arg == "" or " " in arg or "\t" in arg
    out = ['"'] if quote else []
    backslashes = 0
    for c in arg:
        if c == "\\":
            backslashes += 1
        else:
            if c == '"':
                out.append("\\" * (backslashes + 1))
            backslashes = 0
        out.append(c)
    if quote:
        out.append("\\" * backslashes + '"')
    return "".join(out)


def build_cmdline(args):
    return " ".join(quote_arg(a) for a in args)


def split_args(line):
    """CommandLineToArgvW for the arguments after the program name. Gives (text, start, end)
    per argument so that callers can also take the raw rest of the line."""
    out, i, n = [], 0, len(line)
    while True:
        while i < n and line[i] in " \t":
            i += 1
        if i >= n:
            return out
        start, buf, quoted = i, [], False
        while i < n and (quoted or line[i] not in " \t"):
            c = line[i]
            if c == "\\":
                j = i
                while j < n and line[j] == "\\":
                    j += 1
                count = j - i
                if j < n and line[j] == '"':
                    # 2n backslashes + quote: n backslashes, the quote delimits;
                    # 2n+1: n backslashes and a literal quote.
                    buf.append("\\" * (count // 2))
                    if count % 2:
                        buf.append('"')
                        j += 1
                else:
                    buf.append("\\" * count)
                i = j
            elif c == '"':
                if quoted and i + 1 < n and line[i + 1] == '"':
                    buf.append('"')  # "" inside quotes is a literal quote
                    i += 2
                else:
                    quoted = not quoted
                    i += 1
            else:
                buf.append(c)
                i += 1
        out.append(("".join(buf), start, i))


def split_program(text):
    """The program name the way a started program reads its own argv[0] (no escapes, quotes
    only delimit), and the raw rest of the line."""
    text = text.lstrip(" \t")
    if text.startswith('"'):
        end = text.find('"', 1)
        end = len(text) if end < 0 else end
        return text[1:end], text[end + 1:]
    i = 0
    while i < len(text) and text[i] not in " \t":
        i += 1
    return text[:i], text[i:]


class Stage:
    """One command of a cmd pipeline: its text (carets taken out, quotes kept, as cmd hands it
    on) and its redirections as (fd, mode, target): mode "<", ">", ">>" or "&" (dup of fd
    target)."""

    def __init__(self, text, redirs):
        self.text, self.redirs = text, redirs

    def __repr__(self):
        return f"Stage({self.text!r}, {self.redirs!r})"


def expand_variables(line, env):
    """cmd's first pass over a command line: %NAME% becomes the variable's value, the name
    compared without regard to case, inside quotes too. On the command line (not in a batch
    file) a name that is not set stays as written, and the scan goes on after its first %."""
    names = {k.upper(): v for k, v in env.items()}
    out, i = [], 0
    while i < len(line):
        if line[i] == "%":
            end = line.find("%", i + 1)
            name = line[i + 1:end] if end > i + 1 else ""
            if name and name.upper() in names:
                out.append(names[name.upper()])
                i = end + 1
                continue
        out.append(line[i])
        i += 1
    return "".join(out)


def parse_cmd(line):
    """Splits a cmd command line the way cmd does before it runs anything: outside double
    quotes, ^ escapes the next character, & and && and || join commands, | pipes, < > >>
    redirect. Gives [(connector, [Stage, ...]), ...]; connector is "" for the first pipeline."""
    pipelines, stages, text, redirs = [], [], [], []
    connector, quoted, i, n = "", False, 0, len(line)

    def end_stage():
        # Blanks before a sign stay, as cmd keeps them: "echo a & echo b" prints "a ".
        stages.append(Stage("".join(text).lstrip(" \t"), list(redirs)))
        text.clear()
        redirs.clear()

    def end_pipeline(next_connector):
        nonlocal connector, stages
        end_stage()
        pipelines.append((connector, stages))
        connector, stages = next_connector, []

    while i < n:
        c = line[i]
        if quoted:
            text.append(c)
            quoted = c != '"'
        elif c == '"':
            quoted = True
            text.append(c)
        elif c == "^":
            if i + 1 < n:
                text.append(line[i + 1])
            i += 2
            continue
        elif c in "&|":
            double = i + 1 < n and line[i + 1] == c
            if c == "|" and not double:
                end_stage()
            else:
                end_pipeline(c * 2 if double else "&")
            i += 2 if double else 1
            continue
        elif c in "<>":
            fd = 0 if c == "<" else 1
            # A single digit right before the sign names the handle (2> for the error stream).
            if text and text[-1].isdigit() and (len(text) == 1 or text[-2] in " \t"):
                fd = int(text.pop())
            mode = c
            i += 1
            if c == ">" and i < n and line[i] == ">":
                mode, i = ">>", i + 1
            if c == ">" and i + 1 < n and line[i] == "&" and line[i + 1].isdigit():
                redirs.append((fd, "&", int(line[i + 1])))
                i += 2
                continue
            while i < n and line[i] in " \t":
                i += 1
            target, quoted_target = [], False
            while i < n and (quoted_target or line[i] not in " \t&|<>"):
                if line[i] == '"':
                    quoted_target = not quoted_target
                else:
                    target.append(line[i])
                i += 1
            redirs.append((fd, mode, "".join(target)))
            continue
        else:
            text.append(c)
        i += 1
    end_pipeline("")
    return [(conn, st) for conn, st in pipelines if any(s.text.strip() or s.redirs for s in st)]
