// Browser test of a SQLite file worked with on the studio's screen, no
// server needed: a table's pages, filter and sort; rows inserted (one of two
// taken back before applying), deleted, set to NULL, to bytes typed as hex
// and to a long text edited over two lines, each read back with sqlite3; a
// trigger's definition read-only from the tree; table and column names
// completed in the editor; and two sessions on the file, each with its tabs.
//   node studio_sqlite.mjs <path to dravolin>
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  applyEdits,
  editCell,
  gridHead,
  gridText,
  openLocalFile,
  openTable,
  programArgs,
  runSql,
  screenshot,
  startStudioPage,
  typeSql,
  sqliteClient,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

const sqlite3 = sqliteClient;

async function statusIs(page, panel, pattern) {
  await waitUntil(page, `the table status to match ${pattern}`,
    ([p, source]) => new RegExp(source).test(document.querySelector(`${p} .table-status`)?.textContent ?? ""),
    [panel, pattern.source],
  );
}

const ids = async (page, panel) => (await gridText(page, panel)).map((r) => r[0]);

async function pagesFilterSort(page, panel) {
  // the settings' page size, 100 by default
  await statusIs(page, panel, /^k: 100 satır \(1–100 \/ 150\)/);
  await page.selectOption(`${panel} .page-size`, "500");
  await statusIs(page, panel, /^k: 150 satır \(1–150 \/ 150\)/);
  await page.selectOption(`${panel} .page-size`, "100");
  await statusIs(page, panel, /^k: 100 satır \(1–100 \/ 150\)/);
  assert.equal(await page.textContent(`${panel} .page-label`), "Sayfa 1 / 2");
  await page.click(`${panel} .page-next`);
  await statusIs(page, panel, /^k: 50 satır \(101–150 \/ 150\)/);
  assert.equal((await ids(page, panel))[0], "101");

  await page.fill(`${panel} .table-where`, "id % 50 = 0");
  await page.click(`${panel} .table-reload`);
  await statusIs(page, panel, /^k: 3 satır \(1–3 \/ 3\)/);
  assert.deepEqual(await ids(page, panel), ["50", "100", "150"]);
  // A header click sorts up, a second one down.
  for (const [order, expected] of [
    ['"id" ASC', ["50", "100", "150"]],
    ['"id" DESC', ["150", "100", "50"]],
  ]) {
    await page.click(`${panel} .grid .head-cell[data-col="0"]`);
    await waitUntil(page, `the table's order ${order}`, ([p, o]) => document.querySelector(`${p} .table-order`)?.value === o, [panel, order]);
    await statusIs(page, panel, /^k: 3 satır/);
    assert.deepEqual(await ids(page, panel), expected);
  }
}

async function editsReadBack(page, panel, file) {
  // Two rows added, the first taken back before applying: the second keeps its values.
  await page.click(`${panel} .row-add`);
  await page.click(`${panel} .row-add`);
  await editCell(page, panel, 3, 0, "1001");
  await editCell(page, panel, 3, 1, "ilk");
  await editCell(page, panel, 4, 0, "1002");
  await editCell(page, panel, 4, 1, "ikinci");
  await page.click(`${panel} .grid .row[data-row="3"] .cell[data-col="1"]`);
  await page.click(`${panel} .row-delete`);
  // One row deleted, one set to NULL and to bytes (a wrong hex refused by its editor).
  await page.click(`${panel} .grid .row[data-row="1"] .cell[data-col="0"]`);
  await page.click(`${panel} .row-delete`);
  assert.equal(await page.locator(`${panel} .grid .row.delete`).count(), 1);
  await page.dblclick(`${panel} .grid .row[data-row="0"] .cell[data-col="1"]`);
  await page.click(`${panel} .set-null`);
  await editCell(page, panel, 0, 2, "0xZZ");
  assert.match(await page.textContent(`${panel} .editor-error`), /Onaltılık/);
  await page.fill(`${panel} .cell-editor`, "0x00ff10");
  await page.keyboard.press("Enter");
  assert.equal(await page.textContent(`${panel} .changes-apply`), "Uygula (3)");
  await screenshot(page, "sqlite-pending-edits");
  const applied = await applyEdits(page, panel);
  assert.equal(applied.error, "");
  assert.match(applied.status, /^3 satır değişti/);
  assert.equal(sqlite3(file, "SELECT group_concat(id || ':' || ifnull(ad, 'NULL'), ',') FROM k WHERE id >= 1000"), "1002:ikinci");
  assert.equal(sqlite3(file, "SELECT count(*) FROM k WHERE id = 100"), "0");
  assert.equal(sqlite3(file, "SELECT ifnull(ad, 'NULL') || ' ' || hex(b) FROM k WHERE id = 150"), "NULL 00FF10");

  // A long text, then edited in the editor's text area over two lines (Ctrl+Enter ends it).
  const long = "uzun ".repeat(20);
  await editCell(page, panel, 0, 1, long);
  assert.equal((await applyEdits(page, panel)).error, "");
  await page.dblclick(`${panel} .grid .row[data-row="0"] .cell[data-col="1"]`);
  assert.equal(await page.inputValue(`${panel} textarea.cell-editor`), long);
  await page.fill(`${panel} textarea.cell-editor`, "satır bir\nsatır iki");
  await page.keyboard.press("Control+Enter");
  assert.equal((await applyEdits(page, panel)).error, "");
  assert.equal(sqlite3(file, "SELECT replace(ad, char(10), '|') FROM k WHERE id = 150"), "satır bir|satır iki");
}

async function triggerReadOnly(page, file) {
  const db = page.locator(`.object-tree li[data-database="${file}"]`);
  const group = db.locator('li[data-group="triggers"]');
  await group.locator(".tree-group").click();
  await group.locator('li[data-routine="k_iz"] button.tree-routine').click();
  const panel = `${activePanel}[data-kind="routine"]`;
  await page.locator(`${panel} .routine-tab[data-loaded="true"]`).waitFor();
  assert.match(await page.textContent(`${panel} .cm-content`), /CREATE TRIGGER k_iz AFTER DELETE ON k/);
  assert.equal(await page.getAttribute(`${panel} .cm-content`, "contenteditable"), "false");
}

async function completes(page, typed, label) {
  const query = `${activeSession} .tab-panel[data-tab="Sorgu 1"]`;
  await page.locator(`${activeSession} .tab-title`, { hasText: "Sorgu 1" }).click();
  await typeSql(page, "", query);
  await page.keyboard.type(typed, { delay: 20 });
  const option = page.locator(`${query} .cm-tooltip-autocomplete .cm-completionLabel`, { hasText: label });
  await option.first().waitFor();
  await page.keyboard.press("Escape");
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  const file = join(studio.homeDir, "calisma.sqlite");
  assert.equal(await openLocalFile(page, file, { create: true }), "");
  const setup = await runSql(
    page,
    "CREATE TABLE k(id INTEGER PRIMARY KEY, ad TEXT, b BLOB); " +
      "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 150) INSERT INTO k(id, ad) SELECT n, 'ad ' || n FROM s; " +
      "CREATE TRIGGER k_iz AFTER DELETE ON k BEGIN SELECT 1; END"
  );
  assert.equal(setup.error, "");

  const panel = await openTable(page, file, "k");
  assert.deepEqual(await gridHead(page, panel), ["id", "ad", "b"]);
  await pagesFilterSort(page, panel);
  await editsReadBack(page, panel, file);
  await screenshot(page, "sqlite-table-edits");
  await triggerReadOnly(page, file);
  await completes(page, "SELECT * FROM k", "k");
  await completes(page, "SELECT k.", "ad");

  // A second session on the same file has tabs of its own.
  const first = await page.getAttribute(activeSession, "data-session");
  assert.equal(await openLocalFile(page, file), "");
  assert.equal(await page.locator(".session-list li").count(), 2);
  assert.deepEqual(await page.$$eval(`${activeSession} .tab-title`, (t) => t.map((e) => e.textContent)), ["Sorgu 1"]);
  await runSql(page, "SELECT count(*) AS n FROM k");
  assert.deepEqual(await gridText(page), [["150"]]);
  await page.locator(".session-list li .session-pick").first().click();
  assert.equal(await page.getAttribute(activeSession, "data-session"), first);
  assert.deepEqual(await page.$$eval(`${activeSession} .tab-title`, (t) => t.map((e) => e.textContent)), ["Sorgu 1", "k", "k_iz"]);

  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: a SQLite file worked with on the studio's screen");
} catch (e) {
  await screenshot(studio.page, "failure-studio-sqlite").catch(() => undefined);
  throw e;
} finally {
  const end = await studio.stop();
  assert.deepEqual(end, { code: 0, signal: null }, `dravolin ended with ${JSON.stringify(end)}`);
}
