// "Dışa aktar…" of a MariaDB query grid of ROWS × 10 columns to a CSV file,
// from the click on "Kaydet" to the written status, timed in the page,
// against `mariadb -B` writing the same table to a file and sqlite3 -csv
// writing a SQLite copy of it to a file. For each of SIZES (100,000 and
// 1,000,000 rows): medians of RUNS (3) paired runs. Each run exports twice:
// in a Chromium driven over a pipe with no devtools Network domain
// (pipe.mjs), as the studio's window holds the page (the aim's measure), and
// in Playwright's page, whose devtools link copies every WebSocket message
// to the driver. Then the same table exported from its table tab, in
// Playwright's page. Needs the test MariaDB.
//   node export_grid.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { launchPipe } from "./pipe.mjs";
import { activePanel, activeSession, connect, mariadbServer, openTable, refreshTree, saveProfile, startStudio, typeSql } from "../../tests/e2e/support/studio.mjs";

const binary = process.argv[2];
const my = mariadbServer();
assert.ok(binary && my.host, "usage: node export_grid.mjs <dravolin>, with the test MariaDB running");
const sizes = (process.env.SIZES ?? "100000 1000000").split(/\s+/).filter(Boolean).map(Number);
const runs = Number(process.env.RUNS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const select = "SELECT * FROM dv_bench_save.t";
const client = ["--no-defaults", "-h", my.host, "-P", my.port, "-u", my.user, `-p${my.password}`, "--skip-ssl", "--default-character-set=utf8mb4"];

// The table of bench/grid_export/table.sh, and the same rows in a SQLite file.
function makeTables(rows, sqliteFile) {
  execFileSync("bash", ["-c", `root=$1; mariadb_conn=("\${@:3}"); source "$root/bench/grid_export/table.sh"; grid_table "$2"`, "bash", join(import.meta.dirname, "../.."), String(rows), ...client]);
  rmSync(sqliteFile, { force: true });
  execFileSync("sh", [
    "-c",
    `mariadb "$@" -B -N -e '${select}' | python3 -c '
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE t (id INTEGER, big INTEGER, ratio REAL, name TEXT, city TEXT, note TEXT, made TEXT, flag INTEGER, score INTEGER, empty INTEGER)")
db.executemany("INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?,?)", ([None if v == "NULL" else v for v in l.rstrip("\\n").split("\\t")] for l in sys.stdin))
db.commit()' "${sqliteFile}"`,
    "sh",
    ...client,
  ]);
}

function wallMs(command) {
  const t0 = process.hrtime.bigint();
  execFileSync("sh", ["-c", command], { stdio: ["ignore", "ignore", "inherit"] });
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// In the page: the query tab's grid exported to FILE, resolving with the
// milliseconds from the click on "Kaydet" to the status or error shown.
async function exportTimed([p, file]) {
  const q = (s) => document.querySelector(s);
  q(`${p} .export-open`).click();
  while (!q("#export-path")) await new Promise((r) => requestAnimationFrame(r));
  const path = q("#export-path");
  path.value = file;
  path.dispatchEvent(new Event("input", { bubbles: true }));
  await new Promise((r) => requestAnimationFrame(r));
  const done = () => (q("#export-status")?.textContent ?? "") !== "" || (q("#export-error")?.textContent ?? "") !== "";
  return new Promise((resolve) => {
    const seen = new MutationObserver(() => {
      if (!done()) return;
      const ms = performance.now() - t0;
      seen.disconnect();
      const out = { ms, status: q("#export-status").textContent, error: q("#export-error").textContent };
      q("#export-close").click();
      resolve(out);
    });
    seen.observe(q("#export-dialog"), { subtree: true, childList: true, characterData: true });
    const t0 = performance.now();
    q("#export-save").click();
  });
}

// True once the query tab shows a finished result with the status PREFIX.
function shownResult([p, prefix]) {
  const status = document.querySelector(`${p} .query-status`);
  const error = document.querySelector(`${p} .query-error`)?.textContent ?? "";
  if (error !== "") throw new Error(`the query failed: ${error}`);
  return status?.dataset.running === "false" && status.textContent.startsWith(prefix);
}

const studio = await startStudio(binary);
let pipe = null;
try {
  const { page, homeDir } = studio;
  await page.goto(studio.address);
  const item = await saveProfile(page, {
    name: "bench",
    engine: "mysql",
    values: { "#profile-host": my.host, "#profile-port": my.port, "#profile-user": my.user, "#profile-password": my.password, "#profile-database": my.database },
  });
  await connect(page, item);
  pipe = await launchPipe(studio.address);
  await pipe.waitFor(`[...document.querySelectorAll("#profile-list li")].some((li) => li.textContent.includes("bench"))`);
  await pipe.evaluate(`[...document.querySelectorAll("#profile-list li")].find((li) => li.textContent.includes("bench")).querySelector("button.connect").click()`);
  await pipe.waitFor(`document.querySelector('${activeSession} .connection-state[data-connected="true"]') !== null`);

  const sqliteFile = join(homeDir, "grid.sqlite");
  for (const rows of sizes) {
    makeTables(rows, sqliteFile);
    const prefix = `${rows.toLocaleString("tr-TR")} satır`;
    await typeSql(page, select);
    await page.keyboard.press("Control+Enter");
    await page.waitForFunction(shownResult, [activePanel, prefix], { timeout: 300000 });
    await pipe.fill(`${activePanel} .sql-editor`, ".cm-content", select);
    await pipe.ctrlPress("Enter", "Enter", 13);
    await pipe.waitFor(`(${shownResult})(${JSON.stringify([activePanel, prefix])})`, 300000);

    const times = { pipe: [], playwright: [], mariadb: [], sqlite: [] };
    const lines = (f) => readFileSync(f, "utf8").split(/\r?\n/).filter((l) => l !== "").length;
    for (let k = 0; k < runs; k++) {
      const file = join(homeDir, "ours.csv");
      for (const [name, run] of [
        ["pipe", () => pipe.evaluate(`(${exportTimed})(${JSON.stringify([activePanel, file])})`)],
        ["playwright", () => page.evaluate(exportTimed, [activePanel, file])],
      ]) {
        const r = await run();
        assert.equal(r.error, "", `${name}: ${r.error}`);
        assert.equal(r.status, `${prefix} yazıldı: ${file}`);
        assert.equal(lines(file), rows + 1, "the header and every row");
        rmSync(file);
        times[name].push(r.ms);
      }
      const theirs = join(homeDir, "theirs.csv");
      times.mariadb.push(wallMs(`mariadb ${client.map((a) => `'${a}'`).join(" ")} -B -e '${select}' > '${theirs}'`));
      times.sqlite.push(wallMs(`sqlite3 -csv -header '${sqliteFile}' 'SELECT * FROM t' > '${theirs}'`));
      rmSync(theirs);
      console.error(`bench: ${rows} rows, run ${k + 1}: ${Object.entries(times).map(([n, t]) => `${n} ${t.at(-1).toFixed(0)} ms`).join(", ")}`);
    }
    // The table tab's export of the same table, which the core reads itself in one streamed read.
    await refreshTree(page);
    const tablePanel = await openTable(page, "dv_bench_save", "t");
    times.table = [];
    for (let k = 0; k < runs; k++) {
      const file = join(homeDir, "ours.csv");
      const r = await page.evaluate(exportTimed, [tablePanel, file]);
      assert.equal(r.error, "", `table: ${r.error}`);
      assert.equal(r.status, `${prefix} yazıldı: ${file}`);
      rmSync(file);
      times.table.push(r.ms);
      console.error(`bench: ${rows} rows, table tab run ${k + 1}: ${r.ms.toFixed(0)} ms`);
    }
    await page.locator(".tab-title").first().click();
    const m = Object.fromEntries(Object.entries(times).map(([n, t]) => [n, median(t)]));
    const ratio = (a, b) => (a / b).toFixed(2);
    console.log(`export of ${rows.toLocaleString("en")} x 10 from a MariaDB query grid, click to written status (median of ${runs}):`);
    console.log(`  no devtools network link: ${m.pipe.toFixed(0)} ms, ${ratio(m.pipe, m.mariadb)}x mariadb -B > file (${m.mariadb.toFixed(0)} ms), ${ratio(m.pipe, m.sqlite)}x sqlite3 -csv > file (${m.sqlite.toFixed(0)} ms)`);
    console.log(`  under Playwright: ${m.playwright.toFixed(0)} ms, ${ratio(m.playwright, m.mariadb)}x mariadb -B, ${ratio(m.playwright, m.sqlite)}x sqlite3 -csv`);
    console.log(`  the table tab's export of the table, under Playwright: ${m.table.toFixed(0)} ms, ${ratio(m.table, m.mariadb)}x mariadb -B`);
  }
} finally {
  await pipe?.close();
  await studio.stop();
}
