import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeShell, flush } from "../test/fakeShell";
import { useWslUsers } from "./useWslUsers";

describe("useWslUsers", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });

  it.each([
    ["alice\nbob", ["alice", "bob"]],
    ["alice\r\nbob", ["alice", "bob"]],
    ["", [""]],
  ])("reply %j → users %j, first preselected", async (reply, users) => {
    shell.on("run_wsl", () => reply);
    const { result } = renderHook(() => useWslUsers(true));
    await waitFor(() => expect(result.current.users).toEqual(users));
    expect(result.current.currentUser).toBe(users[0]);
    expect(shell.callsOf("run_wsl")).toEqual([
      { args: ["-e", "bash", "-c", "getent passwd {1000..2000} | cut -d: -f1"] },
    ]);
  });

  it("asks only when the flag turns true, and keeps the list when it falls", async () => {
    shell.on("run_wsl", () => "alice");
    const { result, rerender } = renderHook(({ on }) => useWslUsers(on), {
      initialProps: { on: false },
    });
    await act(flush);
    expect(shell.callsOf("run_wsl")).toHaveLength(0);
    rerender({ on: true });
    await waitFor(() => expect(result.current.currentUser).toBe("alice"));
    rerender({ on: false });
    await act(flush);
    expect(result.current.users).toEqual(["alice"]);
    expect(shell.callsOf("run_wsl")).toHaveLength(1);
  });

  it("a rejected query leaves no users", async () => {
    shell.on("run_wsl", () => Promise.reject("no wsl"));
    const { result } = renderHook(() => useWslUsers(true));
    await act(flush);
    expect(result.current.users).toEqual([]);
    expect(result.current.currentUser).toBeUndefined();
  });
});
