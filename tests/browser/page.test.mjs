// The built page (web/dist) in headless Chromium against a scripted host.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = fileURLToPath(new URL(".", import.meta.url));
const dist = resolve(here, "../../web/dist");
const shots = process.env.SCREENSHOT_DIR ?? here;
const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ttf": "font/ttf",
};

let server;
let origin;
let context;
let page;
let profile;

function serve(req, res) {
  const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
  let file = normalize(join(dist, path === "/" ? "index.html" : path));
  if (!file.startsWith(dist)) file = join(dist, "index.html");
  try {
    if (!statSync(file).isFile()) throw new Error("not a file");
  } catch {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
  res.end(readFileSync(file));
}

before(async () => {
  server = createServer(serve);
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  origin = `http://127.0.0.1:${server.address().port}`;
  profile = mkdtempSync(join(tmpdir(), "lumenstart-chromium-"));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    viewport: { width: 400, height: 500 },
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  await context.addInitScript({ path: join(here, "host.js") });
  page = context.pages()[0] ?? (await context.newPage());
  await page.goto(origin + "/index.html");
});

after(async () => {
  await context?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

test("heading, footer and the distribution's status and addresses", async () => {
  await page.getByRole("heading", { level: 1, name: "Lumenstart WSL" }).waitFor();
  const footer = page.locator("footer");
  assert.equal(await footer.textContent(), "Powered byCorvilan® Inc.");
  assert.equal(await footer.locator("sup").textContent(), "®");
  assert.equal(await footer.locator("a").getAttribute("target"), "_blank");
  assert.equal(await footer.locator("img").getAttribute("src"), "/v1-32x32.png");
  await page.locator("[data-status=running]").waitFor();
  assert.equal(await page.getByTestId("ips").textContent(), " 172.20.1.2, 10.0.0.7");
  const font = await page.evaluate(() => getComputedStyle(document.querySelector("h1")).fontFamily);
  assert.equal(font, "Astronomus");
});

test("the user select lists both users, the first chosen", async () => {
  const select = page.getByRole("combobox");
  await page.waitForFunction(() => document.querySelectorAll("select option").length === 2);
  assert.deepEqual(await select.locator("option").allTextContents(), ["alice", "bob"]);
  assert.equal(await select.inputValue(), "alice");
});

test("four rows, with the play icon where the marker is and the install icon elsewhere", async () => {
  await page.waitForFunction(() => !document.querySelector("[data-app] svg.animate-spin"));
  const rows = page.locator("[data-app]");
  assert.equal(await rows.count(), 4);
  const names = await rows.locator("p.font-semibold").allTextContents();
  assert.deepEqual(names, [
    "Audiocraft",
    "Manga Image Translator",
    "Drawvane",
    "Video Background Remover & Changer",
  ]);
  const icons = await rows.evaluateAll((els) =>
    els.map((el) => el.querySelector("[data-action]")?.getAttribute("data-action")),
  );
  assert.deepEqual(icons, ["launch", "install", "install", "install"]);
  await page.screenshot({ path: join(shots, "page.png") });
});

test("log records carry the caller's location read from V8's stack", async () => {
  const records = await page.evaluate(() =>
    window.__calls.filter((c) => c.cmd === "plugin:log|log").map((c) => c.args),
  );
  const messages = records.map((r) => r.message);
  assert.ok(messages.includes("true"), messages.join(" | "));
  assert.ok(messages.some((m) => m.startsWith("fetch wsl: ")));
  assert.ok(messages.includes("Defualt QuickEdit: 0x1"));
  const script = /^(?:<anonymous>|\S(?:.*\S)?)@http:\/\/127\.0\.0\.1:\d+\/assets\/index-[\w-]{8}\.js:\d+:\d+$/;
  if (process.env.SHOW_LOCATIONS) console.log(records);
  // The poll's tick is a named function; the registry read logs from a promise callback.
  assert.ok(records.some((r) => r.location && !r.location.startsWith("<anonymous>@")));
  const quickEdit = records.find((r) => r.message.startsWith("Defualt QuickEdit: "));
  assert.match(quickEdit.location, /^<anonymous>@/);
  for (const r of records) {
    assert.match(r.location ?? "", script, JSON.stringify(r));
    assert.equal(r.level, 3);
  }
});

test("no reload on F5 and no context menu", async () => {
  const cancelled = await page.evaluate(() => {
    const e = new KeyboardEvent("keydown", { key: "F5", bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    const m = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(m);
    return [e.defaultPrevented, m.defaultPrevented];
  });
  assert.deepEqual(cancelled, [true, true]);
});
