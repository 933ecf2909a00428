import { beforeEach, describe, expect, it, vi } from "vitest";
import { useProcessStore } from "../store/useProcessStore";
import { FakeShell, flush } from "../test/fakeShell";
import { CmdBuilder } from "./cmdLine";
import { locateResource, openExternal, toWslPath } from "./resources";

const isRunning = (pid: number) => useProcessStore.getState().isRunning(pid);

let shell: FakeShell;
beforeEach(() => {
  shell = new FakeShell();
});

describe("CmdBuilder.buildArgs", () => {
  it.each([
    ["no start", (b: CmdBuilder) => b, ["/c", "taskkill", "/f"]],
    ["start", (b: CmdBuilder) => b.useStart(), ["/c", "start", "taskkill", "/f"]],
    ["start /wait", (b: CmdBuilder) => b.useStart(true), ["/c", "start", "/wait", "taskkill", "/f"]],
    ["start /wait /min", (b: CmdBuilder) => b.useStart(true, true), ["/c", "start", "/wait", "/min", "taskkill", "/f"]],
    ["start /min", (b: CmdBuilder) => b.useStart(false, true), ["/c", "start", "/min", "taskkill", "/f"]],
    ["useStart clears no flag", (b: CmdBuilder) => b.useStart(true).useStart(), ["/c", "start", "/wait", "taskkill", "/f"]],
  ])("%s", (_name, configure, expected) => {
    const given = ["taskkill", "/f"];
    const args = configure(new CmdBuilder(given)).buildArgs();
    expect(args).toEqual(expected);
    expect(given).toEqual(["taskkill", "/f"]);
    expect(shell.logs()).toEqual(["cmd " + expected.join(" ")]);
  });

  it("logs with single blanks, unquoted, empty arguments as nothing", () => {
    new CmdBuilder(["wsl", "C:\\Program Files\\x", "", "y"]).buildArgs();
    expect(shell.logs()).toEqual(["cmd /c wsl C:\\Program Files\\x  y"]);
  });

  it("builds the same line every time, so a builder run twice sends the same command twice", async () => {
    shell.on("plugin:shell|execute", () => ({ stdout: "", stderr: "", code: 0, signal: null }));
    shell.on("plugin:shell|spawn", () => 9);
    const line = ["/c", "start", "/wait", "wsl", "-e", "true"];
    const builder = new CmdBuilder(["wsl", "-e", "true"]).useStart(true);
    expect(builder.buildArgs()).toEqual(line);
    await builder.execute();
    await builder.spawn();
    expect([...shell.shellArgs(), ...shell.shellArgs("spawn")]).toEqual([line, line]);
    expect(shell.logs()).toEqual(Array(3).fill("cmd " + line.join(" ")));
  });

  it("takes a single text as a list of one", async () => {
    shell.on("plugin:shell|execute", () => ({ stdout: "", stderr: "", code: 0, signal: null }));
    await new CmdBuilder("ver").execute();
    expect(shell.callsOf("plugin:shell|execute")).toEqual([
      { program: "exec-cmd", args: ["/c", "ver"], options: {} },
    ]);
  });
});

describe("CmdBuilder.execute", () => {
  it("resolves the output in key order whatever the exit code, and logs even when it fails", async () => {
    shell.on("plugin:shell|execute", () => ({ stderr: "e", stdout: "o", signal: null, code: 128 }));
    const out = await new CmdBuilder(["x"]).execute();
    expect(JSON.stringify(out)).toBe('{"code":128,"signal":null,"stdout":"o","stderr":"e"}');

    shell.on("plugin:shell|execute", () => Promise.reject("refused"));
    await expect(new CmdBuilder(["y"]).execute()).rejects.toBe("refused");
    expect(shell.logs()).toEqual(["cmd /c x", "cmd /c y"]);
  });
});

describe("CmdBuilder.spawn", () => {
  it("delivers the facility's events to the listeners and tracks the interpreter's end", async () => {
    shell.on("plugin:shell|spawn", () => 4242);
    const got: unknown[] = [];
    const child = await new CmdBuilder(["wsl"])
      .useStart(true)
      .onStdout((l) => got.push(["out", l]))
      .onStderr((l) => got.push(["err", l]))
      .onError((e) => got.push(["error", e]))
      .onClose((x) => got.push(["close", x]))
      .spawn();
    expect(child.pid).toBe(4242);
    const [call] = shell.callsOf("plugin:shell|spawn");
    expect(call).toMatchObject({ program: "exec-cmd", args: ["/c", "start", "/wait", "wsl"], options: {} });
    expect(call.onEvent).toMatch(/^__CHANNEL__:\d+$/);
    expect(isRunning(4242)).toBe(true);

    shell.send(call.onEvent, { event: "Stdout", payload: "a" });
    shell.send(call.onEvent, { event: "Stderr", payload: "b" });
    shell.send(call.onEvent, { event: "Error", payload: "c" });
    shell.send(call.onEvent, { event: "Terminated", payload: { code: 1, signal: null } });
    expect(got).toEqual([
      ["out", "a"],
      ["err", "b"],
      ["error", "c"],
      ["close", { code: 1, signal: null }],
    ]);
    expect(isRunning(4242)).toBe(false);
  });

  it("tracks the end without any listener, also when it comes before the spawn's reply", async () => {
    let ref = "";
    shell.on("plugin:shell|spawn", (args) => {
      ref = args.onEvent;
      shell.send(ref, { event: "Error", payload: "dropped" });
      shell.send(ref, { event: "Terminated", payload: { code: 0, signal: null } });
      return 7;
    });
    await new CmdBuilder(["wsl"]).spawn();
    expect(isRunning(7)).toBe(false);
  });

  it("rejects when the child cannot be started, after logging its line", async () => {
    shell.on("plugin:shell|spawn", () => Promise.reject("program not found"));
    await expect(new CmdBuilder(["wsl"]).spawn()).rejects.toBe("program not found");
    expect(shell.logs()).toEqual(["cmd /c wsl"]);
  });
});

describe("toWslPath", () => {
  it.each([
    ["C:\\apps\\x.sh", "C:\\apps\\x.sh", "/mnt/c/apps/x.sh\n", "/mnt/c/apps/x.sh"],
    ["C:\\Program Files\\x.sh", "C:\\Program Files\\x.sh", "/mnt/c/Program Files/x.sh\n", "/mnt/c/Program Files/x.sh"],
    ["C:\\R&D\\x.sh", "C:\\R^&D\\x.sh", "/mnt/c/R&D/x.sh\n", "/mnt/c/R&D/x.sh"],
    ["C:\\a", "C:\\a", "/mnt/c/a\r\n", "/mnt/c/a\r"],
    ["C:\\a", "C:\\a", "/mnt/c/a\n\n", "/mnt/c/a\n"],
    ["C:\\a", "C:\\a", "", ""],
  ])("%j → sends %j; reply %j gives %j", async (path, sent, stdout, expected) => {
    shell.on("plugin:shell|execute", () => ({ code: 0, signal: null, stdout, stderr: "" }));
    await expect(toWslPath(path)).resolves.toBe(expected);
    expect(shell.shellArgs()).toEqual([["/c", "wsl", "-e", "wslpath", sent]]);
    expect(shell.logs()).toEqual([]);
  });

  it("runs nothing for a path the interpreter cannot be given safely", async () => {
    await expect(toWslPath("C:\\50% off\\x")).rejects.toThrow("both a blank and a percent sign");
    expect(shell.shellArgs()).toEqual([]);
  });
});

describe("resource folder and external pages", () => {
  it("locateResource asks the path facility for the resource folder (11)", async () => {
    shell.on("plugin:path|resolve_directory", ({ path }) => "C:\\Lumenstart\\" + path.replace("/", "\\"));
    await expect(locateResource("apps/manga")).resolves.toBe("C:\\Lumenstart\\apps\\manga");
    expect(shell.callsOf("plugin:path|resolve_directory")).toEqual([{ directory: 11, path: "apps/manga" }]);
  });

  it("openExternal opens through the shell facility without `with`", async () => {
    const spy = vi.fn();
    shell.on("plugin:shell|open", spy);
    await openExternal("http://127.0.0.1:7860");
    await flush();
    expect(shell.callsOf("plugin:shell|open")).toEqual([{ path: "http://127.0.0.1:7860" }]);
  });
});
