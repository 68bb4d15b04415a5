// Browser test at 1366x768 on a SQLite file, by the keyboard alone once the
// table is made: "Dışa aktar…" of a query tab whose result was cut at the
// row limit offers the whole result, says it runs the statement again on
// the server, and writes every row of the table (read back with sqlite3);
// the rows the tab holds stay one arrow key away. A statement that is no
// query is offered only the rows the tab holds, the reason beside the
// choice. Screenshots checked inside the window and uncovered; the console
// stays free of errors.
//   node studio_export_query.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  LAPTOP,
  openLocalFile,
  programArgs,
  queryDone,
  runSql,
  screenshot,
  startStudioPage,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";
import { assertInView as inView } from "./support/in_view.mjs";

const [binary] = programArgs("<dravolin>");
// more than the default row limit of a query tab (1,000)
const ROWS = 3500;

const activeId = (page) => page.evaluate(() => document.activeElement?.id ?? "");

// Tab until the element with ID has the focus, at most LIMIT presses.
async function tabTo(page, id, limit = 40) {
  for (let i = 0; i < limit; i++) {
    if ((await activeId(page)) === id) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`Tab reached #${id} (focus on #${await activeId(page)})`);
}

// The statement typed into the front query tab and run by Ctrl+Enter.
async function runByKeys(page, sql) {
  await page.keyboard.press("Alt+3");
  await waitUntil(page, "the editor focused", () => !!document.activeElement?.closest(".sql-editor"));
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.type(sql);
  await page.keyboard.press("Control+Enter");
  return queryDone(page);
}

async function openExportByKeys(page) {
  await page.keyboard.press("Control+Shift+P");
  await page.keyboard.type("Dışa aktar");
  await page.keyboard.press("Enter");
  await page.locator("#export-dialog").waitFor();
}

const heading = (page) => page.textContent("#export-dialog h2");

// The whole result, offered first; the held rows an arrow away and back.
async function wholeResult(page, dir, file) {
  const r = await runByKeys(page, "SELECT * FROM buyuk ORDER BY id");
  assert.equal(r.error, "");
  assert.match(r.status, /1\.000/, `the tab holds the limit's rows: ${r.status}`);
  await openExportByKeys(page);
  await waitUntil(page, "the whole result offered", () => document.querySelector("#export-scope-whole")?.checked === true);
  assert.match(await heading(page), /sonucun tamamı, sunucuda yeniden çalıştırılarak/);
  assert.match(await page.textContent("#export-dialog .export-scope"), /Sekmenin tuttuğu 1\.000 satır/);
  await inView(page, "#export-dialog .export-scope", "the choice of rows");
  await screenshot(page, "export-query-whole");

  // the choice is the dialog's first stop; the arrows move between its two
  await page.keyboard.press("Tab");
  assert.equal(await activeId(page), "export-scope-whole");
  await page.keyboard.press("ArrowUp");
  await waitUntil(page, "the held rows chosen", () => document.querySelector("#export-scope-held")?.checked === true);
  assert.match(await heading(page), /\(1\.000 satır\)/);
  await page.keyboard.press("ArrowDown");
  await waitUntil(page, "the whole result chosen again", () => document.querySelector("#export-scope-whole")?.checked === true);

  const path = join(dir, "buyuk.csv");
  await tabTo(page, "export-path");
  await page.keyboard.type(path);
  await page.keyboard.press("Enter");
  await waitUntil(page, "the export's status or error", () => (document.querySelector("#export-status")?.textContent ?? "") !== "" || (document.querySelector("#export-error")?.textContent ?? "") !== "", null, { timeout: 60000 });
  assert.equal(await page.textContent("#export-error"), "");
  assert.equal(await page.textContent("#export-status"), `${ROWS.toLocaleString("tr-TR")} satır yazıldı: ${path}`);
  await inView(page, "#export-status", "the export's status");
  await screenshot(page, "export-query-written");

  // every row, as sqlite3 prints them (the texts hold no quote: the two
  // quote different fields, the records are the same)
  const ours = readFileSync(path, "utf8").replaceAll('"', "").split("\n").filter((l) => l !== "");
  assert.equal(ours[0], "id,ad");
  const theirs = execFileSync("sqlite3", ["-csv", file, "SELECT * FROM buyuk ORDER BY id"], { encoding: "utf8" })
    .replaceAll('"', "")
    .split(/\r?\n/)
    .filter((l) => l !== "");
  assert.equal(ours.length - 1, ROWS, "a header and every row");
  assert.deepEqual(ours.slice(1), theirs);
  await page.keyboard.press("Escape");
  await page.locator("#export-dialog").waitFor({ state: "detached" });
}

// No query: the held rows only, and why.
async function heldOnly(page, dir) {
  const r = await runByKeys(page, "PRAGMA table_info(buyuk)");
  assert.equal(r.error, "");
  await openExportByKeys(page);
  await page.locator("#export-scope-reason").waitFor();
  assert.equal(
    await page.textContent("#export-scope-reason"),
    "Yalnızca sekmenin tuttuğu satırlar yazılabilir: Yalnızca okuyan bir sorgu (SELECT, WITH … SELECT, VALUES, SHOW) sunucuda yeniden çalıştırılabilir; bu ifade PRAGMA ile başlıyor",
  );
  assert.equal(await page.isDisabled("#export-scope-whole"), true);
  assert.equal(await page.isChecked("#export-scope-held"), true);
  assert.match(await heading(page), /\(2 satır\)/);
  await inView(page, "#export-scope-reason", "the reason beside the choice");
  await screenshot(page, "export-query-held");
  const path = join(dir, "kolonlar.csv");
  await tabTo(page, "export-path");
  await page.keyboard.type(path);
  await page.keyboard.press("Enter");
  await waitUntil(page, "the export's status", () => (document.querySelector("#export-status")?.textContent ?? "") !== "");
  assert.equal(await page.textContent("#export-status"), `2 satır yazıldı: ${path}`);
  assert.equal(readFileSync(path, "utf8").trim().split("\n").length, 3);
  await page.keyboard.press("Escape");
  await page.locator("#export-dialog").waitFor({ state: "detached" });
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize(LAPTOP);
  const file = join(studio.homeDir, "disa.sqlite");
  assert.equal(await openLocalFile(page, file, { create: true }), "");
  for (const sql of [
    "CREATE TABLE buyuk(id INTEGER PRIMARY KEY, ad TEXT)",
    `WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < ${ROWS}) INSERT INTO buyuk SELECT i, 'satır ' || i FROM s`,
  ]) {
    assert.equal((await runSql(page, sql)).error, "", sql);
  }

  await wholeResult(page, studio.homeDir, file);
  await heldOnly(page, studio.homeDir);

  assert.deepEqual(unexpectedProblems(studio.problems), []);
} finally {
  await studio.stop();
}
console.log("studio_export_query: ok");
