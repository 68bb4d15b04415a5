// Browser test of the result grid on a SQLite file: a range selected with the
// mouse or the keyboard is copied tab-separated by Ctrl+C (a tab or line
// break inside a cell becomes a space, NULL reads NULL), a column widened by
// its header's edge moves the columns after it, and a column dragged onto
// another takes its place in the header, the rows and the copied text. A
// large result reads the same at its top, its bottom and in a copy, and its
// drawn rows follow the keys, the scrollbar and a taller window, the focused
// cell kept in view below the head.
//   node grid.mjs <path to dravolin>
import { join } from "node:path";
import assert from "node:assert/strict";
import { errors } from "playwright-core";
import {
  activePanel,
  connect,
  copied,
  gridHead,
  gridText,
  programArgs,
  runSql,
  saveProfile,
  screenshot,
  setSetting,
  startStudio,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

// The grid's view below its head: the rows drawn in it (index, top, bottom),
// the focused cell's top and bottom, and what is wrong with it (rows missing
// from it, or the focused cell out of it). Runs in the page; with `whole` it
// answers only a view with nothing wrong, for a wait on it.
function gridView([g, { focused = true } = {}, whole = false]) {
  const el = document.querySelector(g);
  // the head's own height: its bottom border lies over the first row's top
  const head = el.querySelector(".head");
  const top = head.getBoundingClientRect().top + head.clientHeight;
  const bottom = el.getBoundingClientRect().top + el.clientTop + el.clientHeight;
  const rows = [...el.querySelectorAll(".body .row")]
    .map((r) => ({ i: Number(r.dataset.row), top: r.getBoundingClientRect().top, bottom: r.getBoundingClientRect().bottom }))
    .sort((a, b) => a.i - b.i);
  const f = el.querySelector(".body .cell.focus")?.getBoundingClientRect();
  const focus = f ? { top: f.top, bottom: f.bottom } : null;
  const faults = [];
  if (rows.length === 0) faults.push("no rows drawn");
  else {
    if (rows.some((r, k) => k > 0 && r.i !== rows[k - 1].i + 1)) faults.push("drawn rows not in one run");
    if (rows[0].top > top + 0.5) faults.push(`a gap above row ${rows[0].i}`);
    if (rows.at(-1).bottom < bottom - 0.5) faults.push(`a gap below row ${rows.at(-1).i}`);
    if (focused && !focus) faults.push("no focused cell drawn");
    else if (focused && (focus.top < top - 0.5 || focus.bottom > bottom + 0.5)) faults.push("the focused cell out of view");
  }
  return whole && faults.length > 0 ? null : { top, bottom, rows, focus, faults };
}

// Waits until the view is whole after a step (its scroll is drawn in the
// next frame), then fails with what is wrong if it never was. The wait is
// given a function: a string would be evaluated again on each poll, which
// the page's CSP refuses.
async function viewWhole(page, step, options = {}) {
  await waitUntil(page, `the grid's view whole after ${step}`, gridView, [grid, options, true], { timeout: 5000 }).catch((e) => {
    if (!(e.cause instanceof errors.TimeoutError)) throw e;
  });
  const v = await page.evaluate(gridView, [grid, options]);
  assert.deepEqual(v.faults, [], `${step}: rows ${v.rows[0]?.i}..${v.rows.at(-1)?.i} in ${v.top}..${v.bottom}, focus ${JSON.stringify(v.focus)}`);
  return v;
}

const grid = `${activePanel} .grid`;
const cell = (row, col) => `${grid} .row[data-row="${row}"] .cell[data-col="${col}"]`;
const box = (page, selector) => page.locator(selector).evaluate((e) => e.getBoundingClientRect().toJSON());

// What Ctrl+C put on the clipboard.
const copiedByKeys = (page) => copied(page, () => page.keyboard.press("Control+C"));

async function copies(page) {
  const cases = [
    {
      name: "mouse: a click, then a shift-click",
      select: async () => {
        await page.click(cell(0, 0));
        await page.click(cell(1, 2), { modifiers: ["Shift"] });
      },
      text: "1\tbir\tNULL\n2\tiki üç\tx y",
    },
    {
      name: "keyboard: arrows with shift",
      select: async () => {
        await page.click(cell(1, 1));
        await page.keyboard.press("Shift+ArrowDown");
        await page.keyboard.press("Shift+ArrowRight");
      },
      text: "iki üç\tx y\ndört\tz",
    },
    {
      name: "keyboard: one cell after moving",
      select: async () => {
        await page.click(cell(0, 0));
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowRight");
      },
      text: "iki üç",
    },
    {
      name: "keyboard: Ctrl+A",
      select: async () => {
        await page.click(cell(0, 0));
        await page.keyboard.press("Control+A");
      },
      text: "1\tbir\tNULL\n2\tiki üç\tx y\n3\tdört\tz",
    },
  ];
  for (const c of cases) {
    await c.select();
    assert.equal(await copiedByKeys(page), c.text, c.name);
  }
}

async function resizes(page) {
  const head = `${grid} .head-cell[data-col="0"]`;
  const before = { head: await box(page, head), cell: await box(page, cell(0, 0)), next: await box(page, cell(0, 1)) };
  const edge = await box(page, `${head} .resize`);
  await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2);
  await page.mouse.down();
  await page.mouse.move(edge.x + edge.width / 2 + 30, edge.y + edge.height / 2, { steps: 3 });
  await page.mouse.move(edge.x + edge.width / 2 + 60, edge.y + edge.height / 2, { steps: 3 });
  await page.mouse.up();
  const after = { head: await box(page, head), cell: await box(page, cell(0, 0)), next: await box(page, cell(0, 1)) };
  assert.equal(after.head.width, before.head.width + 60, "the header widened by the drag");
  assert.equal(after.cell.width, after.head.width, "the column's cells as wide as its header");
  assert.equal(after.next.x, before.next.x + 60, "the next column moved along");
  assert.equal((await box(page, `${grid} .head-cell[data-col="1"]`)).x, after.next.x, "its header too");
  await screenshot(page, "grid-resized");
}

async function reorders(page) {
  await page.dragAndDrop(`${grid} .head-cell[data-col="2"]`, `${grid} .head-cell[data-col="0"]`);
  assert.deepEqual(await gridHead(page), ["c", "a", "b"]);
  const rows = await gridText(page);
  assert.deepEqual(rows, [
    ["(NULL)", "1", "bir"],
    ["x\ny", "2", "iki\tüç"],
    ["z", "3", "dört"],
  ]);
  // The cells on screen follow the header, left to right.
  const lefts = await Promise.all(["2", "0", "1"].map(async (c) => (await box(page, cell(0, c))).x));
  assert.ok(lefts[0] < lefts[1] && lefts[1] < lefts[2], `cells out of order: ${lefts}`);
  await page.click(cell(0, 2));
  await page.click(cell(1, 0), { modifiers: ["Shift"] });
  assert.equal(await copiedByKeys(page), "NULL\t1\nx y\t2");
  await screenshot(page, "grid-reordered");
}

// A result larger than the rows the page keeps decoded, with texts that hold
// the reply's own syntax (quotes, backslashes, brackets, commas): the cells
// at its top and bottom and a copy of all of it read as the rows were made.
async function largeResult(page) {
  const n = 6000;
  // every row of the result, not the default limit's
  await setSetting(page, "max_query_rows", 0);
  const text = (i) => `"${i}" ], [{ş} \\`;
  const read = await runSql(
    page,
    `WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ${n}) ` +
      `SELECT i, char(34) || i || char(34) || ' ], [{ş} \\' AS t, CASE WHEN i % 2 = 0 THEN NULL ELSE i * 0.5 END AS h FROM s`,
  );
  assert.equal(read.error, "");
  assert.equal(read.status.split(",")[0], "6.000 satır");
  // the grid shows NULL as the settings' text, a copy as NULL
  const row = (i, nul = "(NULL)") => [String(i), text(i), i % 2 === 0 ? nul : String(i * 0.5)];
  assert.deepEqual((await gridText(page)).slice(0, 3), [row(1), row(2), row(3)], "the top rows");
  await page.click(cell(0, 0));
  await page.keyboard.press("Control+End");
  await page.locator(cell(n - 1, 2)).waitFor();
  assert.deepEqual((await gridText(page)).at(-1), row(n), "the last row");
  await page.keyboard.press("Control+A");
  const lines = (await copiedByKeys(page)).split("\n");
  assert.equal(lines.length, n);
  for (const i of [1, 2, 4096, 4097, n]) assert.equal(lines[i - 1], row(i, "NULL").join("\t"), `copied row ${i}`);

  await page.keyboard.press("Control+Home");
  const top = await viewWhole(page, "Ctrl+Home");
  assert.equal(top.rows[0].i, 0);
  const page1 = Math.floor((top.bottom - top.top) / 24);
  const steps = [
    ["PageDown twice", ["PageDown", "PageDown"]],
    ["ArrowDown past the bottom edge", Array(page1 + 2).fill("ArrowDown")],
    // the head covers the view's top: a row scrolled up to it stays below it
    ["ArrowUp past the top edge", Array(page1 + 4).fill("ArrowUp")],
  ];
  for (const [step, keys] of steps) {
    for (const k of keys) await page.keyboard.press(k);
    await viewWhole(page, step);
  }
  await page.locator(grid).evaluate((el) => (el.scrollTop = 24 * 2500 + 7));
  const mid = await viewWhole(page, "scrolled by the scrollbar", { focused: false });
  assert.ok(mid.rows.some((r) => r.i === 2500), "row 2500 drawn");
  const size = page.viewportSize();
  await page.setViewportSize({ width: size.width, height: size.height + 300 });
  try {
    const taller = await viewWhole(page, "a taller window", { focused: false });
    assert.ok(taller.bottom - taller.top > mid.bottom - mid.top + 200, "the grid grew with the window");
  } finally {
    await page.setViewportSize(size);
  }
}

const studio = await startStudio(binary);
try {
  const { page } = studio;
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: studio.address });
  await page.goto(studio.address);
  const file = join(studio.homeDir, "grid.sqlite");
  const item = await saveProfile(page, { name: "e2e tablo", engine: "sqlite", values: { "#profile-database": file } });
  await connect(page, item);
  for (const sql of [
    "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT, c TEXT)",
    "INSERT INTO t VALUES (1, 'bir', NULL), (2, 'iki' || char(9) || 'üç', 'x' || char(10) || 'y'), (3, 'dört', 'z')",
  ]) {
    const done = await runSql(page, sql);
    assert.equal(done.error, "", sql);
  }
  const read = await runSql(page, "SELECT a, b, c FROM t ORDER BY a");
  assert.equal(read.error, "");
  assert.deepEqual(await gridHead(page), ["a", "b", "c"]);

  await copies(page);
  await resizes(page);
  await reorders(page);
  await largeResult(page);

  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: grid copies, resizes, reorders and reads a large result");
} catch (e) {
  await screenshot(studio.page, "failure-grid").catch(() => undefined);
  throw e;
} finally {
  await studio.stop();
}
