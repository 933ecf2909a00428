// The page side of the shell's channel. Runs before any page script; the shell fills in
// this run's key and the window label.
(function () {
  if (window.__APPSHELL_INTERNALS__) return;
  const key = "__APPSHELL_KEY__";
  const label = __APPSHELL_LABEL__;
  // WebView2 hands the page window.chrome.webview; WebKitGTK a named message handler.
  const webview = window.chrome && window.chrome.webview;
  const post = webview
    ? (text) => webview.postMessage(text)
    : (text) => window.webkit.messageHandlers.appshell.postMessage(text);
  const callbacks = new Map();
  const listeners = new Map();

  function freshId() {
    let id;
    do {
      id = crypto.getRandomValues(new Uint32Array(1))[0];
    } while (callbacks.has(id));
    return id;
  }

  function transformCallback(fn, once) {
    const id = freshId();
    callbacks.set(id, { fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // A reply that arrives after a reload finds no callback and is dropped.
  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  }

  function toBytes(value) {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value))
      return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return value.map((v) => Number(v) & 0xff);
  }

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      const resolveId = transformCallback((value) => {
        callbacks.delete(rejectId);
        resolve(value);
      }, true);
      const rejectId = transformCallback((error) => {
        callbacks.delete(resolveId);
        reject(error);
      }, true);
      const message = { cmd, callback: resolveId, error: rejectId, options, key };
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args) || Array.isArray(args)) {
        message.rawBytes = toBytes(args);
      } else {
        message.payload = args;
      }
      post(JSON.stringify(message));
    });
  }

  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return () => listeners.get(event).delete(handler);
  }

  function emitEvent(event, payload) {
    for (const handler of listeners.get(event) || []) handler(payload);
  }

  Object.defineProperty(window, "__APPSHELL_INTERNALS__", {
    value: Object.freeze({
      invoke,
      transformCallback,
      unregisterCallback,
      runCallback,
      listen,
      emitEvent,
      metadata: Object.freeze({
        currentWindow: Object.freeze({ label }),
        currentWebview: Object.freeze({ label }),
      }),
    }),
    writable: false,
    configurable: false,
  });
})();
