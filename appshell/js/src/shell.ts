import { callCommand, Channel } from "./core";

export interface ProcessExit {
  code: number | null;
  signal: number | null;
}

export interface ShellOutput extends ProcessExit {
  stdout: string;
  stderr: string;
}

export type ShellEvent =
  | { event: "Stdout"; payload: string }
  | { event: "Stderr"; payload: string }
  | { event: "Terminated"; payload: ProcessExit }
  | { event: "Error"; payload: string };

type Listener<T> = (value: T) => void;

class Emitter<Events extends Record<string, unknown>> {
  private listeners: { [K in keyof Events]?: Listener<Events[K]>[] } = {};

  on<K extends keyof Events>(event: K, listener: Listener<Events[K]>): this {
    (this.listeners[event] ??= []).push(listener);
    return this;
  }

  emit<K extends keyof Events>(event: K, value: Events[K]): void {
    for (const listener of this.listeners[event] ?? []) listener(value);
  }
}

export class Child {
  constructor(readonly pid: number) {}
}

/** One program of the shell facility's scope, run with execute() or spawn(). */
export class Command extends Emitter<{ close: ProcessExit; error: string }> {
  readonly stdout = new Emitter<{ data: string }>();
  readonly stderr = new Emitter<{ data: string }>();
  readonly program: string;
  readonly args: string[];
  readonly options: Record<string, unknown> = {};

  constructor(program: string, args: string | string[] = []) {
    super();
    this.program = program;
    this.args = typeof args === "string" ? [args] : [...args];
  }

  /** Runs to the end; resolves whatever the exit code is. */
  async execute(): Promise<ShellOutput> {
    const out = await callCommand<Partial<ShellOutput>>("plugin:shell|execute", {
      program: this.program,
      args: this.args,
      options: this.options,
    });
    // Fixed key order: callers write this object out as JSON.
    return {
      code: out.code ?? null,
      signal: out.signal ?? null,
      stdout: out.stdout ?? "",
      stderr: out.stderr ?? "",
    };
  }

  /** Starts the program; output and the end arrive later as events. */
  async spawn(): Promise<Child> {
    const onEvent = new Channel<ShellEvent>((message) => {
      switch (message.event) {
        case "Stdout":
          this.stdout.emit("data", message.payload);
          break;
        case "Stderr":
          this.stderr.emit("data", message.payload);
          break;
        case "Terminated":
          this.emit("close", message.payload);
          break;
        case "Error":
          this.emit("error", message.payload);
          break;
      }
    });
    const reply = await callCommand<number | { pid: number }>("plugin:shell|spawn", {
      program: this.program,
      args: this.args,
      options: this.options,
      onEvent,
    });
    return new Child(typeof reply === "number" ? reply : reply.pid);
  }
}

/** Opens an address or path with the system's default handler. */
export function open(path: string): Promise<void> {
  return callCommand<void>("plugin:shell|open", { path });
}
