// The page's benchmark: a query of 100,000 rows x 10 columns on the MariaDB
// test server, timed in the page from Ctrl+Enter to the first painted rows
// and from Ctrl+End to the painted last row, against the mariadb client
// reading the same rows into /dev/null; then the page's JS heap, and frame
// times while 100,000 rows x 50 columns scroll. Medians of RUNS runs.
// Each run times the query twice: in Playwright's page, whose devtools link
// copies every WebSocket message to the driver, and in a second Chromium
// driven over a pipe with no Network domain (pipe.mjs), as a page with no
// devtools attached (the studio's window) receives it. The aim is judged on
// the second. A second dravolin given (the build before a change) is timed
// in the same runs in a browser of its own with no devtools network link,
// the two in turn, so both share the machine's load; the Playwright page is
// then not timed (its run before one of them slowed that one by 10-15%).
//   node bench.mjs <path to dravolin> [<path to the dravolin to compare>]
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import assert from "node:assert/strict";
import { drawnAfterKey, finished, keepAllRows, mariadbArgs, median, my, queryOf } from "./first_paint.mjs";
import { launchPipe } from "./pipe.mjs";
import { activePanel, activeSession, connect, saveProfile, startStudio, typeSql } from "../../tests/e2e/support/studio.mjs";

const binary = process.argv[2];
const baseBinary = process.argv[3];
const runs = Number(process.env.RUNS ?? 5);
// TRACE=file: a Chromium trace of the last run's first paint with no devtools network link
// (trace_times.mjs says where its time went)
const traceFile = process.env.TRACE;
assert.ok(binary && my.host, "usage: node bench.mjs <dravolin>, with the test servers running");

const query10 = queryOf(100000, 10);
const query50 = queryOf(100000, 50);

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

function clientMs() {
  const t0 = process.hrtime.bigint();
  execFileSync("mariadb", mariadbArgs(query10), { stdio: ["ignore", "ignore", "inherit"], maxBuffer: 1 << 30 });
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

async function shown(page, prefix, columns) {
  await page.waitForFunction(finished, [activePanel, prefix, columns], { timeout: 120000 });
}


// Call the returned function, after pressing the key, to wait.
async function watch(page, key, row, statusPrefix, columns) {
  const pending = await page.evaluateHandle(
    `({ done: (${drawnAfterKey})(${JSON.stringify([activePanel, key, row, statusPrefix, columns])}) })`,
  );
  return async () => {
    try {
      return await page.evaluate((w) => w.done, pending);
    } finally {
      await pending.dispose();
    }
  };
}

// The same steps in the browser with no devtools network link (pipe.mjs).
const onPipe = {
  async shown(b, prefix, columns) {
    await b.waitFor(`(${finished})(${JSON.stringify([activePanel, prefix, columns])})`, 120000);
  },
  async watch(b, key, row, statusPrefix, columns) {
    await b.evaluate(`void (window.__benchDrawn = (${drawnAfterKey})(${JSON.stringify([activePanel, key, row, statusPrefix, columns])}))`);
    return () => b.evaluate("window.__benchDrawn");
  },
  async typeSql(b, sql) {
    await b.fill(`${activePanel} .sql-editor`, ".cm-content", sql);
  },
  // The profile the Playwright page saved, connected in this page too.
  async connect(b, name) {
    await b.waitFor(`[...document.querySelectorAll("#profile-list li")].some((li) => li.textContent.includes(${JSON.stringify(name)}))`);
    await b.evaluate(
      `[...document.querySelectorAll("#profile-list li")].find((li) => li.textContent.includes(${JSON.stringify(name)})).querySelector("button.connect").click()`,
    );
    await b.waitFor(`document.querySelector('${activeSession} .connection-state[data-connected="true"]') !== null`);
  },
};

// The JS heap after a full collection: V8's used heap, and the backing
// stores of ArrayBuffers and external strings, which lie outside it.
// Twice, a moment apart: buffers freed by one collection are swept after it.
async function collected(collect) {
  await collect();
  await new Promise((r) => setTimeout(r, 200));
  await collect();
}

function heapOf(u) {
  return { used: u.usedSize, outside: u.backingStorageSize ?? 0 };
}

// The bench's profile saved and connected in a Playwright page.
async function connectBench(page) {
  const item = await saveProfile(page, {
    name: "bench",
    engine: "mysql",
    values: {
      "#profile-host": my.host,
      "#profile-port": my.port,
      "#profile-user": my.user,
      "#profile-password": my.password,
      "#profile-database": my.database,
    },
  });
  await connect(page, item);
}

// Ctrl+Enter to the first painted rows of the 100,000 x 10 query in a pipe
// browser (after a small query, so the grid starts from another result).
async function pipeFirstPaint(b, traced) {
  await onPipe.typeSql(b, "SELECT 1");
  await b.ctrlPress("Enter", "Enter", 13);
  await onPipe.shown(b, "1 satır", 1);
  await onPipe.typeSql(b, query10);
  const painted = await onPipe.watch(b, "Enter", 0, "100.000 satır", 10);
  let ms = 0;
  const run = async () => {
    await b.ctrlPress("Enter", "Enter", 13);
    ms = await painted();
  };
  if (traced) writeFileSync(traceFile, JSON.stringify({ traceEvents: await b.trace(run) }));
  else await run();
  await onPipe.shown(b, "100.000 satır", 10);
  return ms;
}

const studio = await startStudio(binary);
await keepAllRows(studio);
// the build compared, in a browser of its own like pipe
let base = null;
try {
  const { page } = studio;
  // Seen on a machine under heavy load: the renderer went away mid-run.
  page.on("crash", () => console.error("bench: the page's renderer crashed"));
  // The largest message the page received: the 100,000 x 10 reply.
  let largest = 0;
  page.on("websocket", (ws) =>
    ws.on("framereceived", (f) => (largest = Math.max(largest, typeof f.payload === "string" ? Buffer.byteLength(f.payload) : f.payload.length))),
  );
  const replyBytes = () => largest;
  await page.goto(studio.address);
  await connectBench(page);
  const cdp = await page.context().newCDPSession(page);

  const pipe = await launchPipe(studio.address);
  await onPipe.connect(pipe, "bench");
  base = baseBinary ? await startStudio(baseBinary) : null;
  if (base) await keepAllRows(base);
  let basePipe = null;
  if (base) {
    await base.page.goto(base.address);
    await connectBench(base.page);
    await base.page.close();
    basePipe = await launchPipe(base.address);
    await onPipe.connect(basePipe, "bench");
  }

  const first = [];
  const last = [];
  const client = [];
  const pipeFirst = [];
  const pipeLast = [];
  const baseFirst = [];
  let heap = { used: 0, outside: 0 };
  let pipeHeap = { used: 0, outside: 0 };
  // the connected page before any result, for what a result adds
  await collected(() => cdp.send("HeapProfiler.collectGarbage"));
  const idleHeap = heapOf(await cdp.send("Runtime.getHeapUsage"));
  await collected(() => pipe.evaluate("gc()"));
  const pipeIdleHeap = heapOf(await pipe.heapUsage());
  const larger = (a, b) => (b.used + b.outside > a.used + a.outside ? b : a);
  // One run in a pipe browser: the first paint, then Ctrl+End, then a full
  // collection.
  const pipeRun = async (b, traced) => {
    const ms = await pipeFirstPaint(b, traced);
    await b.click(`${activePanel} .grid .row[data-row="0"] .cell`);
    const scrolled = await onPipe.watch(b, "End", 99999, "100.000 satır");
    await b.ctrlPress("End", "End", 35);
    const end = await scrolled();
    await collected(() => b.evaluate("gc()"));
    return { first: ms, last: end };
  };
  for (let i = 0; i < runs; i++) {
    // Beside a compared build, the two pipe browsers alone, in turn: the
    // Playwright page's run before one of them would slow that one.
    if (!basePipe) await playwrightRun();
    if (basePipe && i % 2 === 1) baseFirst.push((await pipeRun(basePipe, false)).first);
    const mine = await pipeRun(pipe, traceFile && i === runs - 1);
    pipeFirst.push(mine.first);
    pipeLast.push(mine.last);
    pipeHeap = larger(pipeHeap, heapOf(await pipe.heapUsage()));
    if (basePipe && i % 2 === 0) baseFirst.push((await pipeRun(basePipe, false)).first);

    client.push(clientMs());
    console.error(
      `bench: run ${i + 1}: ${basePipe ? "" : `${first.at(-1).toFixed(0)} ms, ${last.at(-1).toFixed(0)} ms; `}no devtools network ${pipeFirst.at(-1).toFixed(0)} ms, ${pipeLast.at(-1).toFixed(0)} ms${basePipe ? `; compared build ${baseFirst.at(-1).toFixed(0)} ms` : ""}; client ${client.at(-1).toFixed(0)} ms`,
    );
  }

  async function playwrightRun() {
    await typeSql(page, "SELECT 1");
    await page.keyboard.press("Control+Enter");
    await shown(page, "1 satır", 1);
    await typeSql(page, query10);
    const painted = await watch(page, "Enter", 0, "100.000 satır", 10);
    await page.keyboard.press("Control+Enter");
    first.push(await painted());
    await shown(page, "100.000 satır", 10);
    await page.click(`${activePanel} .grid .row[data-row="0"] .cell`);
    const scrolled = await watch(page, "End", 99999, "100.000 satır");
    await page.keyboard.press("Control+End");
    last.push(await scrolled());
    await collected(() => cdp.send("HeapProfiler.collectGarbage"));
    heap = larger(heap, heapOf(await cdp.send("Runtime.getHeapUsage")));
  }
  await pipe.close();
  await basePipe?.close();
  const reply10 = replyBytes();

  console.error("bench: 10 columns measured");
  // 50 columns: the grid scrolled down and right a step a frame.
  await typeSql(page, query50);
  await page.keyboard.press("Control+Enter");
  await shown(page, "100.000 satır", 50);
  await cdp.send("Performance.enable");
  const metrics = async () =>
    Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  // Frame times while the grid moves by (down, right) pixels each frame.
  const scrolled = (down, right, count) =>
    page.evaluate(
      ([p, dy, dx, n]) =>
        new Promise((resolve) => {
          const grid = document.querySelector(`${p} .grid`);
          const times = [];
          let prev = performance.now();
          const step = () => {
            const now = performance.now();
            times.push(now - prev);
            prev = now;
            grid.scrollTop += dy;
            grid.scrollLeft += dx;
            if (times.length < n) requestAnimationFrame(step);
            else resolve(times.slice(1));
          };
          requestAnimationFrame(step);
        }),
      [activePanel, down, right, count],
    );
  const before = await metrics();
  const frames = await scrolled(2400, 90, 300);
  const after = await metrics();
  const spent = (k) => ((after[k] - before[k]) * 1000 / frames.length).toFixed(1);
  const idle = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const times = [];
        let prev = performance.now();
        const step = () => {
          const now = performance.now();
          times.push(now - prev);
          prev = now;
          if (times.length < 120) requestAnimationFrame(step);
          else resolve(times.slice(1));
        };
        requestAnimationFrame(step);
      }),
  );
  const drawn = await page.locator(`${activePanel} .grid .cell`).count();
  // As a wheel or a held arrow key moves it: three rows a frame, a column now and then.
  const gentle = await scrolled(72, 12, 300);

  const f = (x) => x.toFixed(0);
  const mib = (x) => (x / 1048576).toFixed(1);
  console.log(`reply of the 100,000 x 10 query: ${mib(reply10)} MiB`);
  console.log(`mariadb --batch --quick into /dev/null: ${f(median(client))} ms`);
  const browser = (title, firsts, lasts, after, before) => {
    console.log(title);
    console.log(`  Ctrl+Enter to first painted rows (100,000 x 10): ${f(median(firsts))} ms`);
    console.log(`  ratio (page first paint / client): ${(median(firsts) / median(client)).toFixed(2)}`);
    console.log(`  Ctrl+End to the painted last row: ${f(median(lasts))} ms`);
    console.log(`  JS heap after the result, collected: ${mib(after.used)} MiB, and ${mib(after.outside)} MiB of buffers outside it`);
    console.log(`  the same page before any result: ${mib(before.used)} MiB, and ${mib(before.outside)} MiB of buffers`);
  };
  browser("in a browser with no devtools network link (the aim's measure):", pipeFirst, pipeLast, pipeHeap, pipeIdleHeap);
  if (basePipe) {
    console.log("the compared build, in a browser with no devtools network link, in the same runs:");
    console.log(`  Ctrl+Enter to first painted rows (100,000 x 10): ${f(median(baseFirst))} ms`);
    console.log(`  ratio (its first paint / client): ${(median(baseFirst) / median(client)).toFixed(2)}`);
    const pairs = pipeFirst.map((x, k) => x / baseFirst[k]);
    console.log(`  this build / the compared one, run by run: median ${median(pairs).toFixed(2)} (${pairs.map((x) => x.toFixed(2)).join(", ")})`);
  }
  if (first.length > 0) browser("under Playwright (its devtools link copies every WebSocket message to the driver):", first, last, heap, idleHeap);
  console.log(
    `scroll of 100,000 x 50 (300 frames): median frame ${median(frames).toFixed(1)} ms, 95th ${pct(frames, 0.95).toFixed(1)} ms, longest ${Math.max(...frames).toFixed(1)} ms; ${drawn} cells in the document`,
  );
  console.log(
    `per scrolled frame: script ${spent("ScriptDuration")} ms, style ${spent("RecalcStyleDuration")} ms, layout ${spent("LayoutDuration")} ms, all tasks ${spent("TaskDuration")} ms`,
  );
  console.log(
    `scroll of 100,000 x 50 by 3 rows a frame (300 frames): median frame ${median(gentle).toFixed(1)} ms, 95th ${pct(gentle, 0.95).toFixed(1)} ms`,
  );
  console.log(`frames of the same page standing still: median ${median(idle).toFixed(1)} ms`);
} finally {
  await base?.stop();
  await studio.stop();
}
