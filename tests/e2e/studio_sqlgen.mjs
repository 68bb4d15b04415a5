// Browser test of the tree's "SQL üret" on a SQLite file and on the real
// MariaDB server: a CREATE TABLE from the table's definition under a new
// name, an index of ticked columns and a data INSERT script from typed rows,
// each opened in a query tab without being run, then run from the tab and
// read back with the engine's own client; backup lines from flags, and form
// values refused in the dialog.
//   node studio_sqlgen.mjs <path to dravolin>
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  connectServer,
  disconnect,
  mariadbClient,
  mariadbServer,
  needServers,
  openLocalFile,
  programArgs,
  queryDone,
  refreshTree,
  runSql,
  runSuffix,
  screenshot,
  sqliteClient,
  startStudioPage,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

const my = mariadbServer();
needServers(my);

const sqlite3 = sqliteClient;
const mariadb = (sql) => mariadbClient(my, sql);

const editorText = (page) => page.$$eval(`${activePanel} .cm-line`, (lines) => lines.map((l) => l.textContent).join("\n"));

// "SQL üret" on DATABASE's TABLE in the tree, the generator GEN chosen.
async function openGenerator(page, database, table, gen) {
  const db = page.locator(`.object-tree li[data-database="${database}"]`);
  if (!(await db.evaluate((e) => e.classList.contains("open")))) await db.locator(".tree-db").click();
  await db.locator(`li[data-table="${table}"] button.tree-table`).click({ button: "right" });
  await page.locator(".context-menu button", { hasText: "SQL üret" }).click();
  await page.locator(`#sqlgen-dialog [data-gen="${gen}"]`).click();
}

// The generator's form filled by FILL; answers the text of the query tab it opened.
async function generate(page, database, table, gen, fill = async () => undefined) {
  await openGenerator(page, database, table, gen);
  await fill();
  const tabs = await page.locator(`${activeSession} .tab-title`).count();
  await page.click("#sqlgen-open");
  await page.locator("#sqlgen-dialog").waitFor({ state: "detached" });
  await waitUntil(page, "the generated SQL's new tab", (n) => document.querySelectorAll(".session.active .tab-title").length > n, tabs);
  assert.equal(await page.getAttribute(activePanel, "data-kind"), "query");
  // Opened, not run.
  assert.equal(await page.textContent(`${activePanel} .query-status`), "");
  return editorText(page);
}

async function runTab(page) {
  await page.click(`${activePanel} .run-script`);
  const done = await queryDone(page);
  assert.equal(done.error, "");
}

async function onSqlite(page, homeDir) {
  const file = join(homeDir, "uretim.sqlite");
  assert.equal(await openLocalFile(page, file, { create: true }), "");
  assert.equal((await runSql(page, "CREATE TABLE k(id INTEGER PRIMARY KEY, ad TEXT NOT NULL, puan REAL)")).error, "");
  await refreshTree(page);

  // CREATE TABLE from the definition, under a name typed in the form.
  const ddl = await generate(page, file, "k", "create_table", () => page.fill("#sqlgen-table", "k_kopya"));
  assert.match(ddl, /^CREATE TABLE `k_kopya` \(\n {2}`id` [^\n]+,\n {2}`ad` [^\n]+ NOT NULL,\n {2}`puan` [^\n]+\n\);$/);
  assert.equal(sqlite3(file, "SELECT count(*) FROM sqlite_master WHERE name = 'k_kopya'"), "0");
  await runTab(page);
  assert.equal(sqlite3(file, "SELECT group_concat(name, ',') FROM pragma_table_info('k_kopya')"), "id,ad,puan");

  // A data INSERT script of typed rows, one statement a row.
  const rows = "1, 'Ayşe', 1.5\n2, 'O''Brien', NULL";
  const script = await generate(page, file, "k", "insert_script", () => page.fill("#sqlgen-rows", rows));
  assert.equal(script, "INSERT INTO `k` VALUES (1, 'Ayşe', 1.5);\nINSERT INTO `k` VALUES (2, 'O''Brien', NULL);\n");
  assert.equal(sqlite3(file, "SELECT count(*) FROM k"), "0");
  await runTab(page);
  assert.equal(sqlite3(file, "SELECT group_concat(id || ':' || ad || ':' || ifnull(puan, 'NULL'), '|') FROM k"), "1:Ayşe:1.5|2:O'Brien:NULL");

  // A backup line from ticked flags; a date the path cannot take is refused
  // in the dialog, and Escape closes it with nothing opened.
  const objects = await generate(page, file, "k", "backup_objects", async () => {
    await page.uncheck("#sqlgen-includeViews");
    await page.check("#sqlgen-includeTriggers");
  });
  assert.equal(objects, `-- ${file} için seçilen nesneler: TABLES, TRIGGERS`);
  const tabs = await page.locator(`${activeSession} .tab-title`).count();
  await openGenerator(page, file, "k", "backup_path");
  await page.fill("#sqlgen-date", "2026");
  await page.click("#sqlgen-open");
  await waitUntil(page, "the SQL generator's error", () => document.querySelector("#sqlgen-error")?.textContent !== "");
  assert.match(await page.textContent("#sqlgen-error"), /Tarih yıl ve ay olarak ayrılamıyor: 2026$/);
  await page.keyboard.press("Escape");
  await page.locator("#sqlgen-dialog").waitFor({ state: "detached" });
  assert.equal(await page.locator(`${activeSession} .tab-title`).count(), tabs);
  await disconnect(page);
}

async function onMariadb(page, table) {
  mariadb(`CREATE TABLE ${table} (id INT PRIMARY KEY, ad VARCHAR(40) NOT NULL, dogum DATE, sehir VARCHAR(20)) DEFAULT CHARSET=utf8mb4`);
  await connectServer(page, "e2e MariaDB üret", "mysql", my);
  await refreshTree(page);
  const copy = `${table}_kopya`;
  const columns = (t) =>
    mariadb(`SELECT GROUP_CONCAT(CONCAT(column_name, ' ', column_type, ' ', is_nullable, ' ', column_key) ORDER BY ordinal_position) FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = '${t}'`);

  // CREATE TABLE with its primary key: the copy has the table's columns.
  const ddl = await generate(page, my.database, table, "create_table_full", () => page.fill("#sqlgen-table", copy));
  assert.match(ddl, new RegExp(`^CREATE TABLE \`${copy}\` \\(\\n[^]*\\n {2}PRIMARY KEY \\(\`id\`\\)\\n\\);$`));
  assert.equal(columns(copy), "NULL");
  await screenshot(page, "sqlgen-ddl");
  await runTab(page);
  assert.equal(columns(copy), columns(table));

  // An index of the columns ticked in the form, in the table's order.
  const index = await generate(page, my.database, table, "create_index", async () => {
    await page.fill("#sqlgen-indexName", "idx_e2e_sehir_ad");
    await page.uncheck('#sqlgen-dialog [data-field="columns"] input[data-column="id"]');
    await page.check('#sqlgen-dialog [data-field="columns"] input[data-column="sehir"]');
    await page.check('#sqlgen-dialog [data-field="columns"] input[data-column="ad"]');
    await screenshot(page, "sqlgen-dialog");
  });
  assert.equal(index, `CREATE INDEX \`idx_e2e_sehir_ad\` ON \`${table}\` (\`ad\`, \`sehir\`);`);
  await runTab(page);
  assert.equal(
    mariadb(`SELECT GROUP_CONCAT(column_name ORDER BY seq_in_index) FROM information_schema.statistics WHERE table_schema = DATABASE() AND table_name = '${table}' AND index_name = 'idx_e2e_sehir_ad'`),
    "ad,sehir",
  );

  // A data INSERT script into the table, quotes escaped as MariaDB reads them.
  const script = await generate(page, my.database, table, "insert_script", () =>
    page.fill("#sqlgen-rows", "1, 'Ayşe', '1990-05-06', 'İzmir'\n2, 'O\\'Brien', NULL, NULL"),
  );
  assert.equal(script, `INSERT INTO \`${table}\` VALUES (1, 'Ayşe', '1990-05-06', 'İzmir');\nINSERT INTO \`${table}\` VALUES (2, 'O\\'Brien', NULL, NULL);\n`);
  assert.equal(mariadb(`SELECT COUNT(*) FROM ${table}`), "0");
  await runTab(page);
  assert.equal(
    mariadb(`SELECT GROUP_CONCAT(CONCAT_WS(':', id, ad, IFNULL(dogum, 'NULL'), IFNULL(sehir, 'NULL')) ORDER BY id SEPARATOR '|') FROM ${table}`),
    "1:Ayşe:1990-05-06:İzmir|2:O'Brien:NULL:NULL",
  );

  // A form value that does not fit is refused in the dialog, nothing opened.
  await openGenerator(page, my.database, table, "audit_list");
  await page.fill("#sqlgen-limit", "10.5");
  await page.click("#sqlgen-open");
  assert.equal(await page.textContent("#sqlgen-error"), "En çok satır: tam sayı gerekli");
  await page.click("#sqlgen-close");
  await page.locator("#sqlgen-dialog").waitFor({ state: "detached" });
  await disconnect(page);
}

const studio = await startStudioPage(binary);
const table = `e2e_sqlgen_${runSuffix}`;
try {
  const { page } = studio;
  await onSqlite(page, studio.homeDir);
  await onMariadb(page, table);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: SQL generated from the tree on SQLite and MariaDB");
} catch (e) {
  await screenshot(studio.page, "failure-studio-sqlgen").catch(() => undefined);
  throw e;
} finally {
  try {
    mariadb(`DROP TABLE IF EXISTS ${table}, ${table}_kopya`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
