// The editor's keystroke-to-paint on a script of 5,000 lines, in a query tab
// of a SQLite file: each key's time from its keydown to the end of the frame
// that drew it, typed well inside the script. Median and 95th
// percentile of KEYS keys (LINES: another length, 1 for the page's own
// floor); the budget is one frame, 16 ms. That time holds the wait for the
// next frame too, so the main thread's own work per key is read as well,
// from a trace of 60 more keys: the CPU time and the wall time of its tasks
// from the key's task to the end of the frame that drew it.
//   node editor_keys.mjs <path to dravolin>
import { join } from "node:path";
import assert from "node:assert/strict";
import { openLocalFile, startStudioPage, typeSql } from "../../tests/e2e/support/studio.mjs";

const binary = process.argv[2];
assert.ok(binary, "usage: node editor_keys.mjs <dravolin>");
const keys = Number(process.env.KEYS ?? 200);
const lines = Number(process.env.LINES ?? 5000);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

// For each keydown in the trace, the renderer's main thread from the task
// that dispatched it to the end of the next frame's main-thread part
// (Layerize): the sum of its top-level tasks' CPU and wall times.
function mainThreadPerKey(events) {
  const keydowns = events.filter((e) => e.name === "EventDispatch" && e.args?.data?.type === "keydown").sort((a, b) => a.ts - b.ts);
  assert.ok(keydowns.length > 0, "no keydown in the trace");
  const { pid, tid } = keydowns[0];
  const main = events.filter((e) => e.pid === pid && e.tid === tid && e.ph === "X").sort((a, b) => a.ts - b.ts);
  const tasks = [];
  let end = -1;
  for (const t of main) {
    if (t.name !== "ThreadControllerImpl::RunTask" || t.ts < end) continue;
    tasks.push(t);
    end = t.ts + t.dur;
  }
  const frameEnds = main.filter((e) => e.name === "Layerize");
  const work = [];
  for (const k of keydowns) {
    const first = tasks.find((t) => t.ts <= k.ts && k.ts <= t.ts + t.dur);
    const frame = frameEnds.find((f) => f.ts > k.ts);
    if (!first || !frame) continue;
    const spent = tasks.filter((t) => t.ts >= first.ts && t.ts <= frame.ts);
    work.push({ cpu: spent.reduce((s, t) => s + (t.tdur ?? t.dur), 0) / 1000, wall: spent.reduce((s, t) => s + t.dur, 0) / 1000 });
  }
  return work;
}

const script = Array.from(
  { length: lines },
  (_, i) => `SELECT t.id, t.ad, '${"x".repeat(i % 40)}' AS c${i} FROM tablo_${i % 17} t WHERE t.id > ${i} ORDER BY t.ad; -- satır ${i}`,
).join("\n");

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: studio.address });
  assert.equal(await openLocalFile(page, join(studio.homeDir, "bench.sqlite"), { create: true }), "");
  // Pasted, as a user brings a script in (typing it would take minutes).
  await typeSql(page, "");
  await page.evaluate((text) => navigator.clipboard.writeText(text), script);
  await page.keyboard.press("Control+V");
  // The tab keeps the whole text once it is in.
  await page.waitForFunction((last) => (sessionStorage.getItem("dravolin.workspace") ?? "").includes(last), `satır ${lines - 1}`, {
    timeout: 60000,
  });
  // The caret well inside the script, thousands of lines on either side.
  for (let i = 0; i < 300; i++) await page.keyboard.press("PageUp");

  await page.evaluate(() => {
    window.__keys = [];
    // The browser's own keystroke-to-paint (Event Timing): it reports only
    // the keys whose next paint came 16 ms or more after the key.
    window.__slow = [];
    const keep = (entries) => entries.forEach((e) => e.name === "keydown" && window.__slow.push(e.duration));
    window.__events = new PerformanceObserver((list) => keep(list.getEntries()));
    window.__events.observe({ type: "event", durationThreshold: 16 });
    window.__keepEvents = keep;
    document.addEventListener(
      "keydown",
      (e) => {
        const start = e.timeStamp;
        // After the frame that handles the key: its rendering is done when
        // a message posted from its animation callback arrives.
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => window.__keys.push(performance.now() - start);
          channel.port2.postMessage(0);
        });
      },
      true,
    );
  });
  const typeKeys = async (from, count) => {
    for (let i = from; i < from + count; i++) {
      await page.keyboard.type(i % 10 === 9 ? " " : "a");
      await page.waitForFunction((n) => window.__keys.length >= n, i + 1);
    }
  };
  await typeKeys(0, keys);
  const times = await page.evaluate(() => window.__keys);
  const slow = await page.evaluate(() => {
    window.__keepEvents(window.__events.takeRecords());
    return window.__slow;
  });

  const cdp = await page.context().newCDPSession(page);
  const trace = [];
  cdp.on("Tracing.dataCollected", (d) => trace.push(...d.value));
  const collected = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  // Only the top-level tasks and the timeline's events: the finer
  // categories cost more than the work they time.
  await cdp.send("Tracing.start", { traceConfig: { includedCategories: ["toplevel", "devtools.timeline"] }, transferMode: "ReportEvents" });
  await typeKeys(keys, 60);
  await cdp.send("Tracing.end");
  await collected;
  const work = mainThreadPerKey(trace);
  console.log(
    `editor keystroke to paint, ${lines.toLocaleString("en")} lines: median ${median(times).toFixed(1)} ms, p95 ${pct(times, 0.95).toFixed(1)} ms ` +
      `(${keys} keys, keydown to the end of the frame that drew it); ` +
      `keys painted 16 ms or more after keydown by Event Timing: ${slow.length}${slow.length ? `, median ${median(slow)} ms` : ""}`,
  );
  console.log(
    `main thread per key (${work.length} keys traced): CPU median ${median(work.map((w) => w.cpu)).toFixed(1)} ms, p95 ${pct(work.map((w) => w.cpu), 0.95).toFixed(1)} ms; ` +
      `wall median ${median(work.map((w) => w.wall)).toFixed(1)} ms`,
  );
} finally {
  await studio.stop();
}
