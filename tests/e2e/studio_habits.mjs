// Browser test of the studio's habits against the real MariaDB and
// PostgreSQL servers: "Bağlantıyı sına" in the profile form; scripts of
// several statements and the row counts of statements run as queries on each
// engine, routine bodies kept whole; a reload that keeps a server session on its connection; the tree's
// and the grid's context menus (definition, "SQL üret", copy as INSERT and
// CSV, set NULL, delete a row, filter by a value), each read back with the
// engine's own client; the command palette and the key list; typed cell
// editors (a date picker, a number box, a larger box for JSON); the column
// types in the header's tooltips; the editor's line wrap.
//   node studio_habits.mjs <path to dravolin>
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  applyEdits,
  connect,
  copied,
  disconnect,
  gridText,
  mariadbClient,
  mariadbServer,
  needServers,
  openTable,
  postgresServer,
  programArgs,
  psqlClient,
  queryDone,
  refreshTree,
  runSql,
  runSuffix,
  saveProfile,
  screenshot,
  startStudioPage,
  typeSql,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);

const people = `e2e_habit_p_${runSuffix}`;
const mariadb = (sql) => mariadbClient(my, sql);
const psql = (sql) => psqlClient(pg, sql);

const serverFields = (server, password = server.password) => ({
  "#profile-host": server.host,
  "#profile-port": server.port,
  "#profile-user": server.user,
  "#profile-password": password,
  "#profile-database": server.database,
});

async function menuItem(page, label) {
  await page.locator(".context-menu button", { hasText: label }).click();
  await page.locator(".context-menu").waitFor({ state: "detached" });
}

// "Bağlantıyı sına": the version when the values connect, the core's text
// when they do not; nothing is saved and no session stays open.
async function testsConnection(page) {
  for (const [engine, server, version] of [
    ["mysql", my, /MariaDB/i],
    ["postgres", pg, /PostgreSQL|^\d+/i],
  ]) {
    await page.click("#profile-new");
    await page.fill("#profile-name", `e2e sına ${engine}`);
    await page.selectOption("#profile-engine", engine);
    for (const [id, value] of Object.entries(serverFields(server))) await page.fill(id, String(value));
    await page.click("#profile-test");
    await page.locator("#profile-test-result").waitFor();
    assert.equal(await page.getAttribute("#profile-test-result", "data-ok"), "true");
    assert.match(await page.textContent("#profile-test-result"), /^Bağlantı başarılı: /);
    assert.match((await page.textContent("#profile-test-result")).replace("Bağlantı başarılı: ", ""), version);
    await screenshot(page, `habits-test-connection-${engine}`);

    await page.fill("#profile-password", "yanlış parola");
    await page.click("#profile-test");
    await page.locator('#profile-test-result[data-ok="false"]').waitFor();
    assert.notEqual(await page.textContent("#profile-test-result"), "");
    await page.click("#profile-cancel");
  }
  assert.equal(await page.locator("#profile-list li", { hasText: "e2e sına" }).count(), 0, "nothing was saved");
  assert.equal(await page.locator(".session").count(), 0, "no session was left open");
}

// A script on each engine, statement by statement on its session (the
// engines refuse several statements in one call); statements that return no
// rows answer the rows they changed.
async function scriptsOn(page, name, engine, server, client) {
  const item = await saveProfile(page, { name, engine, values: serverFields(server) });
  await connect(page, item);
  const table = `${people}_${engine}`;
  await typeSql(
    page,
    `CREATE TABLE ${table} (id INT PRIMARY KEY, ad VARCHAR(40));\n` +
      `INSERT INTO ${table} VALUES (1, 'bir'), (2, 'iki; üç');\n` +
      `UPDATE ${table} SET ad = 'BIR' WHERE id = 1;\n` +
      `SELECT id, ad FROM ${table} ORDER BY id;`,
  );
  await page.click(`${activePanel} .run-script`);
  const done = await queryDone(page);
  assert.equal(done.error, "", `${engine}: ${done.error}`);
  assert.match(done.status, /^4 ifade çalıştı/);
  assert.deepEqual(await gridText(page), [["1", "BIR"], ["2", "iki; üç"]]);
  await page.click(`${activePanel} .result-tab >> nth=1`);
  assert.match(await page.textContent(`${activePanel} .result-message`), /^2 satır etkilendi/, `${engine}: INSERT`);
  await page.click(`${activePanel} .result-tab >> nth=2`);
  assert.match(await page.textContent(`${activePanel} .result-message`), /^1 satır etkilendi/, `${engine}: UPDATE`);
  const deleted = await runSql(page, `DELETE FROM ${table} WHERE id > 0`);
  assert.match(deleted.status, /^2 satır etkilendi/, `${engine}: DELETE as a query`);
  assert.equal(client(`SELECT COUNT(*) FROM ${table}`), "0");
  await screenshot(page, `habits-script-${engine}`);

  // A body's own semicolons stay inside its statement: a MariaDB procedure
  // of BEGIN … END (with IF, a CASE expression and a ';' in a string)
  // between DELIMITER lines, as the server's client takes it, and a
  // PostgreSQL transaction whose BEGIN is no block.
  const routine = `${table}_p`;
  const script =
    engine === "mysql"
      ? `DELIMITER $$\nCREATE PROCEDURE ${routine}(IN a INT)\nBEGIN\n  DECLARE x VARCHAR(20) DEFAULT 'yok; hiç';\n` +
        `  IF a > 1 THEN\n    SET x = CASE WHEN a > 2 THEN 'büyük' ELSE 'iki' END;\n  END IF;\n` +
        `  INSERT INTO ${table} VALUES (a, x);\nEND$$\nDELIMITER ;\nCALL ${routine}(3);\nCALL ${routine}(1);\n` +
        `SELECT id, ad FROM ${table} ORDER BY id;\nDROP PROCEDURE ${routine};`
      : `BEGIN;\nINSERT INTO ${table} VALUES (3, 'büyük');\nINSERT INTO ${table} VALUES (1, 'yok; hiç');\nCOMMIT;\n` +
        `SELECT id, ad FROM ${table} ORDER BY id;`;
  await typeSql(page, script);
  await page.click(`${activePanel} .run-script`);
  const body = await queryDone(page);
  assert.equal(body.error, "", `${engine}: ${body.error}`);
  assert.match(body.status, /^5 ifade çalıştı/);
  await page.click(`${activePanel} .result-tab >> nth=${engine === "mysql" ? 3 : 4}`);
  assert.deepEqual(await gridText(page), [["1", "yok; hiç"], ["3", "büyük"]], `${engine}: rows by the body`);
  client(`DELETE FROM ${table}`);
  return table;
}

// A reload takes the server session back on its own connection: the same
// handle answers at once, without a reconnect.
async function reloadKeeps(page) {
  const before = await page.evaluate(() => JSON.parse(sessionStorage.getItem("dravolin.workspace")).sessions[0].handle.session_id);
  await page.reload();
  await page.locator(`${activeSession}[data-lost="false"]`).waitFor();
  const after = await page.evaluate(() => JSON.parse(sessionStorage.getItem("dravolin.workspace")).sessions[0].handle.session_id);
  assert.equal(after, before);
  const r = await runSql(page, "SELECT 1 + 1 AS iki");
  assert.equal(r.error, "");
  assert.deepEqual(await gridText(page), [["2"]]);
}

async function menusAndEditors(page) {
  psql(`CREATE TABLE ${people} (id int PRIMARY KEY, ad varchar(40), dogum date, boy numeric(5,2), bilgi jsonb)`);
  psql(`INSERT INTO ${people} VALUES (1, 'Ayşe', '1990-05-06', 1.70, '{"a": 1}'), (2, 'O''Brien', NULL, 1.80, NULL), (3, 'Can', '2001-01-02', 1.75, NULL)`);
  await refreshTree(page);
  const db = page.locator(`.object-tree li[data-database="${pg.database}"]`);
  if (!(await db.evaluate((e) => e.classList.contains("open")))) await db.locator(".tree-db").click();
  const tree = db.locator(`li[data-table="${people}"] button.tree-table`);

  // The tree's menu: the definition, and a SELECT of the columns.
  await tree.click({ button: "right" });
  await screenshot(page, "habits-tree-menu");
  await menuItem(page, "Tanım");
  const panel = `${activePanel}[data-kind="table"]`;
  await page.locator(`${panel} .def-columns`).waitFor();
  await tree.click({ button: "right" });
  await menuItem(page, "SQL üret");
  await page.locator('#sqlgen-dialog [data-gen="select"]').click();
  await page.click("#sqlgen-open");
  await waitUntil(page, "the generated SQL's query tab in front", () => document.querySelector(".session.active .tab-panel.active")?.dataset.kind === "query");
  assert.equal(await page.textContent(`${activePanel} .cm-content`), `SELECT "id", "ad", "dogum", "boy", "bilgi"FROM "${people}"`);
  await page.click(`${activePanel} .run-script`);
  assert.equal((await queryDone(page)).error, "");
  assert.equal((await gridText(page)).length, 3);

  // Column types in the header's tooltips.
  const titles = await page.locator(`${activePanel} .grid .head-cell`).evaluateAll((h) => h.map((e) => e.title));
  assert.match(titles[0], /^id: /);
  assert.match(titles[2], /^dogum: DATE/i);

  // The grid's menu on a query's rows: copies as INSERT and as CSV.
  const cell = (p, r, c) => `${p} .grid .row[data-row="${r}"] .cell[data-col="${c}"]`;
  await page.click(cell(activePanel, 0, 0));
  await page.click(cell(activePanel, 1, 1), { modifiers: ["Shift"] });
  const insert = await copied(page, async () => {
    await page.click(cell(activePanel, 1, 1), { button: "right" });
    await menuItem(page, "INSERT olarak kopyala");
  });
  assert.equal(insert, "INSERT INTO tablo (id, ad) VALUES (1, 'Ayşe');\nINSERT INTO tablo (id, ad) VALUES (2, 'O''Brien');");
  const csv = await copied(page, async () => {
    await page.click(cell(activePanel, 0, 1), { button: "right" });
    await menuItem(page, "CSV olarak kopyala");
  });
  assert.equal(csv, "id,ad\r\n1,Ayşe\r\n2,O'Brien");

  // The table's grid: filter by a value, set NULL, delete a row.
  await page.locator(`${activeSession} .tab-title`, { hasText: people }).click();
  await page.click(`${panel} .show-data`);
  await waitUntil(page, "the table's three rows", (p) => /: 3 satır/.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), panel);
  await page.click(cell(panel, 1, 1), { button: "right" });
  await screenshot(page, "habits-grid-menu");
  await menuItem(page, "Bu değerle süz");
  await waitUntil(page, "the filtered table's one row", (p) => /: 1 satır/.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), panel);
  assert.equal(await page.inputValue(`${panel} .table-where`), `"ad" = 'O''Brien'`);
  await page.click(cell(panel, 0, 3), { button: "right" });
  await menuItem(page, "NULL yap");
  assert.equal((await applyEdits(page, panel)).error, "");
  assert.equal(psql(`SELECT coalesce(boy::text, 'NULL') FROM ${people} WHERE id = 2`), "NULL");
  await page.fill(`${panel} .table-where`, "");
  await page.fill(`${panel} .table-order`, "id");
  await page.click(`${panel} .table-reload`);
  await waitUntil(page, "the reloaded table's three rows", (p) => /: 3 satır/.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), panel);
  await page.click(cell(panel, 2, 0), { button: "right" });
  await menuItem(page, "Satırı sil");
  await page.locator(`${panel} .grid .row.delete[data-row="2"]`).waitFor();
  assert.equal((await applyEdits(page, panel)).error, "");
  assert.equal(psql(`SELECT string_agg(id::text, ',' ORDER BY id) FROM ${people}`), "1,2");

  // Typed editors: a date from its picker, a number box that refuses
  // letters, JSON in the larger box.
  await page.click(cell(panel, 1, 2));
  await page.keyboard.press("F2");
  await page.locator(`${panel} .cell-picker[type="date"]`).fill("2020-02-29");
  assert.equal(await page.inputValue(`${panel} .cell-editor`), "2020-02-29");
  await screenshot(page, "habits-date-editor");
  await page.locator(`${panel} .cell-editor`).press("Enter");
  await page.click(cell(panel, 0, 3));
  await page.keyboard.press("F2");
  await page.locator(`${panel} .cell-editor`).press("Control+A");
  await page.keyboard.type("1.6x5");
  assert.equal(await page.inputValue(`${panel} .cell-editor`), "1.65", "the letter was refused");
  assert.match(await page.textContent(`${panel} .editor-error`), /Sayı bekleniyor/);
  await page.keyboard.press("Enter");
  await page.click(cell(panel, 0, 4));
  await page.keyboard.press("Enter");
  await page.locator(`${panel} .editor.large textarea.cell-editor`).waitFor();
  await page.keyboard.press("Control+A");
  await page.keyboard.type('{"a": 2,\n "b": [1, 2]}');
  await screenshot(page, "habits-json-editor");
  await page.keyboard.press("Control+Enter");
  assert.equal((await applyEdits(page, panel)).error, "");
  assert.equal(
    psql(`SELECT concat_ws('|', dogum, boy, bilgi->'b'->>1) FROM ${people} ORDER BY id`),
    "1990-05-06|1.65|2\n2020-02-29",
  );
}

// The palette finds an action by a part of its name and runs it; F1 lists the keys.
async function paletteAndKeys(page) {
  await page.click(`${activeSession} .tab-new`);
  await typeSql(page, "SELECT 'paletten' AS p;\nSELECT 'ikinci' AS p");
  await page.keyboard.press("Control+Shift+P");
  await page.locator("#palette-input").waitFor();
  await page.keyboard.type("betiği");
  const found = await page.locator("#palette .palette-list li").allTextContents();
  assert.deepEqual(found, ["Betiği çalıştırAlt+X"]);
  await screenshot(page, "habits-palette");
  await page.keyboard.press("Enter");
  await page.locator("#palette").waitFor({ state: "detached" });
  assert.match((await queryDone(page)).status, /^2 ifade çalıştı/);

  // Only what can be done now is offered: no table actions in a query tab.
  await page.keyboard.press("Control+Shift+P");
  await page.keyboard.type("satır ekle");
  assert.deepEqual(await page.locator("#palette .palette-list li").allTextContents(), ["Eşleşen komut yok"]);
  await page.keyboard.press("Escape");
  await page.locator("#palette").waitFor({ state: "detached" });

  // Line wrap on request, from the palette too: on by the settings'
  // default, off, then on again.
  for (const wrapped of [false, true]) {
    await page.keyboard.press("Control+Shift+P");
    await page.keyboard.type("kaydır");
    await page.keyboard.press("Enter");
    await page.locator(`${activePanel} .cm-content${wrapped ? ".cm-lineWrapping" : ":not(.cm-lineWrapping)"}`).waitFor();
  }

  await page.keyboard.press("F1");
  const keys = await page.locator("#key-list tr td:first-child").allTextContents();
  for (const k of ["Ctrl+Shift+P", "Ctrl+Enter", "Alt+X", "F2, Enter ya da bir harf"]) assert.ok(keys.includes(k), k);
  await screenshot(page, "habits-keys");
  await page.keyboard.press("Escape");
  await page.locator("#palette").waitFor({ state: "detached" });
}

const studio = await startStudioPage(binary);
const made = [];
try {
  const { page } = studio;
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: studio.address });
  await testsConnection(page);
  made.push(["mysql", await scriptsOn(page, "e2e MariaDB betik", "mysql", my, mariadb)]);
  await reloadKeeps(page);
  await disconnect(page);
  made.push(["postgres", await scriptsOn(page, "e2e PostgreSQL betik", "postgres", pg, psql)]);
  await menusAndEditors(page);
  await paletteAndKeys(page);
  await disconnect(page);

  // Wrong passwords were asked for; nothing else went wrong.
  const other = unexpectedProblems(studio.problems, /^Failed to load resource: the server responded with a status of 4\d\d\b/);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: studio habits against MariaDB and PostgreSQL");
} catch (e) {
  await screenshot(studio.page, "failure-studio-habits").catch(() => undefined);
  throw e;
} finally {
  try {
    psql(`DROP TABLE IF EXISTS ${people}`);
    for (const [engine, table] of made) (engine === "mysql" ? mariadb : psql)(`DROP TABLE IF EXISTS ${table}`);
  } catch {
    // The servers may be what failed.
  }
  await studio.stop();
}
