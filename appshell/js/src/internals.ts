// The shell puts this object into every page before any page script runs.
export interface InvokeOptions {
  headers?: Record<string, string>;
}

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView | unknown[];

export interface AppshellInternals {
  invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
  transformCallback(fn: (payload: any) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  listen(event: string, handler: (payload: any) => void): () => void;
  metadata: {
    currentWindow: { label: string };
    currentWebview: { label: string };
  };
}

declare global {
  interface Window {
    __APPSHELL_INTERNALS__?: AppshellInternals;
  }
}

export function internals(): AppshellInternals {
  const found = typeof window === "undefined" ? undefined : window.__APPSHELL_INTERNALS__;
  if (!found) throw new Error("application shell is not available in this page");
  return found;
}
