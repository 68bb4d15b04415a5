// Browser test of "Raporlar" on the real MariaDB: reports of different
// shapes chosen from their groups and run on the session (a name list, a
// pair of counts from two databases, a table's first rows, tables without a
// primary key, the engine distribution, a query plan, the update
// statements of a table), each read against what the mariadb client says,
// and one grid written out by the export dialog; a report refused by the
// core shows its error text.
//   node studio_reports.mjs <path to dravolin>
import { readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  connectServer,
  disconnect,
  gridHead,
  gridText,
  mariadbClient,
  mariadbServer,
  needServers,
  openTool,
  programArgs,
  runSuffix,
  saveExport,
  screenshot,
  startStudioPage,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

const my = mariadbServer();
needServers(my);
const mariadb = (sql) => mariadbClient(my, sql);

const a = `e2e_rp_a_${runSuffix}`;
const b = `e2e_rp_b_${runSuffix}`;

// The report COMMAND chosen in the list, its fields filled by FILL, run.
async function runReport(page, panel, command, fill = async () => undefined) {
  await page.click(`${panel} .report-item[data-command="${command}"]`);
  await waitUntil(page, `the report ${command} opened`, (c) => document.querySelector("#report-title")?.dataset.command === c, command);
  await fill();
  const before = await page.textContent("#report-status");
  await page.click("#report-run");
  await waitUntil(page, "the report's run to end",
    () => !document.querySelector("#report-run")?.disabled,
  );
  return { before, error: await page.textContent("#report-error") };
}

async function onMariadb(page, homeDir) {
  mariadb(`CREATE DATABASE ${a} CHARACTER SET utf8mb4`);
  mariadb(`CREATE DATABASE ${b} CHARACTER SET utf8mb4`);
  mariadb(`CREATE TABLE ${a}.customers (id INT PRIMARY KEY, name VARCHAR(20), joined DATE)`);
  mariadb(`CREATE TABLE ${a}.orders (id INT PRIMARY KEY, customer_id INT, FOREIGN KEY (customer_id) REFERENCES ${a}.customers (id))`);
  mariadb(`CREATE VIEW ${a}.recent AS SELECT id FROM ${a}.orders`);
  mariadb(`INSERT INTO ${a}.customers VALUES (1, 'Ayşe', '2024-01-02'), (2, NULL, NULL), (3, 'Can', '2024-03-04')`);
  mariadb(`CREATE TABLE ${b}.customers (id INT PRIMARY KEY)`);
  mariadb(`INSERT INTO ${b}.customers VALUES (1)`);

  await connectServer(page, "e2e MariaDB raporlar", "mysql", my);
  const panel = await openTool(page, "reports");
  // Every group is listed, each report once.
  const groups = await page.$$eval(`${panel} .reports-list h3`, (hs) => hs.map((h) => h.textContent));
  assert.deepEqual(groups, [
    "Karşılaştırma",
    "İnceleme",
    "Nesne envanteri",
    "Kolon türleri",
    "Yapı",
    "Anahtarlar",
    "Önizleme",
    "Tablo sağlığı",
    "Kolon özellikleri",
    "Anahtarlar ve indeksler",
    "Bağımlılıklar ve tanımlar",
    "Kilitler ve işlemler",
    "Sorgu istatistikleri",
    "Boyut ve dağılım",
    "Sunucu durumu ve planlar",
  ]);
  assert.equal(await page.locator(`${panel} .report-item`).count(), 105);

  // A name list: the base tables of A, the view left out, as the client lists them.
  let r = await runReport(page, panel, "introspect_tables", () => page.selectOption("#report-database", a));
  assert.equal(r.error, "");
  assert.deepEqual(await gridHead(page, panel), ["Tablo"]);
  const tables = (await gridText(page, panel)).map((row) => row[0]).sort();
  const client = mariadb(`SELECT table_name FROM information_schema.tables WHERE table_schema = '${a}' AND table_type = 'BASE TABLE'`)
    .split("\n")
    .sort();
  assert.deepEqual(tables, client);
  assert.deepEqual(tables, ["customers", "orders"]);
  assert.equal(await page.textContent("#report-status"), "2 satır");

  // Two databases' counts of one table each.
  r = await runReport(page, panel, "compare_table_row_counts", async () => {
    await page.selectOption("#report-db1", a);
    await page.fill("#report-table1", "customers");
    await page.selectOption("#report-db2", b);
    await page.fill("#report-table2", "customers");
  });
  assert.equal(r.error, "");
  assert.deepEqual(await gridHead(page, panel), [`${a}.customers`, `${b}.customers`]);
  assert.deepEqual(await gridText(page, panel), [[mariadb(`SELECT COUNT(*) FROM ${a}.customers`), mariadb(`SELECT COUNT(*) FROM ${b}.customers`)]]);
  await screenshot(page, "reports-counts");

  // A table's first rows as text, NULL written out.
  r = await runReport(page, panel, "get_table_preview", async () => {
    await page.selectOption("#report-database", a);
    await page.fill("#report-table", "customers");
    await page.fill("#report-limit", "2");
  });
  assert.equal(r.error, "");
  assert.deepEqual(await gridText(page, panel), [
    ["1", "Ayşe", "2024-01-02"],
    ["2", "NULL", "NULL"],
  ]);

  // The grid goes out through the export dialog like a query's.
  await page.click("#report-export");
  await page.locator("#export-dialog").waitFor();
  const file = join(homeDir, "onizleme.csv");
  assert.equal((await saveExport(page, file)).error, "");
  assert.match(readFileSync(file, "utf8"), /^1,2,3\r?\n1,Ayşe,2024-01-02\r?\n2,NULL,NULL\r?\n?$/);
  await page.click("#export-close");

  // Health and size reports: a keyless table, base tables by engine.
  mariadb(`CREATE TABLE ${a}.notes (body TEXT) ENGINE=MyISAM`);
  r = await runReport(page, panel, "list_tables_without_pk", () => page.selectOption("#report-database", a));
  assert.equal(r.error, "");
  assert.deepEqual(await gridText(page, panel), [["notes"]]);
  r = await runReport(page, panel, "get_engine_distribution", () => page.selectOption("#report-database", a));
  assert.equal(r.error, "");
  assert.deepEqual(await gridHead(page, panel), ["Motor", "Tablo sayısı"]);
  const engines = mariadb(`SELECT engine, COUNT(*) FROM information_schema.tables WHERE table_schema = '${a}' AND table_type = 'BASE TABLE' GROUP BY engine ORDER BY engine`)
    .split("\n")
    .map((line) => line.split("\t"));
  assert.deepEqual((await gridText(page, panel)).sort(), engines);
  assert.deepEqual(engines, [["InnoDB", "2"], ["MyISAM", "1"]]);

  // A plan is shown as its JSON, indented.
  r = await runReport(page, panel, "explain_query_json", async () => {
    await page.selectOption("#report-database", a);
    await page.fill("#report-sql", "SELECT * FROM customers WHERE name LIKE 'A%'");
  });
  assert.equal(r.error, "");
  const plan = JSON.parse(await page.textContent("#report-text"));
  assert.equal(plan.query_block.nested_loop[0].table.table_name, "customers");
  assert.equal(plan.query_block.nested_loop[0].table.access_type, "ALL");
  await screenshot(page, "reports-plan");

  // The update statements of a table, run by the client on a copy.
  r = await runReport(page, panel, "generate_update_statements", async () => {
    await page.selectOption("#report-database", a);
    await page.fill("#report-table", "customers");
    await page.fill("#report-pkColumn", "id");
  });
  assert.equal(r.error, "");
  const statements = (await gridText(page, panel)).map((row) => row[0]);
  assert.deepEqual(statements, [
    "UPDATE `customers` SET `name` = 'Ayşe', `joined` = '2024-01-02' WHERE `id` = 1;",
    "UPDATE `customers` SET `name` = NULL, `joined` = NULL WHERE `id` = 2;",
    "UPDATE `customers` SET `name` = 'Can', `joined` = '2024-03-04' WHERE `id` = 3;",
  ]);
  mariadb(`CREATE TABLE ${b}.scrambled AS SELECT * FROM ${a}.customers`);
  mariadb(`UPDATE ${b}.scrambled SET name = 'x', joined = '2000-01-01'`);
  mariadb(`USE ${b}; ${statements.join(" ").replaceAll("`customers`", "`scrambled`")}`);
  assert.equal(
    mariadb(`SELECT GROUP_CONCAT(CONCAT_WS(',', id, name, joined) ORDER BY id SEPARATOR ';') FROM ${b}.scrambled`),
    mariadb(`SELECT GROUP_CONCAT(CONCAT_WS(',', id, name, joined) ORDER BY id SEPARATOR ';') FROM ${a}.customers`),
  );
  r = await runReport(page, panel, "generate_update_statements", () => page.fill("#report-pkColumn", "nope"));
  assert.equal(r.error, '"nope" kolonu tabloda yok');
  await screenshot(page, "reports-updates");

  // A table that does not exist: the server's error as the core words it.
  r = await runReport(page, panel, "get_table_preview", () => page.fill("#report-table", "nope"));
  assert.match(r.error, /^Sorgu çalıştırılamadı: 1146 \(42S02\): Table '.*\.nope' doesn't exist$/);
  await screenshot(page, "reports-preview");
  await disconnect(page);
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await onMariadb(page, studio.homeDir);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: reports run from their list on MariaDB, shown in the grid and exported");
} catch (e) {
  await screenshot(studio.page, "failure-studio-reports").catch(() => undefined);
  throw e;
} finally {
  try {
    mariadb(`DROP DATABASE IF EXISTS ${a}`);
    mariadb(`DROP DATABASE IF EXISTS ${b}`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
