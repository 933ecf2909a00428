import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { AppStatus, isInstalled } from "../lib/catalog";
import { WslStatus } from "../lib/wsl";
import { FakeShell, flush } from "../test/fakeShell";
import { useAppStatuses } from "./useAppStatuses";

const { Present, Absent, Loading, Fail } = AppStatus;

/** Answers the marker test from a set of "user/projectDir" that are installed. */
function markers(shell: FakeShell, installed: Set<string>) {
  shell.on("run_wsl", ({ args }: { args: string[] }) => {
    const m = /\/home\/(.*)\/lumenstart\/(.*)\/corvilan\.txt/.exec(args[5]);
    return m && installed.has(`${m[1]}/${m[2]}`) ? "1" : "0";
  });
}

describe("isInstalled", () => {
  it.each([
    ["1", true],
    ["0", false],
    ["", false],
    ["1\n", false],
    ["bash: error", false],
  ])("reply %j → %s, with the exact marker test", async (reply, expected) => {
    const shell = new FakeShell().on("run_wsl", () => reply);
    await expect(isInstalled("alice", "audiocraft")).resolves.toBe(expected);
    expect(shell.callsOf("run_wsl")).toEqual([
      {
        args: [
          "-u",
          "alice",
          "-e",
          "bash",
          "-c",
          "[ -f /home/alice/lumenstart/audiocraft/corvilan.txt ] && echo 1 || echo 0",
        ],
      },
    ]);
  });
});

describe("useAppStatuses", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });

  it.each([
    ["missing distribution", WslStatus.Missing, "alice", [Fail, Fail, Fail, Fail]],
    ["no user yet", WslStatus.Running, undefined, [Loading, Loading, Loading, Loading]],
    ["the empty user (no account in range)", WslStatus.Running, "", [Loading, Loading, Loading, Loading]],
  ])("%s → %j without a test", async (_n, wsl, user, expected) => {
    markers(shell, new Set());
    const { result } = renderHook(() => useAppStatuses(wsl, user));
    await act(flush);
    expect(result.current.statuses).toEqual(expected);
    expect(shell.callsOf("run_wsl")).toEqual([]);
  });

  it("tests all four at once for the user, again on a user change, dropping an overtaken run", async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    shell.on("run_wsl", async ({ args }: { args: string[] }) => {
      if (args[1] === "alice") await gate; // alice's run is slow
      return args[5].includes("/home/bob/lumenstart/manga/") ? "1" : "0";
    });
    const { result, rerender } = renderHook(({ user }) => useAppStatuses(WslStatus.Running, user), {
      initialProps: { user: "alice" },
    });
    expect(shell.callsOf("run_wsl")).toHaveLength(4);
    rerender({ user: "bob" });
    await waitFor(() => expect(result.current.statuses).toEqual([Absent, Present, Absent, Absent]));
    release();
    await act(flush);
    expect(result.current.statuses).toEqual([Absent, Present, Absent, Absent]);
  });

  it("marker for audiocraft only → play on row 1, install on the others; a status change retests", async () => {
    markers(shell, new Set(["alice/audiocraft"]));
    const { result, rerender } = renderHook(({ wsl }) => useAppStatuses(wsl, "alice"), {
      initialProps: { wsl: WslStatus.NotRunning },
    });
    await waitFor(() => expect(result.current.statuses).toEqual([Present, Absent, Absent, Absent]));
    rerender({ wsl: WslStatus.Running });
    expect(result.current.statuses).toEqual([Loading, Loading, Loading, Loading]);
    await waitFor(() => expect(result.current.statuses[0]).toBe(Present));
    expect(shell.callsOf("run_wsl")).toHaveLength(8);
  });

  it("one rejected test leaves every row loading", async () => {
    shell.on("run_wsl", ({ args }: { args: string[] }) =>
      args[5].includes("drawvane") ? Promise.reject("wsl failed") : "1",
    );
    const { result } = renderHook(() => useAppStatuses(WslStatus.Running, "alice"));
    await act(flush);
    expect(result.current.statuses).toEqual([Loading, Loading, Loading, Loading]);
  });
});
