// Browser test: a dravolin started without a display prints its address; the
// page it serves greets through the shell, shows a command's error, receives
// an event over the socket, and a request without the key is refused. On the
// studio's screen a SQLite profile is saved, connected, written to through
// the editor and read back in the grid and from the object tree.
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
// Profiles go to a folder of this run, never the user's own.
const homeDir = mkdtempSync(join(tmpdir(), "dravolin-e2e-home-"));
env.XDG_CONFIG_HOME = join(homeDir, "config");
env.XDG_DATA_HOME = join(homeDir, "data");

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

async function gridText(page) {
  return page.$$eval("#result-grid .grid-row", (rows) =>
    rows.map((r) => [...r.children].map((c) => c.textContent)),
  );
}

async function runSql(page, sql, button = "#run-query") {
  await page.fill("#sql-editor", sql);
  await page.click(button);
  await page.waitForFunction(() => {
    const status = document.querySelector("#query-status")?.textContent ?? "";
    const error = document.querySelector("#query-error")?.textContent ?? "";
    return error !== "" || (status !== "" && !status.startsWith("Çalışıyor"));
  });
  return { status: await page.textContent("#query-status"), error: await page.textContent("#query-error") };
}

async function studioWorks(page, file) {
  await page.fill("#profile-name", "e2e yerel");
  await page.selectOption("#profile-engine", "sqlite");
  await page.fill("#profile-database", file);
  await page.click("#profile-save");
  const item = page.locator("#profile-list li", { hasText: "e2e yerel" });
  await item.waitFor();
  await item.locator("button.connect").click();
  await page.waitForFunction(() => document.querySelector("#connection-state")?.dataset.connected === "true");

  const written = await runSql(page, "CREATE TABLE t(a); INSERT INTO t VALUES (1)", "#run-execute");
  assert.equal(written.error, "");
  assert.match(written.status, /^1 satır etkilendi/);

  const read = await runSql(page, "SELECT a FROM t");
  assert.equal(read.error, "");
  assert.deepEqual(await gridText(page), [["1"]]);
  assert.deepEqual(await page.$$eval("#result-grid .grid-head .grid-cell", (c) => c.map((x) => x.textContent)), ["a"]);

  // The core's own text, next to the editor.
  const failed = await runSql(page, "SELECT * FROM yok_boyle_tablo");
  assert.match(failed.error, /yok_boyle_tablo/);

  // The tree lists the table; opening it pages its rows into the grid.
  await page.locator("#object-tree .tree-db").first().click();
  await page.locator('#object-tree li[data-table="t"] button').click();
  await page.waitForFunction(() => document.querySelector("#query-status")?.textContent.startsWith("t: "));
  assert.deepEqual(await gridText(page), [["1"]]);

  // Deleting asks first (the browser's box here, accepted).
  page.once("dialog", (d) => void d.accept());
  await item.locator("button.delete").click();
  await item.waitFor({ state: "detached" });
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

  await studioWorks(page, join(homeDir, "e2e.sqlite"));

  // Nothing else went wrong in the page: no script error, no resource the
  // CSP refused. The 422 and the two 401s above were asked for.
  const asked = /^Failed to load resource: the server responded with a status of (401|422)\b/;
  const other = problems.filter((p) => !asked.test(p));
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log(`e2e: page on port ${port} answered`);
} finally {
  if (context) await context.close();
  rmSync(userDataDir, { recursive: true, force: true });
  rmSync(homeDir, { recursive: true, force: true });
  studio.kill("SIGTERM");
}
const end = await exited;
assert.deepEqual(end, { code: 0, signal: null }, `dravolin ended with ${JSON.stringify(end)}`);
