// Browser test of a working day at 1366x768: a running statement stopped
// from its tab (button, Escape) on the real MariaDB and PostgreSQL, the
// server's own list showing it gone; the settings screen (every setting
// with its value, a refused value's reason, theme, editor font, page size
// and a shortcut applied at once, kept by the core); the query history
// searched, reopened into the editor and kept across a reload, passwords
// left out; the sidebar's parts folding with the tree in view, each
// session's tree kept when switching, the tools in "Araçlar", the tab
// strip scrolling; the time to the rows on screen beside the server's;
// Ctrl+S, F5, Ctrl+Z in the grid, completion after an alias, and Tab
// reaching the editor past the profile list.
//   node studio_workday.mjs <path to dravolin>
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  connect,
  connectServer,
  editCell,
  mariadbClient,
  mariadbServer,
  openLocalFile,
  openTable,
  postgresServer,
  programArgs,
  psqlClient,
  queryDone,
  runSql,
  runSuffix,
  saveProfile,
  screenshot,
  skipPart,
  startStudioPage,
  typeSql,
  sqliteClient,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
// Read first, so a run in CI without them fails before the SQLite part.
const my = mariadbServer();
const pg = postgresServer();
const sqlite3 = sqliteClient;
const cell = (panel, row, col) => `${panel} .grid .row[data-row="${row}"] .cell[data-col="${col}"]`;

// Nothing a road needs lies outside the 1366x768 window.
async function inView(page, selector, what) {
  const box = await page.locator(selector).first().boundingBox();
  assert.ok(box, `${what}: shown`);
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 1366 && box.y + Math.min(box.height, 20) <= 768, `${what}: in the window (${JSON.stringify(box)})`);
}

// A statement that sleeps is stopped from its tab; the server's list no
// longer holds it and the tab says it was stopped.
async function stops(page, { engine, sleep, running, how }) {
  await runSql(page, sleep, { wait: false });
  await page.locator(`${activePanel} .run-stop`).waitFor();
  await inView(page, `${activePanel} .run-stop`, `${engine}: Durdur`);
  // the statement is on the server before the stop is asked
  while (running() === 0);
  if (how === "Escape") {
    await page.locator(`${activePanel} .cm-content`).click();
    await page.keyboard.press("Escape");
  } else await page.click(`${activePanel} .run-stop`);
  const done = await queryDone(page);
  assert.equal(done.status, "Durduruldu", `${engine}: ${JSON.stringify(done)}`);
  assert.equal(done.error, "", `${engine}: the stop said once`);
  assert.equal(running(), 0, `${engine}: the server runs it no more`);
  await page.locator(`${activePanel} .run-stop`).waitFor({ state: "detached" });
  // the session goes on
  const next = await runSql(page, "SELECT 1");
  assert.equal(next.error, "", engine);
}

async function stopOnServers(page) {
  if (!my.host || !pg.host) return skipPart("test servers not running");
  const marker = `wd_${runSuffix}`;
  await connectServer(page, `e2e iş günü my ${runSuffix}`, "mysql", my);
  await stops(page, {
    engine: "MariaDB",
    sleep: `SELECT SLEEP(20) AS ${marker}`,
    running: () => Number(mariadbClient(my, `SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%SLEEP(20) AS ${marker}' AND COMMAND <> 'Sleep'`)),
    how: "button",
  });
  await connectServer(page, `e2e iş günü pg ${runSuffix}`, "postgres", pg);
  await stops(page, {
    engine: "PostgreSQL",
    sleep: `SELECT pg_sleep(20) AS ${marker}`,
    running: () => Number(psqlClient(pg, `SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND query LIKE '%pg_sleep(20) AS ${marker}'`)),
    how: "Escape",
  });
}

// Every setting shown with the core's value; a refused one says why and
// the stored value stays; what the page applies shows at once; the core
// keeps the rest.
async function settingsScreen(page, studio, panel) {
  await page.click("#settings-open");
  await page.locator("#settings").waitFor();
  const keys = await page.$$eval("#settings .setting", (rows) => rows.map((r) => r.dataset.setting));
  assert.equal(keys.length, 23, keys.join(","));
  assert.equal(await page.inputValue("#setting-null_text"), "(NULL)");
  assert.equal(await page.inputValue("#setting-grid_page_size"), "100");

  for (const [key, typed, reason] of [
    ["grid_row_height", "70000", /16 ile 64 arasında olmalı/],
    ["max_query_rows", "-1", /Bir tam sayı olmalı/],
    ["editor_font_size", "büyük", /Bir tam sayı olmalı/],
  ]) {
    await page.fill(`#setting-${key}`, typed);
    await page.press(`#setting-${key}`, "Tab");
    const error = page.locator(`#settings .setting[data-setting="${key}"] .setting-error`);
    await error.waitFor();
    assert.match(await error.textContent(), reason, key);
    assert.equal(await page.inputValue(`#setting-${key}`), typed, `${key}: what was typed stays to be put right`);
  }
  await page.fill("#setting-grid_row_height", "24");
  await page.press("#setting-grid_row_height", "Tab");
  await page.locator('#settings .setting[data-setting="grid_row_height"] .setting-error').waitFor({ state: "detached" });

  const set = async (key, value) => {
    await page.fill(`#setting-${key}`, value);
    await page.press(`#setting-${key}`, "Tab");
    await waitUntil(page, `the setting ${key} taken`, ([k, v]) => document.querySelector(`#setting-${k}`)?.value === v && !document.querySelector(`[data-setting="${k}"] .setting-error`), [key, value]);
  };
  await page.selectOption("#setting-theme", "dark");
  await waitUntil(page, "the dark theme", () => document.documentElement.dataset.theme === "dark");
  await set("editor_font_size", "19");
  await set("grid_page_size", "50");
  await set("max_query_rows", "0");
  await set("shortcut_new_query", "Alt+N");
  await page.click("#settings .settings-close");
  await page.locator("#settings").waitFor({ state: "detached" });
  assert.equal(await page.$eval(`${panel} .cm-content`, (e) => getComputedStyle(e).fontSize), "19px");

  const stored = JSON.parse(readFileSync(join(studio.homeDir, "config", "com.dravolin.studio", "settings.json"), "utf8"));
  assert.equal(stored.theme, "dark");
  assert.equal(stored.editor_font_size, 19);
  assert.equal(stored.grid_row_height, 24, "the refused value was never stored");

  const tabs = await page.locator(`${activeSession} .tab`).count();
  await page.keyboard.press("Alt+N");
  await waitUntil(page, "a new tab by Alt+N", (n) => document.querySelectorAll(".session.active .tab").length === n + 1, tabs);
  await page.click(`${activeSession} .tab.on .tab-close`);

  // the palette finds the screen too
  await page.keyboard.press("Control+Shift+P");
  await page.keyboard.insertText("Ayarlar");
  await page.keyboard.press("Enter");
  await page.locator("#settings").waitFor();
  await page.keyboard.press("Escape");
  await page.locator("#settings").waitFor({ state: "detached" });
}

// Each statement run goes into the history with its session, database,
// time and rows or error; found by a word, put back into the editor by a
// click, there after a reload; a password never stored.
async function queryHistory(page, studio, file) {
  await runSql(page, "SELECT COUNT(*) FROM Track");
  await runSql(page, "SELECT nope FROM Track");
  await runSql(page, "SELECT 'IDENTIFIED BY' AS x, 1 WHERE 'a' <> 'b' -- ALTER USER u IDENTIFIED BY 'gizli1'");
  await page.click(`${activePanel} .history-open`);
  const items = page.locator(`${activePanel} .history-list li`);
  assert.match(await items.nth(1).textContent(), /no such column: nope/);
  assert.match(await items.nth(2).textContent(), /SELECT COUNT\(\*\) FROM Track.*1 satır/s);
  assert.match(await items.nth(2).textContent(), new RegExp(file.split("/").pop().replace(".", "\\.")));
  const stored = await page.evaluate(() => localStorage.getItem("dravolin.history") ?? "");
  assert.ok(!stored.includes("gizli1"), "no password is kept");

  await page.reload();
  await waitUntil(page, "the page's product name after the reload", () => document.querySelector("#product-name")?.textContent === "Dravolin");
  await page.locator(`${activeSession} .connection-state[data-connected="true"]`).waitFor();
  await page.click(`${activePanel} .history-open`);
  await page.fill(`${activePanel} .history-search`, "count(");
  assert.equal(await page.locator(`${activePanel} .history-list li`).count(), 1);
  await page.click(`${activePanel} .history-pick`);
  assert.equal(await page.textContent(`${activePanel} .cm-content`), "SELECT COUNT(*) FROM Track");
  await page.locator(`${activePanel} .history`).waitFor({ state: "detached" });
}

// The tree stays in view with the profile and session lists open, they
// fold away, each session finds its tree as it left it, the tools are in
// one menu, and many tabs scroll in one row.
async function laptopScreen(page, file, other) {
  for (let i = 0; i < 6; i++) await saveProfile(page, { name: `e2e boş ${i} ${runSuffix}`, engine: "sqlite", values: { "#profile-database": file } });
  await inView(page, ".object-tree li[data-database]", "the tree");
  const tree = await page.locator(".objects").boundingBox();
  assert.ok(tree.height >= 150, `the tree has room: ${tree.height}`);
  await page.click("#profiles-fold");
  assert.equal(await page.isVisible("#profile-list"), false);
  const folded = await page.locator(".objects").boundingBox();
  assert.ok(folded.y < tree.y, "the tree moves up when the profiles fold");
  await page.click("#profiles-fold");

  // the first session's tree opened at its tables, then another session and back
  const db = page.locator(`.object-tree li[data-database="${file}"]`);
  if (!(await db.evaluate((e) => e.classList.contains("open")))) await db.locator(".tree-db").click();
  await page.locator('.object-tree li[data-table="Track"]').waitFor();
  assert.equal(await openLocalFile(page, other), "");
  await page.locator(".session-pick").first().click();
  await page.locator('.object-tree li[data-table="Track"]').waitFor();

  await page.click(`${activeSession} .tools-menu`);
  await inView(page, `${activeSession} .tool-open[data-tool="reports"]`, "a tool in Araçlar");
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible(`${activeSession} .tool-open`), false);

  for (let i = 0; i < 12; i++) await page.click(`${activeSession} .tab-new`);
  const tops = await page.$$eval(`${activeSession} .tab`, (tabs) => [...new Set(tabs.map((t) => Math.round(t.getBoundingClientRect().top)))]);
  assert.equal(tops.length, 1, "the tabs stay in one row");
  assert.ok(await page.$eval(`${activeSession} .tabs`, (e) => e.scrollWidth > e.clientWidth), "the strip scrolls");
  await inView(page, `${activeSession} .tab.on`, "the new tab");
  await screenshot(page, "workday-1366");
  while ((await page.locator(`${activeSession} .tab`).count()) > 1) await page.click(`${activeSession} .tab.on .tab-close`);
}

// The status of a large result: the server's time and the whole wait to
// the rows on screen.
async function wholeTime(page) {
  const r = await runSql(page, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) SELECT i, i * 2 FROM n");
  await waitUntil(page, "the result's on-screen row count", () => /ekranda/.test(document.querySelector(".session.active .tab-panel.active .query-status")?.textContent ?? ""));
  const status = await page.textContent(`${activePanel} .query-status`);
  const m = /^100\.000 satır, (\d+) ms \(sunucu\) · ekranda ([\d.]+) ms$/.exec(status);
  assert.ok(m, `${status} (${r.status})`);
  assert.ok(Number(m[2].replaceAll(".", "")) >= Number(m[1]), "the whole wait holds the server's");
}

// Ctrl+S writes the text (the path input, there being no window), F5 runs
// the last statement again and reloads the tree, Ctrl+Z takes back the
// grid's last pending edit, "t." after an alias offers the table's
// columns, and Tab reaches the editor without walking every profile.
async function keys(page, file, out) {
  await typeSql(page, "SELECT 42 AS cevap");
  await page.keyboard.press("Control+S");
  await page.fill(`${activePanel} .text-save-path`, out);
  await page.keyboard.press("Enter");
  await page.locator(`${activePanel} .text-save-box`).waitFor({ state: "detached" });
  assert.equal(readFileSync(out, "utf8"), "SELECT 42 AS cevap");

  await runSql(page, "SELECT COUNT(*) FROM Track");
  assert.equal(await page.textContent(cell(activePanel, 0, 0)), "5");
  sqlite3(file, "INSERT INTO Track (TrackId, Name) VALUES (900, 'yeni'); CREATE TABLE f5 (x INTEGER)");
  await page.locator(`${activePanel} .cm-content`).click();
  await page.keyboard.press("F5");
  await waitUntil(page, "the query run again by F5 to answer 6", (c) => document.querySelector(c)?.textContent === "6", cell(activePanel, 0, 0));
  const before = Number(await page.getAttribute(".objects", "data-loads"));
  await page.locator(".tree-db").first().focus();
  await page.keyboard.press("F5");
  await waitUntil(page, "the tree to load again after F5", (n) => Number(document.querySelector(".objects")?.dataset.loads) > n, before);
  await page.locator(".tree-db").first().click();
  await page.locator('.object-tree li[data-table="f5"]').waitFor();

  const panel = await openTable(page, file, "Track");
  await editCell(page, panel, 0, 1, "bir");
  await editCell(page, panel, 1, 1, "iki");
  assert.equal(await page.textContent(`${panel} .changes-apply`), "Uygula (2)");
  await page.click(cell(panel, 2, 1));
  await page.keyboard.press("Control+Z");
  await waitUntil(page, "one pending change after undo", (p) => document.querySelector(`${p} .changes-apply`)?.textContent === "Uygula (1)", panel);
  assert.equal(await page.textContent(cell(panel, 1, 1)), "Track 2");
  assert.equal(await page.textContent(cell(panel, 0, 1)), "bir");
  await page.keyboard.press("Control+Z");
  await waitUntil(page, "no pending change after undo", (p) => document.querySelector(`${p} .changes-apply`)?.textContent === "Uygula (0)", panel);
  await page.keyboard.press("F1");
  assert.match(await page.textContent("#key-list"), /Ctrl\+Z \(tabloda\)Son bekleyen düzenlemeyi geri al/);
  await page.keyboard.press("Escape");
  await page.click(`${activeSession} .tab.on .tab-close`);

  await page.locator(`${activeSession} .tab-title`, { hasText: "Sorgu 1" }).click();
  await typeSql(page, "SELECT  FROM Track t");
  await page.keyboard.press("Home");
  for (let i = 0; i < "SELECT ".length; i++) await page.keyboard.press("ArrowRight");
  await page.keyboard.type("t.");
  await page.locator(`${activePanel} .cm-tooltip-autocomplete`).waitFor();
  const offered = await page.$$eval(`${activePanel} .cm-tooltip-autocomplete li`, (li) => li.map((l) => l.textContent));
  assert.ok(offered.some((o) => o.startsWith("TrackId")) && offered.some((o) => o.startsWith("Name")), offered.join(","));
  await page.keyboard.press("Escape");

  // from the last button before the list, Tab passes the list in one row's buttons
  await page.focus("#sqlite-open");
  let presses = 0;
  while (!(await page.evaluate(() => document.activeElement?.classList.contains("sql-editor") || !!document.activeElement?.shadowRoot)) && presses < 40) {
    await page.keyboard.press("Tab");
    presses++;
  }
  const profiles = await page.locator("#profile-list li").count();
  assert.ok(profiles >= 6 && presses < 4 * 2 + 30, `Tab reached the editor in ${presses} presses past ${profiles} profiles`);
}

// A SQLite file's statement is ended on the tab's own connection too, and
// the tab goes on.
async function stopOnSqlite(page) {
  await runSql(page, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000000) SELECT COUNT(*) FROM n", { wait: false });
  await page.locator(`${activePanel} .run-stop`).click();
  const done = await queryDone(page);
  assert.equal(done.status, "Durduruldu", JSON.stringify(done));
  assert.equal(done.error, "", "the stop said once");
  assert.equal((await runSql(page, "SELECT 1")).error, "");
}

const studio = await startStudioPage(binary);
const { page, problems } = studio;
try {
  await page.setViewportSize({ width: 1366, height: 768 });
  const dir = studio.homeDir;
  const file = join(dir, "gun.sqlite");
  const other = join(dir, "diger.sqlite");
  sqlite3(file, "CREATE TABLE Track (TrackId INTEGER PRIMARY KEY, Name TEXT); " + Array.from({ length: 5 }, (_, i) => `INSERT INTO Track VALUES (${i + 1}, 'Track ${i + 1}');`).join(" "));
  sqlite3(other, "CREATE TABLE o (id INTEGER)");
  assert.equal(await page.getAttribute("html", "lang"), "tr");
  assert.equal(await openLocalFile(page, file), "");
  await settingsScreen(page, studio, activePanel);
  await queryHistory(page, studio, file);
  await laptopScreen(page, file, other);
  await wholeTime(page);
  await keys(page, file, join(dir, "metin.sql"));
  await stopOnSqlite(page);
  await stopOnServers(page);
  assert.deepEqual(unexpectedProblems(problems, /status of 422|Failed to load resource/), []);
  console.log("e2e: studio_workday passed");
} catch (e) {
  await screenshot(page, "workday-failure").catch(() => undefined);
  throw e;
} finally {
  await studio.stop();
}
