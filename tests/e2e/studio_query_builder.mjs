// Browser test of "Sorgu oluşturucu" on the real MariaDB and PostgreSQL
// servers: two tables of the catalogue joined by a LEFT JOIN line, a column
// with two OR-ed filters, a summed column with an alias and a descending
// sort, a row limit; the SELECT the core writes shown live (a refusal too),
// opened in a query tab and run there, its rows compared. Then the same
// model as a view, its statement run from a query tab and the view read
// back by the engine's own client; last as a routine with a parameter,
// created from a query tab and called by the client. Back to a SELECT, its
// {{name}} placeholders are written into the query tab as literals of the
// kinds chosen (a quote doubled, a bad number refused), and a catalog query
// of the dialect is opened and run.
//   node studio_query_builder.mjs <path to dravolin>
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  connectServer,
  disconnect,
  gridHead,
  gridText,
  mariadbClient,
  mariadbServer,
  needServers,
  openTool,
  postgresServer,
  programArgs,
  psqlClient,
  queryDone,
  runSuffix,
  screenshot,
  startStudioPage,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);

const customers = `e2e_qbc_${runSuffix}`;
const orders = `e2e_qbo_${runSuffix}`;
const view = `e2e_qbv_${runSuffix}`;
const routine = `e2e_qbp_${runSuffix}`;
const tool = `${activePanel}[data-kind="tool"]`;

const fixture = (engine) => [
  `CREATE TABLE ${customers} (id INT PRIMARY KEY, ad VARCHAR(40))${engine === "mysql" ? " DEFAULT CHARSET=utf8mb4" : ""}`,
  `CREATE TABLE ${orders} (id INT PRIMARY KEY, musteri_id INT, tutar DECIMAL(10,2))`,
  `INSERT INTO ${customers} VALUES (1, 'Ayşe'), (2, 'Can'), (3, 'O''Brien')`,
  `INSERT INTO ${orders} VALUES (1, 1, 10.50), (2, 1, 5.25), (3, 2, 7.00), (4, 2, 100.00)`,
];

// The generated text as the read-only editor shows it.
async function generatedSql(page) {
  return page.$$eval(`${tool} #qb-sql .cm-line`, (lines) => lines.map((l) => l.textContent).join("\n"));
}

// Until the editor shows SQL (or SQL beginning with START) and the error line
// ERROR (any left out: any).
async function waitGenerated(page, { sql, start, error }) {
  const seen = waitUntil(page, "the generated SQL and error line",
    ([p, want]) => {
      const lines = document.querySelector(`${p} #qb-sql`)?.shadowRoot?.querySelectorAll(".cm-line") ?? [];
      const text = [...lines].map((l) => l.textContent).join("\n");
      const shown = document.querySelector(`${p} #qb-error`)?.textContent ?? "";
      return (
        (want.sql === undefined || text === want.sql) &&
        (want.start === undefined || text.startsWith(want.start)) &&
        (want.error === undefined || shown === want.error)
      );
    },
    [tool, { sql, start, error }],
    { timeout: 10000 },
  );
  try {
    await seen;
  } catch (e) {
    // What was shown instead, as a difference.
    if (sql !== undefined) assert.equal(await generatedSql(page), sql);
    if (start !== undefined) assert.equal((await generatedSql(page)).slice(0, start.length), start);
    if (error !== undefined) assert.equal(await page.textContent(`${tool} #qb-error`), error);
    throw e;
  }
}

function column(table, name) {
  return `${tool} tr.qb-column[data-table="${table}"][data-column="${name}"]`;
}

async function build(page, engine, database) {
  await openTool(page, "qb");
  await waitUntil(page, "the query builder's database", (p) => document.querySelector(`${p} #qb-database`)?.value, tool);
  await page.selectOption(`${tool} #qb-database`, database);
  for (const [table, alias] of [
    [customers, "c"],
    [orders, "o"],
  ]) {
    await page.locator(`${tool} #qb-table-pick option[value="${table}"]`).waitFor({ state: "attached" });
    await page.selectOption(`${tool} #qb-table-pick`, table);
    await page.click(`${tool} #qb-table-add`);
    const card = `${tool} fieldset.qb-table[data-name="${table}"]`;
    await page.locator(`${card} .qb-column-pick`).first().waitFor();
    await page.fill(`${card} .qb-table-alias`, alias);
  }
  // Nothing ticked yet: the core's own refusal, and nothing to open.
  await waitGenerated(page, { error: "En az bir çıktı kolonu seçmelisin." });
  assert.equal(await page.isDisabled(`${tool} #qb-open`), true);

  await page.check(`${tool} fieldset.qb-table[data-name="${customers}"] .qb-column-pick[data-column="ad"]`);
  await page.check(`${tool} fieldset.qb-table[data-name="${orders}"] .qb-column-pick[data-column="tutar"]`);
  await page.selectOption(`${tool} #qb-join-left-table`, "t1");
  await page.selectOption(`${tool} #qb-join-left-column`, "id");
  await page.selectOption(`${tool} #qb-join-type`, "left");
  await page.selectOption(`${tool} #qb-join-right-table`, "t2");
  await page.selectOption(`${tool} #qb-join-right-column`, "musteri_id");
  await page.click(`${tool} #qb-join-add`);
  await page.locator(`${tool} tr.qb-join`).waitFor();

  const ad = column("t1", "ad");
  await page.fill(`${ad} .qb-filter`, "= 'Ayşe'");
  await page.click(`${ad} .qb-or-add`);
  await page.fill(`${ad} .qb-or-filter`, "= 'Can'");
  const tutar = column("t2", "tutar");
  await page.fill(`${tutar} .qb-alias`, "toplam");
  await page.selectOption(`${tutar} .qb-aggregate`, "sum");
  await page.selectOption(`${tutar} .qb-sort`, "desc");
  await page.fill(`${tool} #qb-limit`, "10");

  const q = engine === "mysql" ? (n) => `\`${n}\`` : (n) => `"${n}"`;
  const sum = engine === "mysql" ? `SUM(${q("o")}.${q("tutar")})` : `SUM(${q("o")}.${q("tutar")})::numeric`;
  const expected = [
    "SELECT",
    `    ${q("c")}.${q("ad")},`,
    `    ${sum} AS ${q("toplam")}`,
    `FROM ${q(customers)} AS ${q("c")}`,
    `    LEFT JOIN ${q(orders)} AS ${q("o")} ON ${q("c")}.${q("id")} = ${q("o")}.${q("musteri_id")}`,
    `WHERE (${q("c")}.${q("ad")} = 'Ayşe' OR ${q("c")}.${q("ad")} = 'Can')`,
    `GROUP BY ${q("c")}.${q("ad")}`,
    `ORDER BY ${sum} DESC`,
    "LIMIT 10",
  ].join("\n");
  await waitGenerated(page, { sql: expected, error: "" });

  if (engine === "mysql") {
    // A FULL JOIN line is refused for MariaDB as it is drawn, and the text goes.
    await page.selectOption(`${tool} tr.qb-join .qb-join-row-type`, "full");
    await waitGenerated(page, { sql: "", error: "MySQL/MariaDB FULL JOIN desteklemez. LEFT veya RIGHT seç." });
    assert.equal(await page.isDisabled(`${tool} #qb-open`), true);
    await page.selectOption(`${tool} tr.qb-join .qb-join-row-type`, "left");
    await waitGenerated(page, { sql: expected, error: "" });
  }
  await screenshot(page, `query-builder-${engine}`);
  return expected;
}

async function runInQueryTab(page, expected, button) {
  const before = await page.locator(`${activeSession} .tab[data-kind="query"]`).count();
  await page.click(`${tool} #qb-open`);
  await waitUntil(page, "the built query's new tab",
    ([s, n]) => document.querySelectorAll(`${s} .tab[data-kind="query"]`).length > n,
    [activeSession, before],
  );
  const panel = `${activePanel}[data-kind="query"]`;
  await page.locator(`${panel} .cm-content`).waitFor();
  const text = await page.$$eval(`${panel} .cm-line`, (lines) => lines.map((l) => l.textContent).join("\n"));
  assert.equal(text, expected);
  await page.click(`${panel} ${button}`);
  const done = await queryDone(page, panel);
  assert.equal(done.error, "");
  return panel;
}

async function backToBuilder(page) {
  await page.click(`${activeSession} .tab[data-kind="tool"] .tab-title:has-text("Sorgu oluşturucu")`);
  await page.locator(`${tool} .qb-tool`).waitFor();
}

async function asView(page, engine, select) {
  await backToBuilder(page);
  await page.selectOption(`${tool} #qb-kind`, "view");
  await page.fill(`${tool} #qb-object-name`, view);
  const q = engine === "mysql" ? `\`${view}\`` : `"${view}"`;
  const expected = `CREATE OR REPLACE VIEW ${q} AS\n${select};`;
  await waitGenerated(page, { sql: expected, error: "" });
  await runInQueryTab(page, expected, ".run-script");
}

// The model as a routine with a parameter bound in the summed column's
// filter. MariaDB's body holds semicolons, so its one CREATE is selected and
// run as one statement; PostgreSQL's dollar-quoted one runs as a script
// after its DROP FUNCTION.
async function asRoutine(page, engine) {
  await backToBuilder(page);
  await page.selectOption(`${tool} #qb-kind`, "procedure");
  await page.fill(`${tool} #qb-object-name`, routine);
  const tutar = column("t2", "tutar");
  await page.fill(`${tutar} .qb-filter`, "> {{enaz}}");
  await page.click(`${tool} #qb-param-add`);
  await page.fill(`${tool} .qb-param .qb-param-name`, "enaz");
  await page.fill(`${tool} .qb-param .qb-param-type`, engine === "mysql" ? "DECIMAL(10,2)" : "numeric");
  if (engine === "mysql") {
    await page.uncheck(`${tool} #qb-or-replace`);
  } else {
    // The function declares its result columns with the types given here.
    await waitGenerated(page, { error: "PostgreSQL function için 'ad' kolonunun data_type değeri gerekli." });
    await page.fill(`${column("t1", "ad")} .qb-data-type`, "varchar(40)");
    await page.fill(`${tutar} .qb-data-type`, "numeric");
    await page.fill(`${tool} .qb-param .qb-param-default`, "0");
  }
  // The statement as it stands once the last change has been applied: read
  // earlier, it may still say OR REPLACE or lack the parameter.
  await waitGenerated(page, {
    start: engine === "mysql" ? `DELIMITER //\nCREATE PROCEDURE \`${routine}\`(IN p_enaz DECIMAL(10,2))` : `DROP FUNCTION IF EXISTS "${routine}"(numeric);`,
    error: "",
  });
  await screenshot(page, `query-builder-routine-${engine}`);
  await page.click(`${tool} #qb-open`);
  const panel = `${activePanel}[data-kind="query"]`;
  await page.locator(`${panel} .cm-content`, { hasText: "p_enaz" }).waitFor();
  if (engine === "mysql") {
    await page.click(`${panel} .cm-content`);
    await page.keyboard.press("Control+A");
    await page.click(`${panel} .run-query`);
  } else {
    await page.click(`${panel} .run-script`);
  }
  assert.equal((await queryDone(page, panel)).error, "");
}

// The routine's filter keeps its placeholder in a SELECT; a second one in
// the name's filter. Each is bound as the person picks its kind.
async function withPlaceholders(page, engine) {
  await backToBuilder(page);
  await page.selectOption(`${tool} #qb-kind`, "select");
  await page.fill(`${column("t1", "ad")} .qb-filter`, "= {{kim}}");
  await page.locator(`${tool} .qb-bind[data-name="kim"]`).waitFor();
  await page.locator(`${tool} .qb-bind[data-name="enaz"]`).waitFor();
  const bind = async (name, kind, value) => {
    const row = `${tool} .qb-bind[data-name="${name}"]`;
    await page.selectOption(`${row} .qb-bind-kind`, kind);
    if (value !== undefined) await page.fill(`${row} .qb-bind-value`, value);
  };
  await bind("kim", "text", "O'Brien");
  await bind("enaz", "number", "20 TL");
  const tabs = `${activeSession} .tab[data-kind="query"]`;
  const before = await page.locator(tabs).count();
  await page.click(`${tool} #qb-open`);
  await page.locator(`${tool} #qb-note:not(:empty)`).waitFor();
  assert.equal(await page.textContent(`${tool} #qb-note`), "'enaz' için geçerli bir sayı gir.");
  assert.equal(await page.locator(tabs).count(), before);

  await bind("enaz", "number", "20");
  const q = engine === "mysql" ? (n) => `\`${n}\`` : (n) => `"${n}"`;
  await page.click(`${tool} #qb-open`);
  const panel = `${activePanel}[data-kind="query"]`;
  await page.locator(`${panel} .cm-content`, { hasText: "O''Brien" }).waitFor();
  const text = await page.$$eval(`${panel} .cm-line`, (lines) => lines.map((l) => l.textContent).join("\n"));
  assert.match(text, new RegExp(`WHERE \\(${q("c")}\\.${q("ad")} = 'O''Brien' OR ${q("c")}\\.${q("ad")} = 'Can'\\)`));
  assert.doesNotMatch(text, /\{\{/);
  assert.match(text, / > 20\b/);
  await page.click(`${panel} .run-query`);
  assert.equal((await queryDone(page, panel)).error, "");
  assert.deepEqual(await gridText(page, panel), [["Can", "107.00"]]);

  // The dialect's catalog of columns, run in the tab it opens in.
  await backToBuilder(page);
  await page.selectOption(`${tool} #qb-catalog-kind`, "columns");
  await page.click(`${tool} #qb-catalog-open`);
  await page.locator(`${panel} .cm-content`, { hasText: engine === "mysql" ? "information_schema.COLUMNS" : "pg_attribute" }).waitFor();
  await page.click(`${panel} .cm-content`);
  await page.keyboard.press("Control+A");
  await page.click(`${panel} .run-query`);
  const done = await queryDone(page, panel);
  assert.equal(done.error, "");
  assert.match(done.status, /^\d+ satır/);
  assert.deepEqual(await gridHead(page, panel), ["table_schema", "table_name", "column_name", "data_type", "is_nullable", "is_pk"]);
  // The tab's database is the one read, each table's columns in their order.
  const ours = (await gridText(page, panel)).filter((r) => r[1] === customers || r[1] === orders).map((r) => [r[1], r[2], r[5]]);
  assert.deepEqual(ours, [
    [customers, "id", "1"],
    [customers, "ad", "0"],
    [orders, "id", "1"],
    [orders, "musteri_id", "0"],
    [orders, "tutar", "0"],
  ]);
  await screenshot(page, `query-builder-catalog-${engine}`);
}

async function onServer(page, engine, server, client, label) {
  for (const sql of fixture(engine)) client(sql);
  await connectServer(page, label, engine, server);
  const select = await build(page, engine, server.database);
  const panel = await runInQueryTab(page, select, ".run-query");
  assert.deepEqual(await gridHead(page, panel), ["ad", "toplam"]);
  assert.deepEqual(await gridText(page, panel), [
    ["Can", "107.00"],
    ["Ayşe", "15.75"],
  ]);
  await asView(page, engine, select);
  const sep = engine === "mysql" ? "\t" : "|";
  assert.equal(client(`SELECT ad, toplam FROM ${view}`), [`Can${sep}107.00`, `Ayşe${sep}15.75`].join("\n"));
  await asRoutine(page, engine);
  if (engine === "mysql") {
    assert.equal(client(`CALL ${routine}(20)`), `Can${sep}107.00`);
    assert.equal(client(`CALL ${routine}(0)`), [`Can${sep}107.00`, `Ayşe${sep}15.75`].join("\n"));
  } else {
    assert.equal(client(`SELECT * FROM ${routine}(20)`), `Can${sep}107.00`);
    assert.equal(client(`SELECT * FROM ${routine}()`), [`Can${sep}107.00`, `Ayşe${sep}15.75`].join("\n"));
  }
  await withPlaceholders(page, engine);
  await disconnect(page);
}

const mariadb = (sql) => mariadbClient(my, sql);
const psql = (sql) => psqlClient(pg, sql);

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize({ width: 1366, height: 768 });
  await onServer(page, "mysql", my, mariadb, "e2e sorgu oluşturucu MariaDB");
  await onServer(page, "postgres", pg, psql, "e2e sorgu oluşturucu PostgreSQL");
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: query builder joins, generates and runs on MariaDB and PostgreSQL");
} catch (e) {
  await screenshot(studio.page, "failure-studio-query-builder").catch(() => undefined);
  throw e;
} finally {
  for (const client of [mariadb, psql]) {
    try {
      client(`DROP VIEW IF EXISTS ${view}`);
      client(client === mariadb ? `DROP PROCEDURE IF EXISTS ${routine}` : `DROP FUNCTION IF EXISTS ${routine}`);
      client(`DROP TABLE IF EXISTS ${orders}`);
      client(`DROP TABLE IF EXISTS ${customers}`);
    } catch {
      // The servers may be what failed.
    }
  }
  await studio.stop();
}
