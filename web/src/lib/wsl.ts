import { callCommand } from "@appshell/api";

export enum WslStatus {
  Missing = 0,
  NotRunning = 1,
  Running = 2,
}

export const DISTRO_NAME = "Ubuntu2204";

/** Keeps word characters only: "Ubuntu-22.04 (Default)" → "Ubuntu2204Default". */
export function cleanLine(line: string): string {
  return line.replace(/\W/g, "");
}

/**
 * Runs wsl with `args`. With `timeoutMs`, the host ends a wsl that has not finished by then
 * and rejects the call; without it, the call waits as long as wsl runs.
 */
export function runWsl(args: string[], timeoutMs?: number): Promise<string> {
  return callCommand<string>("run_wsl", timeoutMs === undefined ? { args } : { args, timeoutMs });
}
