// The editor's keystroke-to-paint on a script of 5,000 lines, in a query tab
// of a SQLite file: each key's time from its keydown to the end of the frame
// that drew it, typed well inside the script. Median and 95th
// percentile of KEYS keys (LINES: another length, 1 for the page's own
// floor); the budget is one frame, 16 ms.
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
  for (let i = 0; i < keys; i++) {
    await page.keyboard.type(i % 10 === 9 ? " " : "a");
    await page.waitForFunction((n) => window.__keys.length >= n, i + 1);
  }
  const times = await page.evaluate(() => window.__keys);
  const slow = await page.evaluate(() => {
    window.__keepEvents(window.__events.takeRecords());
    return window.__slow;
  });
  console.log(
    `editor keystroke to paint, ${lines.toLocaleString("en")} lines: median ${median(times).toFixed(1)} ms, p95 ${pct(times, 0.95).toFixed(1)} ms ` +
      `(${keys} keys, keydown to the end of the frame that drew it); ` +
      `keys painted 16 ms or more after keydown by Event Timing: ${slow.length}${slow.length ? `, median ${median(slow)} ms` : ""}`,
  );
} finally {
  await studio.stop();
}
