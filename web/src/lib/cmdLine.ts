import { Command, type Child, type ProcessExit, type ShellEvent, type ShellOutput } from "@appshell/api";
import { useProcessStore } from "../store/useProcessStore";
import { logInfo } from "./log";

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

/** `start` in front of the command: a console of its own, "/wait" for its end, "/min" minimised. */
export interface StartSwitches {
  wait?: boolean;
  min?: boolean;
}

/** The interpreter's arguments for a command: "/c" [start [/wait] [/min]] args… */
export function cmdLine(args: readonly string[], start?: StartSwitches): string[] {
  const prefix = ["/c"];
  if (start) {
    prefix.push("start");
    if (start.wait) prefix.push("/wait");
    if (start.min) prefix.push("/min");
  }
  return [...prefix, ...args];
}

/** Runs a command through the interpreter to its end, unlogged; resolves whatever the exit code. */
export function executeCmd(args: readonly string[]): Promise<ShellOutput> {
  return new ShellCommand(cmdLine(args)).execute();
}

/** The interpreter's arguments that kill the interpreter `pid` with every process it started. */
export const taskkillArgs = (pid: number) => ["taskkill", "/f", "/t", "/pid", String(pid)];

/** Builds, logs ("cmd " and the line) and runs one command-interpreter line. */
export class CmdBuilder {
  args: string[];
  withStartMin = false;
  withStart = false;
  withStartWait = false;
  closeListener?: (exit: ProcessExit) => void;
  errorListener?: (error: string) => void;
  stdoutListener?: (line: string) => void;
  stderrListener?: (line: string) => void;

  constructor(args: string | string[]) {
    this.args = typeof args === "string" ? [args] : args;
  }

  onClose(listener: (exit: ProcessExit) => void): this {
    this.closeListener = listener;
    return this;
  }

  onError(listener: (error: string) => void): this {
    this.errorListener = listener;
    return this;
  }

  onStdout(listener: (line: string) => void): this {
    this.stdoutListener = listener;
    return this;
  }

  onStderr(listener: (line: string) => void): this {
    this.stderrListener = listener;
    return this;
  }

  useStart(wait = false, min = false): this {
    this.withStart = true;
    if (wait) this.withStartWait = true;
    if (min) this.withStartMin = true;
    return this;
  }

  /** The line to run, logged; the builder is left as it was, so building again gives the same line. */
  buildArgs(): string[] {
    const start = this.withStart ? { wait: this.withStartWait, min: this.withStartMin } : undefined;
    const line = cmdLine(this.args, start);
    void logInfo("cmd " + line.join(" "));
    return line;
  }

  execute(): Promise<ShellOutput> {
    return new ShellCommand(this.buildArgs()).execute();
  }

  /**
   * Every spawn is watched for its end, listener or not, so that kills can tell a running
   * interpreter from an id whose process is gone.
   */
  async spawn(): Promise<ShellChild> {
    const command = new ShellCommand(this.buildArgs());
    let pid: number | undefined;
    let ended = false;
    const userClose = this.closeListener;
    command.on("close", (exit) => {
      // The end may be reported before the spawn's own reply has arrived.
      ended = true;
      if (pid !== undefined) useProcessStore.getState().processEnded(pid);
      userClose?.(exit);
    });
    if (this.errorListener) command.on("error", this.errorListener);
    if (this.stdoutListener) command.stdout.on("data", this.stdoutListener);
    if (this.stderrListener) command.stderr.on("data", this.stderrListener);
    const child = await command.spawn();
    pid = child.pid;
    if (!ended) useProcessStore.getState().processStarted(pid);
    return child;
  }
}
