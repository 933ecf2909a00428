import type { AppshellInternals } from "@appshell/api";

export interface RecordedCall {
  cmd: string;
  /** The arguments as the host would see them (after JSON serialisation). */
  args: any;
}

type Handler = (args: any) => unknown;

/**
 * A scripted host behind window.__APPSHELL_INTERNALS__: records every call and answers
 * from per-command handlers (a handler's throw or rejected promise rejects the call).
 */
export class FakeShell {
  calls: RecordedCall[] = [];
  private handlers = new Map<string, Handler>();
  private callbacks = new Map<number, (payload: any) => void>();
  private nextId = 1;

  constructor() {
    const internals: AppshellInternals = {
      invoke: (cmd, args = {}) => {
        const wire = JSON.parse(JSON.stringify(args));
        this.calls.push({ cmd, args: wire });
        const handler = this.handlers.get(cmd);
        if (!handler) return Promise.resolve(null);
        try {
          return Promise.resolve(handler(wire));
        } catch (e) {
          return Promise.reject(e);
        }
      },
      transformCallback: (fn) => {
        const id = this.nextId++;
        this.callbacks.set(id, fn);
        return id;
      },
      unregisterCallback: (id) => void this.callbacks.delete(id),
      listen: () => () => {},
      metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    };
    window.__APPSHELL_INTERNALS__ = internals;
  }

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  /** Sends a message on a channel that a call carried as "__CHANNEL__:<id>". */
  send(channelRef: string, message: unknown): void {
    const id = Number(channelRef.replace("__CHANNEL__:", ""));
    this.callbacks.get(id)?.(message);
  }

  callsOf(cmd: string): any[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  /** Messages of the log records, in call order. */
  logs(): string[] {
    return this.callsOf("plugin:log|log").map((a) => a.message);
  }

  /** Interpreter argument lists of execute (or spawn) calls. */
  shellArgs(kind: "execute" | "spawn" = "execute"): string[][] {
    return this.callsOf(`plugin:shell|${kind}`).map((a) => a.args);
  }
}

/** Lets pending promise callbacks run. */
export async function flush(times = 10): Promise<void> {
  for (let i = 0; i < times; i++) await Promise.resolve();
}
