// "Dışa aktar…" of a query grid of ROWS (100,000) × 10 columns to a CSV
// file, from the click on "Kaydet" to the written status, against
// sqlite3 -csv writing the same rows of the same file. Median of RUNS (3).
//   node export_grid.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { activePanel, openLocalFile, runSql, startStudioPage } from "../../tests/e2e/support/studio.mjs";

const binary = process.argv[2];
assert.ok(binary, "usage: node export_grid.mjs <dravolin>");
const rows = Number(process.env.ROWS ?? 100000);
const runs = Number(process.env.RUNS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

const studio = await startStudioPage(binary);
try {
  const { page, homeDir } = studio;
  const file = join(homeDir, "export.sqlite");
  const cols = Array.from({ length: 10 }, (_, i) => `c${i}`);
  execFileSync("sqlite3", [
    file,
    `CREATE TABLE t (${cols.map((c, i) => `${c} ${i % 3 === 0 ? "INTEGER" : "TEXT"}`).join(", ")});` +
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${rows}) ` +
      `INSERT INTO t SELECT ${cols.map((_, i) => (i % 3 === 0 ? `i * ${i + 1}` : `'değer ' || i || ' ${i}'`)).join(", ")} FROM n;`,
  ]);
  assert.equal(await openLocalFile(page, file), "");
  const sql = "SELECT * FROM t";
  const r = await runSql(page, sql);
  assert.equal(r.error, "");
  const ours = [];
  const theirs = [];
  for (let k = 0; k < runs; k++) {
    await page.click(`${activePanel} .export-open`);
    await page.locator("#export-dialog").waitFor();
    const out = join(homeDir, `ours-${k}.csv`);
    await page.fill("#export-path", out);
    const t0 = Date.now();
    await page.click("#export-save");
    await page.waitForFunction(() => document.querySelector("#export-status")?.textContent || document.querySelector("#export-error")?.textContent, null, {
      timeout: 300000,
    });
    ours.push(Date.now() - t0);
    assert.equal(await page.textContent("#export-error"), "");
    await page.click("#export-close");
    const t1 = Date.now();
    execFileSync("sh", ["-c", `sqlite3 -csv -header "${file}" "${sql}" > "${join(homeDir, `theirs-${k}.csv`)}"`]);
    theirs.push(Date.now() - t1);
    // sqlite3 quotes fields with blanks and ends lines with CRLF: the same records, not the same bytes.
    const lines = (f) => readFileSync(f, "utf8").split(/\r?\n/).filter((l) => l !== "").length;
    assert.equal(lines(out), lines(join(homeDir, `theirs-${k}.csv`)), "as many records as sqlite3 -csv");
  }
  console.log(
    `export of ${rows.toLocaleString("en")} x 10 from the grid: ${median(ours)} ms, sqlite3 -csv ${median(theirs)} ms, ` +
      `${(median(ours) / median(theirs)).toFixed(2)}x (median of ${runs})`,
  );
} finally {
  await studio.stop();
}
