import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useBlockReload } from "./useBlockReload";

function Host() {
  useBlockReload();
  return null;
}

render(<Host />);

function press(init: KeyboardEventInit) {
  let reached = false;
  const seen = () => (reached = true);
  document.body.addEventListener("keydown", seen);
  const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  document.body.dispatchEvent(e);
  document.body.removeEventListener("keydown", seen);
  return { cancelled: e.defaultPrevented, reached };
}

describe("useBlockReload", () => {
  it.each([
    ["F5", { key: "F5" }, true],
    ["Ctrl+F5", { key: "F5", ctrlKey: true }, true],
    ["Shift+Alt+F5", { key: "F5", shiftKey: true, altKey: true }, true],
    ["Ctrl+R", { key: "r", ctrlKey: true }, true],
    ["Meta+R", { key: "r", metaKey: true }, true],
    ["Ctrl+Shift+R", { key: "R", ctrlKey: true, shiftKey: true }, true],
    ["Meta+Shift+R", { key: "R", metaKey: true, shiftKey: true }, true],
    ["r alone", { key: "r" }, false],
    ["Shift+R alone", { key: "R", shiftKey: true }, false],
    ["Ctrl+R without Shift (capital)", { key: "R", ctrlKey: true }, false],
    ["Alt+R", { key: "r", altKey: true }, false],
    ["F4", { key: "F4" }, false],
    ["Ctrl+C", { key: "c", ctrlKey: true }, false],
  ])("%s cancelled: %s", (_name, init, cancelled) => {
    const r = press(init);
    expect(r.cancelled).toBe(cancelled);
    expect(r.reached).toBe(true);
  });

  it("cancels the context menu anywhere", () => {
    const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
  });
});
