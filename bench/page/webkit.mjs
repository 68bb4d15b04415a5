// The first paint in the studio's own window: the dravolin binary's WebKitGTK
// window on a private Xvfb display, driven by WebKitWebDriver through the
// window's automation (DRAVOLIN_AUTOMATION=1, off in a user's window). Ctrl+
// Enter to the first painted rows of N rows x 10 columns, the same readiness
// as the Chromium benchmark's, against the mariadb client writing the same
// rows to a file; in the same runs, in turn, the same page of a headless
// dravolin in Chromium with no devtools network link (pipe.mjs), so the two
// engines share the machine's load. Medians of RUNS runs; SIZES lists the row
// counts (default 100000,1000000). Beside each first paint, the time from the
// key to the first rows' cells in the page's DOM, seen at once by a mutation
// observer: what the paint takes beyond it is the engine's own rendering.
// WebKit's network process reads a WebSocket 1 KiB a call (10,036 recvfrom
// for the 10 MB of 100,000 rows), which slows the whole reply; the first rows
// come before it in an event of their own. What the window's first paint
// takes beyond Chromium's is mostly after those rows are in the DOM: 100,000
// rows at a load of 5-15, in the DOM at 49-121 ms against Chromium's 31-71,
// painted 57-186 ms later against Chromium's 29-41.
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

// In the page: from the key (Ctrl+Enter) to the first mutation that leaves
// row 0's cells in the panel's grid of COLUMNS columns, in window.__benchInDom.
function rowsInDom([p, k, columns]) {
  let t0 = 0;
  window.__benchInDom = undefined;
  const seen = (e) => {
    if (e.key === k && e.ctrlKey && !t0) t0 = performance.now();
  };
  document.addEventListener("keydown", seen, true);
  const observer = new MutationObserver(() => {
    if (!t0 || !document.querySelector(`${p} .grid .row[data-row="0"] .cell`)) return;
    if (document.querySelector(`${p} .grid`)?.getAttribute("aria-colcount") !== String(columns)) return;
    window.__benchInDom = performance.now() - t0;
    observer.disconnect();
    document.removeEventListener("keydown", seen, true);
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
}

// Ctrl+Enter to the first painted rows of ROWS x 10 (after a small query,
// so the grid starts from another result), and to those rows in the DOM.
async function firstPaint(wd, rows) {
  await typeSql(wd, "SELECT 1");
  await wd.ctrlEnter();
  await shown(wd, "1 satır", 1);
  await typeSql(wd, queryOf(rows, 10));
  await wd.execute(`window.__benchDrawn = (${drawnAfterKey})(arguments[0]); (${rowsInDom})(arguments[1]);`, [
    [activePanel, "Enter", 0, rowsText(rows), 10],
    [activePanel, "Enter", 10],
  ]);
  await wd.ctrlEnter();
  const ms = await wd.execute("return window.__benchDrawn;");
  await shown(wd, rowsText(rows), 10);
  const inDom = await wd.execute("return window.__benchInDom ?? null;");
  return { ms, inDom: inDom ?? Number.NaN };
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
    const pageDom = [];
    const otherDom = [];
    const note = (times, doms, t) => (times.push(t.ms), doms.push(t.inDom));
    for (let i = 0; i < runs; i++) {
      if (i % 2 === 1) note(other, otherDom, await firstPaint(chromium, rows));
      note(page, pageDom, await firstPaint(win, rows));
      if (i % 2 === 0) note(other, otherDom, await firstPaint(chromium, rows));
      const c = clientMs(rows, join(scratch, "rows.tsv"));
      client.push(c.ms);
      bytes = c.bytes;
      console.error(
        `bench: ${rows} rows, run ${i + 1}: window ${page.at(-1).toFixed(0)} ms (in the DOM ${pageDom.at(-1).toFixed(0)}); ` +
          `Chromium ${other.at(-1).toFixed(0)} ms (in the DOM ${otherDom.at(-1).toFixed(0)}); client ${c.ms.toFixed(0)} ms`,
      );
    }
    const m = (xs) => median(xs).toFixed(0);
    console.log(`${rows} rows x 10 (${(bytes / 1048576).toFixed(1)} MiB as mariadb -B writes them):`);
    console.log(`  mariadb --batch --quick into a file: ${m(client)} ms`);
    console.log(`  Ctrl+Enter to first painted rows in the window: ${m(page)} ms`);
    console.log(`  ratio (window first paint / client): ${(median(page) / median(client)).toFixed(2)}; run by run ${ratios(page, client)}`);
    console.log(`  the same in Chromium with no devtools network link: ${m(other)} ms, ratio ${(median(other) / median(client)).toFixed(2)}`);
    console.log(`  window / Chromium, run by run: ${ratios(page, other)}`);
    console.log(`  Ctrl+Enter to the first rows in the DOM: window ${m(pageDom)} ms, Chromium ${m(otherDom)} ms`);
  }
} finally {
  await pipe?.close();
  await headless?.stop();
  await wd?.close();
  await studio?.stop();
  await x.stop();
  rmSync(scratch, { recursive: true, force: true });
}
