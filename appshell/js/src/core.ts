import { internals, type InvokeArgs, type InvokeOptions } from "./internals";

/** Calls a host command (or a facility command "plugin:<facility>|<command>"). */
export async function callCommand<T = unknown>(
  name: string,
  args: InvokeArgs = {},
  options?: InvokeOptions,
): Promise<T> {
  return (await internals().invoke(name, args, options)) as T;
}

/**
 * A message stream from the host. Passed inside call arguments, it serialises to a
 * reference the host uses to send messages back; they arrive in the order sent.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = internals().transformCallback((message: T) => this.onmessage(message));
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

/** Listens for a page event sent by the host; returns the function that stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  return internals().listen(event, handler);
}

export function currentWindowLabel(): string {
  return internals().metadata.currentWindow.label;
}
