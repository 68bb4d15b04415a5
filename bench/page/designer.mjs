// The schema designer holding a design of TABLES (500) tables, opened from a
// file in a SQLite session: one edit (an index's columns changed to one the
// table lacks, then Tab) timed from the key to the frame that shows its
// finding, median of RUNS (9); frame times meanwhile; the DDL pane scrolled
// into view to its DDL shown; frame times while a comment is typed into the
// table's form (an edit per key), and standing still.
//   node designer.mjs <path to dravolin>
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { openLocalFile, openTool, startStudioPage } from "../../tests/e2e/support/studio.mjs";

const binary = process.argv[2];
assert.ok(binary, "usage: node designer.mjs <dravolin>");
const tableCount = Number(process.env.TABLES ?? 500);
const runs = Number(process.env.RUNS ?? 9);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const frames = (xs) => `median ${median(xs).toFixed(1)} ms, 95th ${pct(xs, 0.95).toFixed(1)} ms, longest ${Math.max(...xs).toFixed(1)} ms`;

// Every member the core writes, as an introspected design has them: about
// 1.5 MB for 500 tables of seven columns, a foreign key to the table
// before and an index; one table in ten has a check, which the core warns
// it cannot verify.
let ids = 0;
const id = () => `00000000-0000-4000-8000-${String(++ids).padStart(12, "0")}`;
const column = (name, type, extra = {}) => ({
  id: id(),
  name,
  data_type: type,
  nullable: true,
  default_value: null,
  auto_increment: false,
  comment: null,
  unsigned: false,
  charset: null,
  collation: null,
  identity_always: false,
  identity_seed: null,
  identity_increment: null,
  raw_dialect: null,
  generated_expression: null,
  generated_stored: false,
  ...extra,
});
const name = (i) => `tablo_${String(i).padStart(3, "0")}`;
const design = {
  id: id(),
  name: "bench",
  dialect: "sqlite",
  schema_version: 1,
  tables: Array.from({ length: tableCount }, (_, i) => ({
    id: id(),
    name: name(i),
    schema: null,
    columns: [
      column("id", "integer", { nullable: false, auto_increment: true }),
      column("ust_id", "integer"),
      column("kod", "text", { nullable: false }),
      column("ad", "text", { comment: `${name(i)} adı` }),
      column("tutar", "numeric", { default_value: "0" }),
      column("olusturma", "text"),
      column("notlar", "text"),
    ],
    primary_key: { name: null, columns: ["id"], clustered: null },
    foreign_keys:
      i === 0
        ? []
        : [{ id: id(), name: null, columns: ["ust_id"], ref_table: name(i - 1), ref_columns: ["id"], on_delete: "CASCADE", on_update: null, deferrable: false }],
    indexes: [{ id: id(), name: `ix_${name(i)}_kod`, columns: ["kod"], unique: true, index_type: null, include: [], filter: null, descending: [], clustered: null }],
    comment: null,
    check_constraints: i % 10 === 0 ? [{ id: id(), name: null, expression: "tutar >= 0" }] : [],
    engine: null,
    charset: null,
    collation: null,
    without_rowid: false,
    strict: false,
  })),
  db_schemas: [],
};

// Frame intervals from now until stop() (the frames drawn meanwhile).
async function frameWatch(page) {
  await page.evaluate(() => {
    const times = [];
    let prev = performance.now();
    window.__frames = { times, on: true };
    const step = () => {
      const now = performance.now();
      times.push(now - prev);
      prev = now;
      if (window.__frames.on) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  return () =>
    page.evaluate(() => {
      window.__frames.on = false;
      return window.__frames.times;
    });
}

const studio = await startStudioPage(binary);
try {
  const { page, homeDir } = studio;
  page.on("crash", () => console.error("bench: the page's renderer crashed"));
  const file = join(homeDir, "bench.schema.json");
  const text = JSON.stringify(design);
  writeFileSync(file, text);
  assert.equal(await openLocalFile(page, join(homeDir, "bench.sqlite"), { create: true }), "");
  const panel = await openTool(page, "designer");
  await page.fill(`${panel} #designer-path`, file);
  await page.click(`${panel} #designer-open`);
  await page.waitForFunction((p) => /^Açıldı/.test(document.querySelector(`${p} #designer-status`)?.textContent ?? ""), panel, { timeout: 120000 });
  const middle = name(Math.floor(tableCount / 2));
  await page.click(`${panel} .designer-table[data-table="${middle}"]`);
  await page.locator(`${panel} .table-form[data-table="${middle}"]`).waitFor();
  const indexColumns = `${panel} .designer-index .index-columns`;

  // Tab after the typed columns; resolved at the end of the frame after the
  // finding naming them is in the list.
  async function edit(columns) {
    await page.fill(indexColumns, columns);
    const pending = await page.evaluateHandle(
      ([p, marker]) => {
        let t0 = 0;
        const seen = (e) => {
          if (e.key === "Tab") t0 = performance.now();
        };
        document.addEventListener("keydown", seen, true);
        const started = performance.now();
        const done = new Promise((resolve, reject) => {
          const check = () => {
            const list = document.querySelector(`${p} #designer-diagnostics`)?.textContent ?? "";
            if (t0 && list.includes(marker)) requestAnimationFrame(() => resolve(performance.now() - t0));
            else if (performance.now() - started > 60000) reject(new Error(`no finding for ${marker}: ${list.slice(0, 300)}`));
            else requestAnimationFrame(check);
          };
          check();
        });
        const finished = () => document.removeEventListener("keydown", seen, true);
        done.then(finished, finished);
        return { done };
      },
      [panel, columns],
    );
    await page.press(indexColumns, "Tab");
    try {
      return await page.evaluate((w) => w.done, pending);
    } finally {
      await pending.dispose();
    }
  }

  await edit("yok_ilk");
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const times = [];
  const before = await metrics();
  const stop = await frameWatch(page);
  for (let i = 0; i < runs; i++) {
    times.push(await edit(`yok_${i}`));
    console.error(`bench: edit ${i + 1}: ${times.at(-1).toFixed(0)} ms`);
  }
  const during = await stop();
  const after = await metrics();
  const spent = (k) => (((after[k] - before[k]) * 1000) / runs).toFixed(0);

  // The findings clean again, then the DDL pane (far below a list of 500
  // tables) scrolled into view: its DDL is asked for only now.
  await page.fill(indexColumns, "kod");
  await page.press(indexColumns, "Tab");
  await page.waitForFunction((p) => !/yok_/.test(document.querySelector(`${p} #designer-diagnostics`)?.textContent ?? ""), panel, { timeout: 60000 });
  const ddlMs = await page.evaluate(
    (p) =>
      new Promise((resolve, reject) => {
        const t0 = performance.now();
        document.querySelector(`${p} .ddl-box`).scrollIntoView();
        const check = () => {
          const text = document.querySelector(`${p} #designer-ddl`)?.shadowRoot?.querySelector(".cm-content")?.textContent ?? "";
          if (text.includes("CREATE TABLE")) requestAnimationFrame(() => resolve(performance.now() - t0));
          else if (performance.now() - t0 > 60000) reject(new Error("no DDL"));
          else requestAnimationFrame(check);
        };
        check();
      }),
    panel,
  );
  await page.locator(`${panel} #designer-table-name`).scrollIntoViewIfNeeded();

  // A comment typed at a brisk pace, each key an edit of the design.
  const comment = `${panel} .table-form .fields input >> nth=1`;
  await page.click(comment);
  const keysWatch = await frameWatch(page);
  await page.keyboard.type("bir açıklama yazılıyor", { delay: 60 });
  const typing = await keysWatch();

  const idleWatch = await frameWatch(page);
  await page.waitForTimeout(2000);
  const idle = await idleWatch();

  console.log(`design of ${tableCount} tables (${(text.length / 1048576).toFixed(2)} MiB as JSON)`);
  console.log(`one edit to its finding painted: median ${median(times).toFixed(0)} ms, fastest ${Math.min(...times).toFixed(0)} ms, slowest ${Math.max(...times).toFixed(0)} ms (${runs} edits)`);
  console.log(
    `per edit in the page: script ${spent("ScriptDuration")} ms, style ${spent("RecalcStyleDuration")} ms, layout ${spent("LayoutDuration")} ms, all tasks ${spent("TaskDuration")} ms`,
  );
  console.log(`frames while the edits were checked: ${frames(during.slice(1))}`);
  console.log(`the DDL pane scrolled into view to its DDL painted: ${ddlMs.toFixed(0)} ms`);
  console.log(`frames while a comment was typed (60 ms a key): ${frames(typing.slice(1))}`);
  console.log(`frames standing still: ${frames(idle.slice(1))}`);
} finally {
  await studio.stop();
}
