// The first paint in the studio's own window: the dravolin binary's WebKitGTK
// window on a private Xvfb display, driven by WebKitWebDriver through the
// window's automation (DRAVOLIN_AUTOMATION=1, off in a user's window). Ctrl+
// Enter to the first painted rows of N rows x 10 columns, the same readiness
// as the Chromium benchmark's, against the mariadb client writing the same
// rows to a file; in the same runs, in turn, the same page of a headless
// dravolin in Chromium with no devtools network link (pipe.mjs), so the two
// engines share the machine's load. Medians of RUNS runs; SIZES lists the row
// counts (default 100000,1000000).
// Most of what the window takes beyond Chromium is the reply's way through
// WebKit's network process, which reads a WebSocket 1 KiB a call: 10,036
// recvfrom and about 50 ms of its CPU for the 10 MB of 100,000 rows.
//   node webkit.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { closeSync, mkdtempSync, openSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { drawnAfterKey, finished, keepAllRows, keepAllRowsIn, mariadbArgs, median, my, queryOf } from "./first_paint.mjs";
import { launchPipe } from "./pipe.mjs";
import { attachDriver, keys } from "./webdriver.mjs";
import { activePanel, activeSession, startStudio } from "../../tests/e2e/support/studio.mjs";
import { click, fillScript, startWindow, startXvfb } from "../../tests/e2e/support/window.mjs";

const binary = process.argv[2];
const runs = Number(process.env.RUNS ?? 5);
const sizes = (process.env.SIZES ?? "100000,1000000").split(",").map(Number);
assert.ok(binary && my.host, "usage: node webkit.mjs <dravolin>, with the test servers running");
// the Chromium benchmark's viewport
const screen = "1400x900x24";

// "1.000.000 satır": the tab's status of a result of n rows
const rowsText = (n) => `${String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ".")} satır`;

const present = (selector) => `document.querySelector(${JSON.stringify(selector)}) !== null`;

// The same steps in either browser: a function body run in the page with
// arguments (its promise awaited), a wait for an expression, Ctrl+Enter.
const inWindow = (wd) => ({ execute: wd.execute, waitFor: wd.waitFor, ctrlEnter: () => wd.ctrlPress(keys.enter) });
const inPipe = (b) => ({
  execute: (script, args = []) => b.evaluate(`(async function () { ${script} }).apply(null, ${JSON.stringify(args)})`),
  waitFor: b.waitFor,
  ctrlEnter: () => b.ctrlPress("Enter", "Enter", 13),
});

// The bench's profile saved and connected, as a person fills the form.
async function connectBench(wd) {
  await wd.waitFor(present("#profile-new"));
  await wd.execute(click("#profile-new"));
  await wd.waitFor(present("#profile-name"));
  await wd.execute(fillScript, [[["#profile-name", "bench"], ["#profile-engine", "mysql"]]]);
  await wd.waitFor(present("#profile-host"));
  await wd.execute(fillScript, [[["#profile-host", my.host], ["#profile-port", my.port], ["#profile-user", my.user], ["#profile-password", my.password], ["#profile-database", my.database]]]);
  await wd.execute(click("#profile-save"));
  const item = `[...document.querySelectorAll("#profile-list li")].find((li) => li.textContent.includes("bench"))`;
  await wd.waitFor(`${item} !== undefined`);
  await wd.execute(`${item}.querySelector("button.connect").click();`);
  await wd.waitFor(`${present(`${activeSession} .connection-state[data-connected="true"]`)} || document.querySelector("#session-error")?.textContent`);
  const failed = await wd.execute(`return document.querySelector("#session-error")?.textContent ?? "";`);
  assert.equal(failed, "", `connect failed: ${failed}`);
}

// In the page: the editor's text replaced (it reads what changed in its
// line as typed text) and the editor focused for the key.
const typeScript = `
const [p, sql] = arguments;
const content = document.querySelector(p + " .sql-editor")?.shadowRoot?.querySelector(".cm-content");
content.focus();
content.querySelector(".cm-line").textContent = sql;
for (let i = 0; i < 200 && content.textContent !== sql; i++) await new Promise((r) => setTimeout(r, 10));
return content.textContent === sql;
`;

async function typeSql(wd, sql) {
  assert.ok(await wd.execute(typeScript, [activePanel, sql]), "the editor did not take the text");
}

async function shown(wd, prefix, columns) {
  await wd.waitFor(`(${finished})(${JSON.stringify([activePanel, prefix, columns])})`, 300000);
}

// Ctrl+Enter to the first painted rows of ROWS x 10 (after a small query,
// so the grid starts from another result).
async function firstPaint(wd, rows) {
  await typeSql(wd, "SELECT 1");
  await wd.ctrlEnter();
  await shown(wd, "1 satır", 1);
  await typeSql(wd, queryOf(rows, 10));
  await wd.execute(`window.__benchDrawn = (${drawnAfterKey})(arguments[0]);`, [[activePanel, "Enter", 0, rowsText(rows), 10]]);
  await wd.ctrlEnter();
  const ms = await wd.execute("return window.__benchDrawn;");
  await shown(wd, rowsText(rows), 10);
  return ms;
}

// The mariadb client writing the rows to a file; its size too.
function clientMs(rows, file) {
  const out = openSync(file, "w");
  const t0 = process.hrtime.bigint();
  try {
    execFileSync("mariadb", mariadbArgs(queryOf(rows, 10)), { stdio: ["ignore", out, "inherit"] });
  } finally {
    closeSync(out);
  }
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, bytes: statSync(file).size };
}

const x = await startXvfb(screen);
const scratch = mkdtempSync(join(tmpdir(), "dravolin-bench-webkit-out-"));
let studio = null;
let wd = null;
let headless = null;
let pipe = null;
try {
  studio = await startWindow(binary, x.display, keepAllRowsIn);
  wd = await attachDriver(studio.inspector);
  const win = inWindow(wd);
  await connectBench(win);
  headless = await startStudio(binary);
  await keepAllRows(headless);
  await headless.page.close();
  pipe = await launchPipe(headless.address);
  const chromium = inPipe(pipe);
  await connectBench(chromium);
  const ua = await wd.execute("return navigator.userAgent;");
  console.log(`the studio's window (${ua}) on Xvfb ${screen}, ${runs} runs`);
  const ratios = (xs, ys) => xs.map((v, k) => (v / ys[k]).toFixed(2)).join(", ");
  for (const rows of sizes) {
    const page = [];
    const other = [];
    const client = [];
    let bytes = 0;
    for (let i = 0; i < runs; i++) {
      if (i % 2 === 1) other.push(await firstPaint(chromium, rows));
      page.push(await firstPaint(win, rows));
      if (i % 2 === 0) other.push(await firstPaint(chromium, rows));
      const c = clientMs(rows, join(scratch, "rows.tsv"));
      client.push(c.ms);
      bytes = c.bytes;
      console.error(`bench: ${rows} rows, run ${i + 1}: window ${page.at(-1).toFixed(0)} ms; Chromium ${other.at(-1).toFixed(0)} ms; client ${c.ms.toFixed(0)} ms`);
    }
    const m = (xs) => median(xs).toFixed(0);
    console.log(`${rows} rows x 10 (${(bytes / 1048576).toFixed(1)} MiB as mariadb -B writes them):`);
    console.log(`  mariadb --batch --quick into a file: ${m(client)} ms`);
    console.log(`  Ctrl+Enter to first painted rows in the window: ${m(page)} ms`);
    console.log(`  ratio (window first paint / client): ${(median(page) / median(client)).toFixed(2)}; run by run ${ratios(page, client)}`);
    console.log(`  the same in Chromium with no devtools network link: ${m(other)} ms, ratio ${(median(other) / median(client)).toFixed(2)}`);
    console.log(`  window / Chromium, run by run: ${ratios(page, other)}`);
  }
} finally {
  await pipe?.close();
  await headless?.stop();
  await wd?.close();
  await studio?.stop();
  await x.stop();
  rmSync(scratch, { recursive: true, force: true });
}
