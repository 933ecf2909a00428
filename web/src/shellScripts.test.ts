// The shell's own page scripts, run as the shell runs them: bootstrap first (with the key and
// label filled in), then the drag region and link handling, in a fresh frame per test.
import { beforeEach, describe, expect, it, vi } from "vitest";
import bootstrapSource from "../../appshell/page/bootstrap.js?raw";
import dragRegionSource from "../../appshell/page/drag_region.js?raw";
import linkHandlingSource from "../../appshell/page/link_handling.js?raw";

const KEY = "k-0123456789abcdef";

interface Internals {
  invoke(cmd: string, args?: unknown, options?: unknown): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, payload: unknown): void;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emitEvent(event: string, payload: unknown): void;
  metadata: { currentWindow: { label: string } };
}

type PageWindow = Window & typeof globalThis & { __APPSHELL_INTERNALS__: Internals };
type Message = Record<string, any>;

let win: PageWindow;
let doc: Document;
let sent: Message[];

function run(source: string) {
  const script = doc.createElement("script");
  script.textContent = source;
  doc.head.appendChild(script);
}

function bootstrap(key = KEY, label = "main") {
  run(bootstrapSource.replaceAll("__APPSHELL_KEY__", key).replaceAll("__APPSHELL_LABEL__", JSON.stringify(label)));
}

beforeEach(() => {
  const frame = document.createElement("iframe");
  document.body.appendChild(frame);
  win = frame.contentWindow as PageWindow;
  doc = win.document;
  sent = [];
  (win as any).webkit = {
    messageHandlers: { appshell: { postMessage: (text: string) => sent.push(JSON.parse(text)) } },
  };
  return () => frame.remove();
});

const isU32 = (v: unknown) => Number.isInteger(v) && (v as number) >= 0 && (v as number) < 2 ** 32;

describe("bootstrap", () => {
  beforeEach(() => bootstrap());

  it("posts the command with the key and two distinct callback ids", () => {
    void win.__APPSHELL_INTERNALS__.invoke("plugin:window|outer_size", { label: "main" });
    expect(sent).toHaveLength(1);
    const { cmd, callback, error, payload, key, ...rest } = sent[0];
    expect({ cmd, payload, key }).toEqual({ cmd: "plugin:window|outer_size", payload: { label: "main" }, key: KEY });
    expect(isU32(callback) && isU32(error)).toBe(true);
    expect(callback).not.toBe(error);
    expect(rest).toEqual({});
    expect(win.__APPSHELL_INTERNALS__.metadata.currentWindow.label).toBe("main");
  });

  it.each([
    ["reply", "callback", "error", "resolved"],
    ["error", "error", "callback", "rejected"],
  ] as const)("the %s settles the call once; a late second reply is dropped", async (_n, first, late, state) => {
    const shell = win.__APPSHELL_INTERNALS__;
    const call = shell.invoke("cmd").then(
      (value) => ({ state: "resolved", value }),
      (value) => ({ state: "rejected", value }),
    );
    const ids = sent[0];
    shell.runCallback(ids[first], { n: 1 });
    expect(() => shell.runCallback(ids[late], { n: 2 })).not.toThrow();
    expect(() => shell.runCallback(ids[first], { n: 3 })).not.toThrow();
    expect(await call).toEqual({ state, value: { n: 1 } });
  });

  it("settling frees both ids of the call", async () => {
    // Scripted ids: the second call can take 8 and 7 only if the first call freed both.
    const ids = [7, 8, 8, 7];
    let spare = 100;
    vi.spyOn(win.crypto, "getRandomValues").mockImplementation((array) => {
      (array as Uint32Array)[0] = ids.shift() ?? spare++;
      return array;
    });
    const shell = win.__APPSHELL_INTERNALS__;
    const first = shell.invoke("a");
    expect([sent[0].callback, sent[0].error]).toEqual([7, 8]);
    shell.runCallback(7, "ok");
    await first;
    void shell.invoke("b");
    expect([sent[1].callback, sent[1].error]).toEqual([8, 7]);
  });

  it("callbacks: kept ones run each time, once ones run once, unregistered ones never", () => {
    const shell = win.__APPSHELL_INTERNALS__;
    const kept = vi.fn();
    const once = vi.fn();
    const gone = vi.fn();
    const ids = [shell.transformCallback(kept), shell.transformCallback(once, true), shell.transformCallback(gone)];
    shell.unregisterCallback(ids[2]);
    for (const id of ids) for (let i = 0; i < 2; i++) shell.runCallback(id, i);
    expect([kept.mock.calls, once.mock.calls, gone.mock.calls]).toEqual([[[0], [1]], [[0]], []]);
  });

  it.each([
    ["an ArrayBuffer", () => new win.Uint8Array([1, 2, 255]).buffer, [1, 2, 255]],
    ["a view into part of a buffer", () => new win.Uint8Array([9, 1, 2, 9]).subarray(1, 3), [1, 2]],
    ["a wider typed array, as its bytes", () => new win.Uint16Array([0x0201]), [1, 2]],
    ["an array, each item as one byte", () => [1, 256, -1, "7"], [1, 0, 255, 7]],
  ])("%s goes as raw bytes", (_name, make, bytes) => {
    void win.__APPSHELL_INTERNALS__.invoke("plugin:fs|write", make());
    expect(sent[0].rawBytes).toEqual(bytes);
    expect(sent[0]).not.toHaveProperty("payload");
  });

  it("events reach every listener until it stops listening", () => {
    const shell = win.__APPSHELL_INTERNALS__;
    const a = vi.fn();
    const b = vi.fn();
    const stopA = shell.listen("status", a);
    shell.listen("status", b);
    shell.emitEvent("status", { up: true });
    stopA();
    shell.emitEvent("status", { up: false });
    shell.emitEvent("nobody-listens", 1);
    expect(a.mock.calls).toEqual([[{ up: true }]]);
    expect(b.mock.calls).toEqual([[{ up: true }], [{ up: false }]]);
  });

  it("the internals cannot be replaced, changed or set up a second time", () => {
    const shell = win.__APPSHELL_INTERNALS__;
    const page = win as any;
    // Test modules are strict, so each refused change throws.
    expect(() => (page.__APPSHELL_INTERNALS__ = { invoke: () => "forged" })).toThrow();
    expect(() => Object.defineProperty(win, "__APPSHELL_INTERNALS__", { value: {} })).toThrow();
    expect(() => delete page.__APPSHELL_INTERNALS__).toThrow();
    expect(() => ((shell as any).invoke = () => "forged")).toThrow();
    expect(() => ((shell.metadata.currentWindow as any).label = "other")).toThrow();
    bootstrap("another-key", "other");
    expect(win.__APPSHELL_INTERNALS__).toBe(shell);
    void win.__APPSHELL_INTERNALS__.invoke("x");
    expect(sent[0].key).toBe(KEY);
    expect(shell.metadata.currentWindow.label).toBe("main");
  });
});

describe("drag region", () => {
  beforeEach(() => {
    bootstrap();
    run(dragRegionSource);
    doc.body.innerHTML = `<div id="bar" data-appshell-drag-region><button id="close">x</button></div>
      <div id="plain"></div>`;
  });

  it.each([
    ["a left press on the region", "bar", 0, 1, "plugin:window|start_dragging"],
    ["a double press on the region", "bar", 0, 2, "plugin:window|internal_toggle_maximize"],
    ["a press on a control inside the region", "close", 0, 1, null],
    ["a right press on the region", "bar", 2, 1, null],
    ["a middle press on the region", "bar", 1, 1, null],
    ["a press outside any region", "plain", 0, 1, null],
  ])("%s", (_name, id, button, detail, cmd) => {
    const press = new win.MouseEvent("mousedown", { bubbles: true, cancelable: true, button, detail });
    doc.getElementById(id)!.dispatchEvent(press);
    expect(sent.map((m) => [m.cmd, m.payload])).toEqual(cmd ? [[cmd, { label: "main" }]] : []);
    // A drag press must not start a text selection; other presses keep their default.
    expect(press.defaultPrevented).toBe(cmd !== null);
  });
});

describe("link handling", () => {
  beforeEach(() => {
    bootstrap();
    run(linkHandlingSource);
    const base = doc.createElement("base");
    base.href = "https://app.example/page/";
    doc.head.appendChild(base);
  });

  function click(html: string) {
    doc.body.innerHTML = html;
    // The parser never nests anchors; "<a-inner>" stands for an anchor inside the outer one.
    for (const stub of doc.querySelectorAll("a-inner")) {
      const inner = doc.createElement("a");
      for (const attr of stub.attributes) inner.setAttribute(attr.name, attr.value);
      inner.append(...stub.childNodes);
      stub.replaceWith(inner);
    }
    let prevented: boolean | undefined;
    // Seen after the page's handler; then stopped, since the test frame cannot navigate.
    win.addEventListener(
      "click",
      (e) => {
        prevented = e.defaultPrevented;
        e.preventDefault();
      },
      { once: true },
    );
    doc.getElementById("hit")!.dispatchEvent(new win.MouseEvent("click", { bubbles: true, cancelable: true }));
    return { opened: sent.filter((m) => m.cmd === "plugin:shell|open").map((m) => m.payload.path), prevented };
  }

  it.each([
    ["https, text inside", `<a href="https://corvilan.com" target="_blank"><b id="hit">site</b></a>`, "https://corvilan.com/"],
    ["http", `<a id="hit" href="http://corvilan.com/a b" target="_blank">x</a>`, "http://corvilan.com/a%20b"],
    ["a relative address, resolved", `<a id="hit" href="../docs?q=1" target="_blank">x</a>`, "https://app.example/docs?q=1"],
    ["mailto", `<a id="hit" href="mailto:help@corvilan.com" target="_blank">x</a>`, "mailto:help@corvilan.com"],
    ["tel", `<a id="hit" href="tel:+4312345" target="_blank">x</a>`, "tel:+4312345"],
    ["no target", `<a id="hit" href="https://corvilan.com">x</a>`, null],
    ["target _self", `<a id="hit" href="https://corvilan.com" target="_self">x</a>`, null],
    ["javascript:", `<a id="hit" href="javascript:void 0" target="_blank">x</a>`, null],
    ["file:", `<a id="hit" href="file:///etc/passwd" target="_blank">x</a>`, null],
    ["an anchor without an address", `<a id="hit" target="_blank">x</a>`, null],
    ["no anchor at all", `<span id="hit">x</span>`, null],
    [
      "the nearest anchor only",
      `<a href="https://corvilan.com" target="_blank"><a-inner href="https://x.example/"><i id="hit">in</i></a-inner></a>`,
      null,
    ],
  ])("%s", (_name, html, expected) => {
    const { opened, prevented } = click(html);
    expect(opened).toEqual(expected ? [expected] : []);
    expect(prevented).toBe(expected !== null);
  });
});
