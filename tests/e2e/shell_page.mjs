// Browser test: a dravolin started without a display prints its address; the
// page it serves greets through the shell, shows a command's error, receives
// an event over the socket, and a request without the key is refused.
//   node shell_page.mjs <path to dravolin>
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const binary = process.argv[2];
if (!binary) {
  console.error("usage: node shell_page.mjs <dravolin>");
  process.exit(2);
}

const env = { ...process.env };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
delete env.DRAVOLIN_PORT;

const studio = spawn(binary, [], { env, stdio: ["ignore", "pipe", "inherit"] });
const exited = new Promise((resolve) => studio.on("exit", (code, signal) => resolve({ code, signal })));

function firstLine(stream, ms) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no address printed")), ms);
    createInterface({ input: stream }).once("line", (line) => {
      clearTimeout(timer);
      resolve(line);
    });
  });
}

const userDataDir = mkdtempSync(join(tmpdir(), "dravolin-e2e-"));
let context;
try {
  const line = await firstLine(studio.stdout, 20000);
  const m = /^Dravolin: (http:\/\/127\.0\.0\.1:(\d+)\/#key=([A-Za-z0-9%._~-]+))$/.exec(line);
  assert.ok(m, `unexpected address line: ${line}`);
  const [, address, port, encodedKey] = m;
  assert.equal(decodeURIComponent(encodedKey).length, 20);

  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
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
  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(msg.text());
  });
  page.on("pageerror", (err) => problems.push(String(err)));

  await page.goto(address);
  await page.waitForFunction(() => document.querySelector("#product-name")?.textContent === "Dravolin");
  assert.equal(await page.textContent("#product-version"), "v1.0.0");

  await page.fill("#greet-name", "Playwright");
  await page.click("#greet");
  await page.waitForFunction(() => document.querySelector("#greet-result")?.textContent !== "");
  assert.match(await page.textContent("#greet-result"), /^Hello, Playwright! /);

  await page.click("#greet-invalid");
  await page.waitForFunction(() => document.querySelector("#command-error")?.textContent !== "");
  assert.match(
    await page.textContent("#command-error"),
    /^invalid args `name` for command `greet`: /,
  );

  await page.waitForFunction(() => document.querySelector("#event-state")?.dataset.open === "true");
  await page.click("#emit");
  await page.waitForFunction(() => document.querySelector("#events")?.textContent.includes("page-ping"));

  // confirm() answers through a promise; without a window the browser's own
  // box asks (accepted here).
  page.once("dialog", (d) => void d.accept());
  const confirmed = await page.evaluate(async () => {
    const answer = window.confirm("Devam edilsin mi?");
    return { promise: answer instanceof Promise, value: await answer };
  });
  assert.deepEqual(confirmed, { promise: true, value: true });

  const refused = await page.evaluate(async () => {
    const post = (headers) =>
      fetch("/invoke/greet", { method: "POST", headers, body: JSON.stringify({ name: "x" }) }).then(
        (r) => r.status,
      );
    return {
      none: await post({ "Content-Type": "application/json" }),
      wrong: await post({ "Content-Type": "application/json", "X-Invoke-Key": "00000000000000000000" }),
    };
  });
  assert.deepEqual(refused, { none: 401, wrong: 401 });

  // Nothing else went wrong in the page: no script error, no resource the
  // CSP refused. The 422 and the two 401s above were asked for.
  const asked = /^Failed to load resource: the server responded with a status of (401|422)\b/;
  const other = problems.filter((p) => !asked.test(p));
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log(`e2e: page on port ${port} answered`);
} finally {
  if (context) await context.close();
  rmSync(userDataDir, { recursive: true, force: true });
  studio.kill("SIGTERM");
}
const end = await exited;
assert.deepEqual(end, { code: 0, signal: null }, `dravolin ended with ${JSON.stringify(end)}`);
