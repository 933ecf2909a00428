export type { AppshellInternals, InvokeArgs, InvokeOptions } from "./internals";
export { callCommand, Channel, listen, currentWindowLabel } from "./core";
export {
  minimize,
  close,
  currentMonitor,
  outerSize,
  setAlwaysOnTop,
  setPosition,
  type Monitor,
  type PhysicalPosition,
  type PhysicalSize,
} from "./window";
export { Command, Child, open, type ProcessExit, type ShellOutput, type ShellEvent } from "./shell";
export { resolveResource, RESOURCE_DIRECTORY } from "./path";
export { log } from "./log";
