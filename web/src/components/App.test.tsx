import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useProcessStore } from "../store/useProcessStore";
import { FakeShell } from "../test/fakeShell";
import { App } from "./App";

function wsl(shell: FakeShell, list: string, installed: string[] = []) {
  shell.on("run_wsl", ({ args }: { args: string[] }) => {
    const line = args.join(" ");
    if (line === "-l") return list;
    if (line === "-l --running -q") return "Ubuntu-22.04";
    if (line === "hostname -I") return "172.20.1.2 10.0.0.7";
    if (args[0] === "-e") return "alice\nbob";
    if (args[0] === "-u") return installed.some((p) => args[5].includes(`/${p}/`)) ? "1" : "0";
    return "";
  });
}

const actions = (container: HTMLElement) =>
  [...container.querySelectorAll("[data-app]")].map(
    (row) => row.querySelector("[data-action]")?.getAttribute("data-action") ?? "none",
  );

describe("App", () => {
  let shell: FakeShell;
  beforeEach(() => {
    vi.useFakeTimers();
    shell = new FakeShell();
  });
  afterEach(() => vi.useRealTimers());

  const settle = () => act(() => vi.advanceTimersByTimeAsync(500));

  it("running distribution: status, addresses, users, rows by install status", async () => {
    wsl(shell, "Ubuntu-22.04 (Default)", ["audiocraft"]);
    const { container } = render(<App />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Lumenstart WSL");
    expect(container.querySelector("[data-status=not-running]")).not.toBeNull();
    await settle();
    expect(container.querySelector("[data-status=running]")).not.toBeNull();
    expect(screen.getByTestId("ips").textContent).toBe(" 172.20.1.2, 10.0.0.7");
    const select = screen.getByRole("combobox") as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["alice", "bob"]);
    expect(actions(container)).toEqual(["launch", "install", "install", "install"]);
    const footer = container.querySelector("footer")!;
    expect(footer.textContent).toBe("Powered byCorvilan® Inc.");
    expect(footer.querySelector("a")!.getAttribute("target")).toBe("_blank");

    fireEvent.change(select, { target: { value: "bob" } });
    await settle();
    expect(shell.callsOf("run_wsl").at(-1).args[1]).toBe("bob");
  });

  it("missing distribution: red message, empty select that stays enabled, rows without icons", async () => {
    wsl(shell, "Debian");
    const { container } = render(<App />);
    await settle();
    expect(container.textContent).toContain("Missing WSL Ubuntu 22.04. Please reinstall Lumenstart.");
    const select = screen.getByRole("combobox") as HTMLSelectElement;
    expect(select.options).toHaveLength(0);
    expect(select.disabled).toBe(false);
    expect(actions(container)).toEqual(["none", "none", "none", "none"]);
  });

  it("while a process is listed, install/launch and the select refuse; more... opens four licences", async () => {
    wsl(shell, "Ubuntu-22.04", ["audiocraft"]);
    const { container } = render(<App />);
    await settle();
    act(() => useProcessStore.getState().addProcess(9));
    expect((screen.getByRole("combobox") as HTMLSelectElement).disabled).toBe(true);
    const play = container.querySelector('[data-action="launch"]')!;
    expect(play.getAttribute("class")).toContain("cursor-not-allowed");
    fireEvent.click(play);
    fireEvent.click(container.querySelector('[data-action="install"]')!);
    await settle();
    expect(shell.callsOf("plugin:shell|spawn")).toEqual([]);
    expect(shell.callsOf("plugin:window|current_monitor")).toEqual([]);

    fireEvent.click(screen.getByText("more..."));
    expect(shell.callsOf("plugin:shell|open").map((a) => a.path)).toEqual([
      "https://www.gnu.org/licenses/gpl-3.0.html",
      "https://huggingface.co/datasets/choosealicense/licenses/blob/main/markdown/apache-2.0.md",
      "https://huggingface.co/spaces/CompVis/stable-diffusion-license",
      "https://huggingface.co/stabilityai/stable-diffusion-xl-base-1.0/blob/main/LICENSE.md",
    ]);
    expect(screen.getAllByText("more...")).toHaveLength(1);
  });
});
