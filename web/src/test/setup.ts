import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";

// The page writes some outcomes to the web view's console only; keep test output quiet.
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => cleanup());
