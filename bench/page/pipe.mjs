// Chromium driven over --remote-debugging-pipe with only the Target, Page,
// Runtime, Input and Emulation domains: no Network domain is ever enabled, so the browser does
// not copy each WebSocket message to the driver as Playwright's link does,
// and a large reply costs what it costs a page with no devtools attached.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromiumArgs, chromiumPath } from "../../tests/e2e/support/studio.mjs";

export async function launchPipe(url, { width = 1400, height = 900 } = {}) {
  const userDataDir = mkdtempSync(join(tmpdir(), "dravolin-bench-pipe-"));
  const child = spawn(
    chromiumPath,
    [
      ...chromiumArgs,
      "--js-flags=--expose-gc",
      `--window-size=${width},${height}`,
      `--user-data-dir=${userDataDir}`,
      "--remote-debugging-pipe",
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  let nextId = 1;
  const waiting = new Map();
  // the browser's events by method, for whoever waits on one
  const listeners = new Map();
  let buffered = Buffer.alloc(0);
  fromBrowser.on("data", (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    for (let end = buffered.indexOf(0); end >= 0; end = buffered.indexOf(0)) {
      const message = JSON.parse(buffered.subarray(0, end).toString("utf8"));
      buffered = buffered.subarray(end + 1);
      if (message.id === undefined) {
        listeners.get(message.method)?.(message.params);
        continue;
      }
      const w = waiting.get(message.id);
      if (!w) continue;
      waiting.delete(message.id);
      if (message.error) w.reject(new Error(`${w.method}: ${message.error.message}`));
      else w.resolve(message.result);
    }
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject, method });
      toBrowser.write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    });

  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const on = (method, params) => send(method, params, sessionId);
  // the viewport of the Playwright page's, which a window size does not give headless
  await on("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: 1, mobile: false });

  // The page's value of an expression (awaited when it is a promise).
  async function evaluate(expression) {
    const r = await on("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
    return r.result.value;
  }
  async function waitFor(expression, ms = 60000) {
    const until = Date.now() + ms;
    for (;;) {
      if (await evaluate(expression)) return;
      if (Date.now() > until) throw new Error(`timed out waiting for ${expression}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  const key = (type, k, code, keyCode, modifiers, text) =>
    on("Input.dispatchKeyEvent", { type, key: k, code, windowsVirtualKeyCode: keyCode, modifiers, ...(text ? { text } : {}) });
  // Ctrl held while KEY goes down and up, as a user presses it.
  async function ctrlPress(k, code, keyCode) {
    await key("rawKeyDown", "Control", "ControlLeft", 17, 2);
    await key("rawKeyDown", k, code, keyCode, 2);
    await key("keyUp", k, code, keyCode, 2);
    await key("keyUp", "Control", "ControlLeft", 17, 0);
  }
  // The element at selector, or at inner inside its open shadow root (the
  // editor's), clicked at its middle.
  async function click(selector, inner) {
    const find = `(() => {
      const el = document.querySelector(${JSON.stringify(selector)});
      return ${inner ? `el?.shadowRoot?.querySelector(${JSON.stringify(inner)})` : "el"} ?? null;
    })()`;
    await waitFor(`${find} !== null`);
    const at = await evaluate(`(() => {
      const el = ${find};
      el.scrollIntoView({ block: "nearest" });
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    })()`);
    for (const type of ["mousePressed", "mouseReleased"])
      await on("Input.dispatchMouseEvent", { type, x: at.x, y: at.y, button: "left", clickCount: 1 });
  }
  // Replaces a field's text (an input, or the editor's content) by typing.
  async function fill(selector, inner, text) {
    await click(selector, inner);
    await ctrlPress("a", "KeyA", 65);
    await key("rawKeyDown", "Delete", "Delete", 46, 0);
    await key("keyUp", "Delete", "Delete", 46, 0);
    if (text !== "") await on("Input.insertText", { text });
  }

  // A Chromium trace of what run() does: the renderer's main thread as the
  // devtools' performance panel records it, and the network service's socket
  // reads (netlog), which show when a reply's bytes arrived.
  async function trace(run, categories = ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8.execute", "blink", "loading", "net", "netlog", "disabled-by-default-netlog", "mojom", "toplevel"]) {
    const events = [];
    listeners.set("Tracing.dataCollected", (p) => events.push(...p.value));
    const complete = new Promise((resolve) => listeners.set("Tracing.tracingComplete", resolve));
    await send("Tracing.start", { transferMode: "ReportEvents", traceConfig: { includedCategories: categories } });
    try {
      await run();
    } finally {
      await send("Tracing.end");
      await complete;
      listeners.delete("Tracing.dataCollected");
      listeners.delete("Tracing.tracingComplete");
    }
    return events;
  }

  await on("Page.navigate", { url });
  await waitFor("document.readyState === 'complete'");
  return {
    evaluate,
    waitFor,
    ctrlPress,
    click,
    fill,
    heapUsage: () => on("Runtime.getHeapUsage"),
    trace,
    async close() {
      await send("Browser.close").catch(() => undefined);
      await exited;
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}
