import { Command, type Child, type ProcessExit, type ShellEvent, type ShellOutput } from "@appshell/api";

export type { ProcessExit, ShellEvent, ShellOutput };
export type ShellChild = Child;

/** The scoped command of the capability table that runs the Windows command interpreter. */
export const EXEC_CMD = "exec-cmd";

/** The only program the page runs through the shell facility. */
export class ShellCommand extends Command {
  constructor(args: string | string[]) {
    super(EXEC_CMD, args);
  }
}
