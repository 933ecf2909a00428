import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanLine, WslStatus } from "../lib/wsl";
import { FakeShell } from "../test/fakeShell";
import { MOST_TICKS, POLL_MS, STATUS_LIMIT_MS, useWslStatus } from "./useWslStatus";

const withNuls = (s: string) => [...s].map((c) => c + "\0").join("");

describe("cleanLine", () => {
  it.each([
    ["Ubuntu-22.04 (Default)", "Ubuntu2204Default"],
    ["Ubuntu-22.04\r", "Ubuntu2204"],
    [withNuls("Ubuntu-22.04"), "Ubuntu2204"],
    ["* my_distro.1 ", "my_distro1"],
    ["", ""],
  ])("%j → %j", (line, cleaned) => expect(cleanLine(line)).toBe(cleaned));
});

type Replies = { list?: string | Promise<string>; running?: string | Promise<string>; ips?: string };

function scriptWsl(shell: FakeShell, replies: () => Replies) {
  shell.on("run_wsl", ({ args }: { args: string[] }) => {
    const r = replies();
    switch (args.join(" ")) {
      case "":
        return "";
      case "-l":
        return r.list ?? "";
      case "-l --running -q":
        return r.running ?? "";
      case "hostname -I":
        return r.ips ?? "";
    }
    throw new Error("unexpected " + args.join(" "));
  });
}

describe("useWslStatus", () => {
  let shell: FakeShell;
  beforeEach(() => {
    vi.useFakeTimers();
    shell = new FakeShell();
  });
  afterEach(() => vi.useRealTimers());

  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const wslCalls = () => shell.callsOf("run_wsl").map((a) => a.args.join(" "));

  it("shows NotRunning with no address until the first tick, 500 ms after mount", async () => {
    scriptWsl(shell, () => ({ list: "Ubuntu-22.04", running: "Ubuntu-22.04", ips: "1.2.3.4" }));
    const { result } = renderHook(() => useWslStatus());
    await advance(499);
    expect(result.current).toEqual({ wslStatus: WslStatus.NotRunning, wslIPs: [] });
    expect(wslCalls()).toEqual([]);
  });

  it.each([
    ["Ubuntu"],
    ["Ubuntu-24.04 (Default)\nDebian"],
    ["ubuntu-22.04"],
    [""],
    ["There is no distribution installed."],
  ])("list %j → Missing, and the poll stops", async (list) => {
    scriptWsl(shell, () => ({ list }));
    const { result } = renderHook(() => useWslStatus());
    await advance(500);
    expect(result.current.wslStatus).toBe(WslStatus.Missing);
    expect(shell.logs()).toEqual([list, "false"]);
    await advance(2000);
    expect(wslCalls()).toEqual(["", "-l"]);
  });

  it("listed but not running → NotRunning, three records per tick, polling goes on", async () => {
    scriptWsl(shell, () => ({ list: "Ubuntu-22.04-Dev (Default)", running: "Ubuntu-22.04-Dev" }));
    const { result } = renderHook(() => useWslStatus());
    await advance(1000);
    expect(result.current.wslStatus).toBe(WslStatus.NotRunning);
    expect(shell.logs()).toEqual([
      "Ubuntu-22.04-Dev (Default)",
      "true",
      "fetch wsl: Ubuntu-22.04-Dev",
      "Ubuntu-22.04-Dev (Default)",
      "true",
      "fetch wsl: Ubuntu-22.04-Dev",
    ]);
    expect(shell.logs().every((_, i) => shell.callsOf("plugin:log|log")[i].level === 3)).toBe(true);
    await advance(500);
    expect(wslCalls().filter((c) => c === "-l")).toHaveLength(3);
  });

  it("running (NUL-interleaved replies) → addresses fetched, the poll stops", async () => {
    scriptWsl(shell, () => ({
      list: withNuls("Ubuntu-22.04 (Default)\r\n"),
      running: withNuls("Ubuntu-22.04\r\n"),
      ips: "172.20.1.2 10.0.0.7",
    }));
    const { result } = renderHook(() => useWslStatus());
    await advance(500);
    expect(result.current).toEqual({
      wslStatus: WslStatus.Running,
      wslIPs: ["172.20.1.2", "10.0.0.7"],
    });
    await advance(2000);
    expect(wslCalls()).toEqual(["", "-l", "-l --running -q", "hostname -I"]);
  });

  it("a rejected query keeps the status and the timer", async () => {
    let fail = true;
    shell.on("run_wsl", ({ args }: { args: string[] }) => {
      if (fail && args[0] === "-l") throw "Error { kind: NotFound }";
      return args.join(" ") === "-l" ? "Ubuntu-22.04" : args[0] === "hostname" ? "" : "Ubuntu-22.04";
    });
    const { result } = renderHook(() => useWslStatus());
    await advance(1500);
    expect(result.current.wslStatus).toBe(WslStatus.NotRunning);
    expect(wslCalls().filter((c) => c === "-l")).toHaveLength(3);
    fail = false;
    await advance(500);
    expect(result.current).toEqual({ wslStatus: WslStatus.Running, wslIPs: [""] });
  });

  it("slow replies: ticks overlap, and a late stale tick does not undo Running", async () => {
    let releaseFirst!: (s: string) => void;
    const first = new Promise<string>((r) => (releaseFirst = r));
    let n = 0;
    scriptWsl(shell, () => ({
      list: "Ubuntu-22.04",
      running: n++ === 0 ? first : "Ubuntu-22.04",
      ips: "1.1.1.1",
    }));
    const { result } = renderHook(() => useWslStatus());
    await advance(500); // tick 1 waits on its running list
    await advance(500); // tick 2 finds it running
    expect(result.current.wslStatus).toBe(WslStatus.Running);
    releaseFirst("");
    await advance(0);
    expect(result.current).toEqual({ wslStatus: WslStatus.Running, wslIPs: ["1.1.1.1"] });
  });

  it("ticks do not wait for each other", async () => {
    shell.on("run_wsl", () => new Promise(() => {}));
    renderHook(() => useWslStatus());
    await advance(1500);
    expect(wslCalls()).toEqual(["", "", ""]);
  });

  it("a wsl that hangs holds at most MOST_TICKS ticks; once it answers, the next tick runs", async () => {
    const hung: Array<(s: string) => void> = [];
    let hanging = true;
    shell.on("run_wsl", ({ args }: { args: string[] }) =>
      hanging
        ? new Promise<string>((r) => hung.push(r))
        : args[0] === "hostname"
          ? "1.1.1.1"
          : "Ubuntu-22.04",
    );
    const { result } = renderHook(() => useWslStatus());
    await advance(60_000);
    expect(wslCalls()).toHaveLength(MOST_TICKS);
    expect(result.current.wslStatus).toBe(WslStatus.NotRunning);
    hanging = false;
    hung.shift()!(""); // one tick goes on, with wsl answering
    await advance(0);
    expect(result.current).toEqual({ wslStatus: WslStatus.Running, wslIPs: ["1.1.1.1"] });
  });

  it("a wsl that never returns frees its ticks at the limit, and the status follows once wsl answers", async () => {
    let hanging = true;
    const limits: unknown[] = [];
    shell.on("run_wsl", ({ args, timeoutMs }: { args: string[]; timeoutMs?: number }) => {
      limits.push(timeoutMs);
      if (!hanging) return args[0] === "hostname" ? "1.1.1.1" : "Ubuntu-22.04";
      // As the host does: the child never ends, so a call with a limit fails once it passes.
      return new Promise((_, reject) => {
        if (timeoutMs !== undefined) setTimeout(() => reject("TimedOut"), timeoutMs);
      });
    });
    const { result } = renderHook(() => useWslStatus());
    await advance(STATUS_LIMIT_MS - POLL_MS);
    expect(wslCalls()).toHaveLength(MOST_TICKS);
    hanging = false;
    await advance(STATUS_LIMIT_MS + 2 * POLL_MS);
    expect(result.current).toEqual({ wslStatus: WslStatus.Running, wslIPs: ["1.1.1.1"] });
    expect(new Set(limits)).toEqual(new Set([STATUS_LIMIT_MS]));
  });
});
