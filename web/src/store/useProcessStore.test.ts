import { describe, expect, it } from "vitest";
import { useProcessStore } from "./useProcessStore";

describe("useProcessStore", () => {
  it("an id the system gave to two of our interpreters runs until both have ended; a reset keeps it", () => {
    const s = () => useProcessStore.getState();
    s().processStarted(5);
    s().processStarted(5);
    s().addProcess(5);
    s().resetProcess();
    s().processEnded(5);
    expect(s().isRunning(5)).toBe(true);
    s().processEnded(5);
    expect(s().isRunning(5)).toBe(false);
    s().processEnded(5);
    s().processStarted(5);
    expect(s().isRunning(5)).toBe(true);
  });
});
