import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeShell, flush } from "../test/fakeShell";
import { useQuickEdit } from "./useQuickEdit";

const REG_ADD = ["/c", "reg", "add", "HKCU\\Console", "/v", "QuickEdit", "/t", "REG_DWORD", "/d"];

describe("useQuickEdit", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });

  function setup(query: () => unknown) {
    shell.on("plugin:shell|execute", ({ args }: { args: string[] }) =>
      args[2] === "query" ? query() : { code: 0, signal: null, stdout: "", stderr: "" },
    );
    return renderHook(() => useQuickEdit());
  }

  it("reads once with the piped query", async () => {
    const { rerender } = setup(() => ({ code: 1, signal: null, stdout: "", stderr: "" }));
    rerender();
    await act(flush);
    expect(shell.shellArgs()).toEqual([
      ["/c", "reg", "query", "HKCU\\Console", "/v", "QuickEdit", "|", "findstr", "/ri", "REG_DWORD"],
    ]);
  });

  it.each([
    ["data 1", "\r\n    QuickEdit    REG_DWORD    0x1\r\n", ["Defualt QuickEdit: 0x1"], "1"],
    ["data 0", "    QuickEdit    REG_DWORD    0x0", ["Defualt QuickEdit: 0x0"], "0"],
    ["hex above 9", "QuickEdit REG_DWORD 0x1f", ["Defualt QuickEdit: 0x1f"], "31"],
    ["value missing", "", ["Defualt QuickEdit: undefined"], null],
    ["not a number", "QuickEdit REG_DWORD zz", ["Defualt QuickEdit: zz"], null],
    ["read fails", null, [], null],
  ])("%s: logs %j; restore writes %j", async (_n, stdout, logs, restored) => {
    const { result } = setup(() =>
      stdout === null ? Promise.reject("cannot run") : { code: 0, signal: null, stdout, stderr: "" },
    );
    await act(flush);
    expect(shell.logs()).toEqual(logs);

    await result.current.disableQuickEdit();
    await result.current.restoreQuickEdit();
    await result.current.disableQuickEdit();
    await result.current.restoreQuickEdit();
    const writes = shell.shellArgs().slice(1);
    const restore = restored === null ? [] : [[...REG_ADD, restored, "/f"]];
    expect(writes).toEqual([[...REG_ADD, "0", "/f"], ...restore, [...REG_ADD, "0", "/f"], ...restore]);
    expect(console.info).toHaveBeenCalledWith("restore quickedit");
  });

  it("enable writes 1; disable says so first and never rejects when the write fails", async () => {
    const { result } = setup(() => ({ code: 0, signal: null, stdout: "", stderr: "" }));
    await act(flush);
    await result.current.enableQuickEdit();
    shell.on("plugin:shell|execute", () => Promise.reject("refused"));
    await expect(result.current.disableQuickEdit()).resolves.toBeUndefined();
    expect(console.info).toHaveBeenCalledWith("disable quickedit");
    expect(shell.shellArgs().slice(1)).toEqual([
      [...REG_ADD, "1", "/f"],
      [...REG_ADD, "0", "/f"],
    ]);
    expect(shell.logs().filter((l) => l.startsWith("cmd "))).toEqual([]);
  });
});
