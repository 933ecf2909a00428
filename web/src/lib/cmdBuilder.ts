import { logInfo } from "./log";
import { processTracker } from "./processTracker";
import { ShellCommand, type ProcessExit, type ShellChild, type ShellOutput } from "./shellCommand";

/** Builds, logs and runs one command-interpreter line: "/c" [start [/wait] [/min]] args… */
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

  buildArgs(): string[] {
    const prefix = ["/c"];
    if (this.withStart) {
      prefix.push("start");
      if (this.withStartWait) prefix.push("/wait");
      if (this.withStartMin) prefix.push("/min");
    }
    this.args = [...prefix, ...this.args];
    void logInfo("cmd " + this.args.join(" "));
    return this.args;
  }

  execute(): Promise<ShellOutput> {
    this.buildArgs();
    return new ShellCommand([...this.args]).execute();
  }

  /**
   * Every spawn is watched for its end, listener or not, so that kills can tell a running
   * interpreter from an id whose process is gone.
   */
  async spawn(): Promise<ShellChild> {
    this.buildArgs();
    const command = new ShellCommand([...this.args]);
    let pid: number | undefined;
    let ended = false;
    const userClose = this.closeListener;
    command.on("close", (exit) => {
      // The end may be reported before the spawn's own reply has arrived.
      ended = true;
      if (pid !== undefined) processTracker.ended(pid);
      userClose?.(exit);
    });
    if (this.errorListener) command.on("error", this.errorListener);
    if (this.stdoutListener) command.stdout.on("data", this.stdoutListener);
    if (this.stderrListener) command.stderr.on("data", this.stderrListener);
    const child = await command.spawn();
    pid = child.pid;
    if (!ended) processTracker.started(pid);
    return child;
  }
}
