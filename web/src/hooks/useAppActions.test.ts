import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, type Mock, vi } from "vitest";
import { appCatalog, AppStatus } from "../lib/catalog";
import { closeWindow } from "../lib/closeWindow";
import { isLocked, useProcessStore } from "../store/useProcessStore";
import { FakeShell, flush } from "../test/fakeShell";
import { LOCAL_PAGE, useAppActions } from "./useAppActions";

const [audiocraft, , drawvane] = appCatalog;
const { Present, Absent, Installing, Running } = AppStatus;

/** A scripted shell facility: the resource folder, wslpath, reg, taskkill, spawned pids. */
function host(resources = "C:\\Lumen") {
  const shell = new FakeShell();
  const spawned: { pid: number; args: string[]; channel: string }[] = [];
  let marker = "0";
  let nextPid = 100;
  shell
    .on("plugin:path|resolve_directory", ({ path }) => `${resources}\\` + path.replaceAll("/", "\\"))
    .on("plugin:shell|execute", ({ args }: { args: string[] }) => {
      const out = (stdout: string) => ({ code: 0, signal: null, stdout, stderr: "" });
      if (args[3] === "wslpath") {
        const windows = args[4].replace(/^'(.*)'$/, "$1");
        return out("/mnt/c/" + windows.slice(3).replaceAll("\\", "/") + "\n");
      }
      if (args[2] === "query") return out("    QuickEdit    REG_DWORD    0x1");
      if (args[1] === "taskkill") return out(`SUCCESS: ${args[5]}`);
      return out("");
    })
    .on("plugin:shell|spawn", ({ args, onEvent }) => {
      const pid = nextPid++;
      spawned.push({ pid, args, channel: onEvent });
      return pid;
    })
    .on("run_wsl", () => marker)
    .on("plugin:window|current_monitor", () => ({
      name: "2",
      position: { x: -1920, y: 200 },
      size: { width: 1920, height: 1080 },
      scaleFactor: 1,
    }))
    .on("plugin:window|outer_size", () => ({ width: 400, height: 500 }));
  const end = (pid: number, code: number | null = 0) =>
    act(async () => {
      shell.send(spawned.find((s) => s.pid === pid)!.channel, {
        event: "Terminated",
        payload: { code, signal: null },
      });
      await flush(20);
    });
  return { shell, spawned, end, setMarker: (m: string) => (marker = m) };
}

type Host = ReturnType<typeof host>;
type Actions = ReturnType<typeof useAppActions>;

describe("useAppActions", () => {
  let h: Host;
  let setStatus: Mock<(status: AppStatus) => void>;
  beforeEach(() => {
    h = host();
    setStatus = vi.fn();
  });

  const render = () => renderHook(() => useAppActions("alice")).result;
  const pids = () => useProcessStore.getState().pids;
  const kills = () => h.shell.shellArgs().filter((a) => a[1] === "taskkill");
  // Runs one step and lets the replies and events it started settle.
  const settle = (step: () => unknown) =>
    act(async () => {
      await step();
      await flush(20);
    });

  it("installs with the exact interpreter line and lists the interpreter", async () => {
    const actions = render();
    await act(() => actions.current.onInstall(audiocraft, setStatus));
    expect(setStatus.mock.calls).toEqual([[Installing]]);
    expect(h.spawned.map((s) => s.args)).toEqual([
      [
        "/c", "start", "/wait", "wsl", "-u", "alice", "-e", "bash",
        "/mnt/c/Lumen/apps/audiocraft/install.sh",
        "/home/alice/lumenstart/audiocraft",
        "/mnt/c/Lumen/apps/audiocraft",
      ],
    ]);
    expect(h.shell.logs()).toEqual([
      "Defualt QuickEdit: 0x1",
      "cmd " + h.spawned[0].args.join(" "),
      "Installed Pid: 100",
    ]);
    expect(pids()).toEqual([100]);
  });

  it.each([
    ["non-zero exit with the marker", 3, "1", Present, "Audiocraft is successfully installed. [code: 3; signal: null]"],
    ["exit 0 without the marker", 0, "0", Absent, "Audiocraft failed to install. [code: 0; signal: null]"],
    ["no exit code", null, "0", Absent, "Audiocraft failed to install. [code: null; signal: null]"],
  ])("%s → judged by the marker alone", async (_n, code, marker, status, line) => {
    const actions = render();
    await act(() => actions.current.onInstall(audiocraft, setStatus));
    h.setMarker(marker);
    await h.end(100, code);
    expect(setStatus.mock.calls).toEqual([[Installing], [status]]);
    expect(h.shell.logs().at(-1)).toBe(line);
    expect(pids()).toEqual([]);
  });

  it("an error event is logged, the row becomes Absent and the list empties", async () => {
    const actions = render();
    await act(() => actions.current.onInstall(audiocraft, setStatus));
    await act(async () => h.shell.send(h.spawned[0].channel, { event: "Error", payload: "pipe broke" }));
    expect(setStatus.mock.calls).toEqual([[Installing], [Absent]]);
    expect(h.shell.logs().at(-1)).toBe("pipe broke");
    expect(pids()).toEqual([]);
  });

  it("launching Drawvane: corner of its monitor, QuickEdit off, two consoles, the local page", async () => {
    const actions = render();
    await settle(() => actions.current.onLaunch(drawvane, setStatus));
    expect(setStatus.mock.calls).toEqual([[Running]]);
    expect(h.shell.callsOf("plugin:window|set_always_on_top")).toEqual([{ label: "main", value: true }]);
    expect(h.shell.callsOf("plugin:window|set_position")).toEqual([
      { label: "main", value: { x: -1920 + 1920 - 400, y: 200 + 1080 - 500 } },
    ]);
    expect(h.shell.shellArgs()).toContainEqual(
      ["/c", "reg", "add", "HKCU\\Console", "/v", "QuickEdit", "/t", "REG_DWORD", "/d", "0", "/f"],
    );
    const target = "/home/alice/lumenstart/drawvane";
    expect(h.spawned.map((s) => s.args)).toEqual(
      ["launch_model.sh", "launch_gradio.sh"].map((script) => [
        "/c", "start", "/wait", "/min", "wsl", "-u", "alice", "--cd", target, "-e", "bash",
        `/mnt/c/Lumen/apps/drawvane/${script}`, target,
      ]),
    );
    expect(h.shell.callsOf("plugin:shell|open")).toEqual([{ path: LOCAL_PAGE }]);
    expect(pids()).toEqual([101, 100]);

    setStatus.mockClear();
    await settle(() => actions.current.onKill(setStatus));
    expect(kills()).toEqual([
      ["/c", "taskkill", "/f", "/t", "/pid", "101"],
      ["/c", "taskkill", "/f", "/t", "/pid", "100"],
    ]);
    expect(setStatus.mock.calls).toEqual([[Present], [Present]]);
    expect(h.shell.logs()).toContain(
      'Kill result: {"code":0,"signal":null,"stdout":"SUCCESS: 101","stderr":""}',
    );
    expect(pids()).toEqual([]);
    expect(h.shell.shellArgs().at(-1)).toEqual(
      ["/c", "reg", "add", "HKCU\\Console", "/v", "QuickEdit", "/t", "REG_DWORD", "/d", "1", "/f"],
    );
    expect(h.shell.callsOf("plugin:window|set_always_on_top").at(-1)).toEqual({ label: "main", value: false });
    expect(h.shell.callsOf("plugin:window|set_position")).toHaveLength(1);
  });

  it("without a monitor the window is neither moved nor set on top", async () => {
    h.shell.on("plugin:window|current_monitor", () => null);
    const actions = render();
    await act(() => actions.current.onLaunch(audiocraft, setStatus));
    expect(h.shell.callsOf("plugin:window|set_position")).toEqual([]);
    expect(h.shell.callsOf("plugin:window|set_always_on_top")).toEqual([]);
  });

  it("the lock is taken at the click: a second start before the first id is listed is refused", async () => {
    const actions = render();
    const other = vi.fn();
    let first!: Promise<void>;
    act(() => {
      first = actions.current.onInstall(audiocraft, setStatus);
    });
    expect(isLocked(useProcessStore.getState())).toBe(true);
    await settle(() => Promise.all([first, actions.current.onLaunch(drawvane, other)]));
    expect(h.spawned).toHaveLength(1);
    expect(other).not.toHaveBeenCalled();
    expect(h.shell.callsOf("plugin:shell|open")).toEqual([]);
    expect(useProcessStore.getState()).toMatchObject({ pids: [100], starting: 0 });
  });

  // A folder with both a blank and a percent sign is refused before anything runs.
  const failures = [
    ["a refused resource folder", "C:\\My 100% Apps", null, /both a blank and a percent sign/],
    ["a refused spawn", "C:\\Lumen", "spawn refused", /^spawn refused$/],
  ] as const;
  const starts = [
    ["install", (a: Actions) => a.onInstall(audiocraft, setStatus), Installing, Absent, 1],
    ["launch", (a: Actions) => a.onLaunch(drawvane, setStatus), Running, Present, 2],
  ] as const;
  const cases = failures.flatMap(([cause, ...f]) => starts.map(([action, ...s]) => [cause, action, ...f, ...s] as const));
  it.each(cases)(
    "%s: the %s ends like a failed start",
    async (_cause, _action, folder, refusal, text, start, during, before, scripts) => {
      h = host(folder);
      if (refusal) h.shell.on("plugin:shell|spawn", () => Promise.reject(refusal));
      const actions = render();
      await settle(() => start(actions.current));
      expect(setStatus.mock.calls).toEqual([[during], [before]]);
      const errors = h.shell.callsOf("plugin:log|log").filter((r) => r.level === 5);
      expect(errors).toHaveLength(scripts);
      for (const e of errors) expect(e.message).toMatch(text);
      expect(useProcessStore.getState()).toMatchObject({ pids: [], starting: 0 });
    },
  );

  it("a launch with one script started stays Running when another fails", async () => {
    let refused = false;
    h.shell.on("plugin:shell|spawn", () => (refused ? 7 : ((refused = true), Promise.reject("spawn refused"))));
    const actions = render();
    await settle(() => actions.current.onLaunch(drawvane, setStatus));
    expect(setStatus.mock.calls).toEqual([[Running]]);
    expect(useProcessStore.getState()).toMatchObject({ pids: [7], starting: 0 });
  });

  it("a kill click with an empty list kills nothing and keeps the row", async () => {
    const actions = render();
    await settle(() => actions.current.onKill(setStatus));
    expect(kills()).toEqual([]);
    expect(setStatus).not.toHaveBeenCalled();
    expect(h.shell.callsOf("plugin:window|set_always_on_top")).toEqual([{ label: "main", value: false }]);
  });

  it("an interpreter that has ended is never killed, from the row or the close button", async () => {
    const actions = render();
    await settle(() => actions.current.onLaunch(drawvane, setStatus));
    await h.end(100);
    expect(pids()).toEqual([101, 100]);

    await settle(() => closeWindow());
    expect(kills()).toEqual([["/c", "taskkill", "/f", "/t", "/pid", "101"]]);

    setStatus.mockClear();
    await settle(() => actions.current.onKill(setStatus));
    expect(kills()).toEqual([
      ["/c", "taskkill", "/f", "/t", "/pid", "101"],
      ["/c", "taskkill", "/f", "/t", "/pid", "101"],
    ]);
    expect(h.shell.logs().filter((l) => /^Kill (Pid|skipped)/.test(l))).toEqual([
      "Kill Pid: 101",
      "Kill Pid: 100",
      "Kill skipped: Pid 100 had already ended and was not signalled",
    ]);
    expect(setStatus.mock.calls).toEqual([[Present], [Present]]);
  });
});

describe("close button", () => {
  it("starts one kill per running id without a cmd line, closes at once, keeps the list", async () => {
    const shell = new FakeShell();
    let fail = true;
    shell.on("plugin:shell|execute", () => {
      if (fail) {
        fail = false;
        return Promise.reject("taskkill refused");
      }
      return new Promise(() => {}); // still running when the window closes
    });
    for (const pid of [5, 6]) {
      useProcessStore.getState().processStarted(pid);
      useProcessStore.getState().addProcess(pid);
    }
    closeWindow();
    expect(shell.calls.map((c) => c.cmd)).toEqual([
      "plugin:shell|execute",
      "plugin:shell|execute",
      "plugin:window|close",
    ]);
    expect(shell.shellArgs()).toEqual([
      ["/c", "taskkill", "/f", "/t", "/pid", "6"],
      ["/c", "taskkill", "/f", "/t", "/pid", "5"],
    ]);
    await flush();
    expect(shell.callsOf("plugin:log|log")).toMatchObject([{ level: 5, message: "taskkill refused" }]);
    expect(useProcessStore.getState().pids).toEqual([6, 5]);
  });

  it("with an empty list closes at once", () => {
    const shell = new FakeShell();
    closeWindow();
    expect(shell.calls).toEqual([{ cmd: "plugin:window|close", args: { label: "main" } }]);
  });
});
