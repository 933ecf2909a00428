import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import { useProcessStore } from "../store/useProcessStore";

// The page writes some outcomes to the web view's console only; keep test output quiet.
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  // The process store lives as long as the page; each test is a new page.
  useProcessStore.setState(useProcessStore.getInitialState(), true);
});

afterEach(() => cleanup());
