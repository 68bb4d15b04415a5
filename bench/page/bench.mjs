// The page's benchmark: a query of 100,000 rows x 10 columns on the MariaDB
// test server, timed in the page from Ctrl+Enter to the first painted rows
// and from Ctrl+End to the painted last row, against the mariadb client
// reading the same rows into /dev/null; then the page's JS heap, and frame
// times while 100,000 rows x 50 columns scroll. Medians of RUNS runs.
//   node bench.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import {
  activePanel,
  connect,
  saveProfile,
  serverValue,
  startStudio,
  typeSql,
} from "../../tests/e2e/support/studio.mjs";

const binary = process.argv[2];
const runs = Number(process.env.RUNS ?? 5);
const my = {
  host: serverValue("DV_MARIADB_HOST"),
  port: serverValue("DV_MARIADB_PORT"),
  user: serverValue("DV_MARIADB_USER"),
  password: serverValue("DV_MARIADB_PASSWORD"),
  database: serverValue("DV_MARIADB_DATABASE"),
};
assert.ok(binary && my.host, "usage: node bench.mjs <dravolin>, with the test servers running");

const columns = (n) =>
  Array.from({ length: n }, (_, i) => (i % 3 === 0 ? `seq * ${i + 1} AS c${i + 1}` : i % 3 === 1 ? `CONCAT('satır ', seq) AS c${i + 1}` : `seq + 0.5 AS c${i + 1}`)).join(", ");
const query10 = `SELECT ${columns(10)} FROM seq_1_to_100000`;
const query50 = `SELECT ${columns(50)} FROM seq_1_to_100000`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

function clientMs() {
  const t0 = process.hrtime.bigint();
  execFileSync(
    "mariadb",
    ["--no-defaults", "-h", my.host, "-P", my.port, "-u", my.user, `-p${my.password}`, "--skip-ssl", "--batch", "--quick", my.database, "-e", query10],
    { stdio: ["ignore", "ignore", "inherit"], maxBuffer: 1 << 30 },
  );
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// Waits until the query tab shows a finished result of `columns` columns
// whose status starts with `prefix`: an earlier result's status must not pass
// for it, nor a press that came while the tab still ran.
async function shown(page, prefix, columns) {
  await page.waitForFunction(
    ([p, pre, n]) => {
      const status = document.querySelector(`${p} .query-status`);
      const error = document.querySelector(`${p} .query-error`)?.textContent ?? "";
      if (error !== "") throw new Error(`the query failed: ${error}`);
      const grid = document.querySelector(`${p} .grid`);
      return status?.dataset.running === "false" && status.textContent.startsWith(pre) && grid?.getAttribute("aria-colcount") === String(n);
    },
    [activePanel, prefix, columns],
    { timeout: 120000 },
  );
}

// Milliseconds from the key to the frame after the wanted row is drawn. The
// key's listener is in the page before this returns (a key pressed while the
// script was still on its way went unseen, and the run waited for ever);
// call the returned function to wait.
async function watch(page, key, row, statusPrefix) {
  const pending = await page.evaluateHandle(
    ([p, k, r, prefix]) => {
      let t0 = 0;
      const started = performance.now();
      const seen = (e) => {
        if (e.key === k && e.ctrlKey) t0 = performance.now();
      };
      document.addEventListener("keydown", seen, true);
      const done = new Promise((resolve, reject) => {
        const check = () => {
          const status = document.querySelector(`${p} .query-status`)?.textContent ?? "";
          const error = document.querySelector(`${p} .query-error`)?.textContent ?? "";
          const cell = document.querySelector(`${p} .grid .row[data-row="${r}"] .cell`);
          if (t0 && cell && status.startsWith(prefix)) requestAnimationFrame(() => resolve(performance.now() - t0));
          else if (error !== "" || performance.now() - started > 120000)
            reject(new Error(`row ${r} not drawn: status "${status}", error "${error}", key ${t0 ? "seen" : "not seen"}`));
          else requestAnimationFrame(check);
        };
        check();
      });
      const finished = () => document.removeEventListener("keydown", seen, true);
      done.then(finished, finished);
      return { done };
    },
    [activePanel, key, row, statusPrefix],
  );
  return async () => {
    try {
      return await page.evaluate((w) => w.done, pending);
    } finally {
      await pending.dispose();
    }
  };
}

const studio = await startStudio(binary);
try {
  const { page } = studio;
  // Seen on a machine under heavy load: the renderer went away mid-run.
  page.on("crash", () => console.error("bench: the page's renderer crashed"));
  await page.goto(studio.address);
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
  const cdp = await page.context().newCDPSession(page);

  const first = [];
  const last = [];
  const client = [];
  let heap = 0;
  for (let i = 0; i < runs; i++) {
    await typeSql(page, "SELECT 1");
    await page.keyboard.press("Control+Enter");
    await shown(page, "1 satır", 1);
    await typeSql(page, query10);
    const painted = await watch(page, "Enter", 0, "100.000 satır");
    await page.keyboard.press("Control+Enter");
    first.push(await painted());
    await shown(page, "100.000 satır", 10);
    await page.click(`${activePanel} .grid .row[data-row="0"] .cell`);
    const scrolled = await watch(page, "End", 99999, "100.000 satır");
    await page.keyboard.press("Control+End");
    last.push(await scrolled());
    await cdp.send("HeapProfiler.collectGarbage");
    heap = Math.max(heap, (await cdp.send("Runtime.getHeapUsage")).usedSize);
    client.push(clientMs());
    console.error(`bench: run ${i + 1}: ${first.at(-1).toFixed(0)} ms, ${last.at(-1).toFixed(0)} ms, client ${client.at(-1).toFixed(0)} ms`);
  }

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
  console.log(`Ctrl+Enter to first painted rows (100,000 x 10): ${f(median(first))} ms`);
  console.log(`mariadb --batch --quick into /dev/null: ${f(median(client))} ms`);
  console.log(`ratio (page first paint / client): ${(median(first) / median(client)).toFixed(2)}`);
  console.log(`Ctrl+End to the painted last row: ${f(median(last))} ms`);
  console.log(`JS heap after the result, collected: ${(heap / 1048576).toFixed(1)} MiB`);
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
  await studio.stop();
}
