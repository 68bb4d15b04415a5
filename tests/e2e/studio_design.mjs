// Browser test of the schema designer and of "Karşılaştır ve taşı" against
// the real MariaDB and PostgreSQL servers. MariaDB: a new design of two
// tables edited in the forms, a fault found as it is typed (a key on a
// column that is not there) and linked to its table, a relation previewed
// and added, the DDL shown, the preflight, the apply and the tables read back
// with the mariadb client; a second apply that drops and creates again asks
// for the typed name first; the design saved as a file; the live tables
// compared with the design: no difference. PostgreSQL: a table read from the
// database, a column added and one dropped in the design, the plan's steps
// listed, its destructive step refused until the name is typed, applied and
// read back with psql, compared again with no difference; two design files
// compared offline. In the designer itself, on both: the columns read in the
// table's own order, the relation's DDL in another dialect, the preflight
// naming the designed tables the database has, and an edited design brought
// to the database through its plan shown first (a drop only with its typed
// name), compared again with no difference.
//   node studio_design.mjs <path to dravolin>
import { readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activeSession,
  connectServer,
  disconnect,
  mariadbClient,
  mariadbServer,
  needServers,
  openTool,
  postgresServer,
  programArgs,
  psqlClient,
  runSuffix,
  screenshot,
  startStudioPage,
  unexpectedProblems,
  callAnswered,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);

const mariadb = (sql) => mariadbClient(my, sql);
const psql = (sql) => psqlClient(pg, sql);
const customers = `e2e_d_musteri_${runSuffix}`;
const orders = `e2e_d_siparis_${runSuffix}`;
const pgTable = `e2e_m_kisi_${runSuffix}`;

const textIn = (page, selector) => page.evaluate((s) => document.querySelector(s)?.textContent ?? "", selector);

async function waitText(page, selector, pattern) {
  await waitUntil(page, `${pattern} in ${selector}`, ([s, p]) => new RegExp(p).test(document.querySelector(s)?.textContent ?? ""), [selector, pattern.source]);
  return textIn(page, selector);
}

// The findings hold no error (warnings such as a table without relations may stay).
async function noErrors(page, panel, gone = "") {
  await waitUntil(
    page,
    `the findings without an error${gone ? ` nor ${gone}` : ""}`,
    ([p, g]) => {
      const list = document.querySelector(`${p} #designer-diagnostics`);
      return list && !list.querySelector(".diagnostic.error") && (g === "" || !list.textContent.includes(g));
    },
    [panel, gone],
  );
}

async function addColumn(page, panel, name, type) {
  await page.click(`${panel} #designer-add-column`);
  const row = page.locator(`${panel} .designer-columns tbody tr`).last();
  await row.locator(".column-name").fill(name);
  await row.locator(".column-name").press("Tab");
  await row.locator(".column-type").fill(type);
}

async function preflightAndApply(page, panel) {
  await page.click(`${panel} #designer-preflight`);
  await page.locator(`${panel} #designer-preflight-report`).waitFor();
  await page.click(`${panel} #designer-apply`);
  return waitText(page, `${panel} .report-summary`, /^(Uygulandı|Başarısız)/);
}

async function designOnMariadb(page, dir) {
  const panel = await openTool(page, "designer");
  await page.click(`${panel} #designer-new`);
  await page.click(`${panel} #designer-add-table`);
  await page.fill(`${panel} #designer-table-name`, customers);
  await addColumn(page, panel, "ad", "varchar(40)");
  await page.click(`${panel} #designer-add-table`);
  await page.fill(`${panel} #designer-table-name`, orders);
  await addColumn(page, panel, "musteri_id", "int");
  await addColumn(page, panel, "tutar", "decimal(10,2)");

  // An index on a column the table does not have is found and points at its table.
  await page.click(`${panel} #designer-add-index`);
  await page.fill(`${panel} .designer-index .index-columns`, "yok_boyle");
  await page.press(`${panel} .designer-index .index-columns`, "Tab");
  const found = await waitText(page, `${panel} #designer-diagnostics`, /yok_boyle/);
  assert.match(found, new RegExp(orders));
  await screenshot(page, "designer-diagnostic");
  await page.click(`${panel} .designer-table[data-table="${customers}"]`);
  await page.click(`${panel} #designer-diagnostics .diagnostic-link`);
  assert.equal(await page.inputValue(`${panel} #designer-table-name`), orders, "the finding opens its table");
  await page.click(`${panel} .designer-index button`);
  await noErrors(page, panel, "yok_boyle");

  // The relation: previewed, then kept.
  await page.selectOption(`${panel} #relation-child`, orders);
  await page.fill(`${panel} #relation-child-columns`, "musteri_id");
  await page.selectOption(`${panel} #relation-parent`, customers);
  await page.fill(`${panel} #relation-parent-columns`, "id");
  await page.click(`${panel} #relation-preview`);
  assert.match(await waitText(page, `${panel} #relation-result pre`, /FOREIGN KEY/), new RegExp(`REFERENCES \`${customers}\``));
  await page.selectOption(`${panel} #relation-dialect`, "postgres");
  await page.click(`${panel} #relation-ddl`);
  assert.match(await waitText(page, `${panel} #relation-ddl-text`, /FOREIGN KEY/), new RegExp(`FOREIGN KEY \\("musteri_id"\\) REFERENCES "${customers}" \\("id"\\)`));
  await page.click(`${panel} #relation-keep`);
  await page.click(`${panel} .designer-table[data-table="${orders}"]`);
  await page.locator(`${panel} .designer-key`).first().waitFor();
  await noErrors(page, panel);
  // The editor lives in a shadow root.
  await waitUntil(
    page,
    "CREATE TABLE in the DDL pane",
    (p) => (document.querySelector(`${p} #designer-ddl`)?.shadowRoot?.querySelector(".cm-content")?.textContent ?? "").includes("CREATE TABLE"),
    panel,
  );
  await screenshot(page, "designer-mariadb");
  // An edit made while the DDL pane is off screen shows in it once it is back.
  await page.setViewportSize({ width: 1366, height: 400 });
  await page.locator(`${panel} #designer-table-name`).scrollIntoViewIfNeeded();
  assert.ok(await page.evaluate((p) => document.querySelector(`${p} .ddl-box`).getBoundingClientRect().top > innerHeight, panel), "the DDL pane is off screen");
  await page.fill(`${panel} .table-form .fields input >> nth=1`, "sipariş tablosu");
  await page.locator(`${panel} .ddl-box`).scrollIntoViewIfNeeded();
  await waitUntil(
    page,
    "the edit made off screen in the DDL pane",
    (p) => (document.querySelector(`${p} #designer-ddl`)?.shadowRoot?.querySelector(".cm-content")?.textContent ?? "").includes("sipariş tablosu"),
    panel,
  );
  await page.setViewportSize({ width: 1366, height: 768 });

  // Applied, then read back by the mariadb client.
  assert.match(await preflightAndApply(page, panel), /^Uygulandı/);
  assert.equal(await textIn(page, `${panel} #designer-existing`), "Tasarımdaki tabloların hiçbiri veritabanında yok.");
  assert.equal(mariadb(`SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '${orders}'`), "id,musteri_id,tutar");
  assert.equal(mariadb(`SELECT REFERENCED_TABLE_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '${orders}' AND REFERENCED_TABLE_NAME IS NOT NULL`), customers);
  mariadb(`INSERT INTO ${customers} (ad) VALUES ('Ayşe')`);

  // Dropping and creating again asks for the typed name (of both tables,
  // which no one name can be, so it stays refused).
  await page.check(`${panel} #designer-drop-existing`);
  await page.click(`${panel} #designer-preflight`);
  await page.locator(`${panel} #designer-confirm`).waitFor();
  assert.ok(await page.isDisabled(`${panel} #designer-apply`), "not before the name is typed");
  // the name's own preflight answered (its verdict looks the same as before it)
  await callAnswered(page, "preflight_ddl_plan", async () => {
    await page.fill(`${panel} #designer-confirm`, "yanlis");
    await page.press(`${panel} #designer-confirm`, "Tab");
  });
  assert.ok(await page.isDisabled(`${panel} #designer-apply`), "not with another name");
  assert.match(await textIn(page, `${panel} #designer-preflight-report`), /PF003/);
  assert.equal(await textIn(page, `${panel} #designer-existing`), `Veritabanında zaten olan tablolar: ${customers}, ${orders}`);
  assert.equal(mariadb(`SELECT COUNT(*) FROM ${customers}`), "1");
  await page.uncheck(`${panel} #designer-drop-existing`);

  // Saved as a file the core reads back as a schema.
  const file = join(dir, "tasarim.json");
  await page.fill(`${panel} #designer-path`, file);
  await page.click(`${panel} #designer-save`);
  await waitText(page, `${panel} #designer-status`, /^Kaydedildi/);
  assert.deepEqual(JSON.parse(readFileSync(file, "utf8")).tables.map((t) => t.name), [customers, orders]);

  // Read back from the database, the design compares equal with it.
  await page.fill(`${panel} #designer-only`, `${customers}, ${orders}`);
  await page.click(`${panel} #designer-read`);
  assert.match(await waitText(page, `${panel} #designer-status`, /okundu/), /^2 tablo okundu/);
  const migration = await openTool(page, "migration");
  await page.selectOption(`${migration} #migration-source`, "designer");
  await page.click(`${migration} #migration-live`);
  await page.locator(`${migration} #migration-same`).waitFor();
  assert.equal(await textIn(page, `${migration} #migration-error`), "");

  // A column added in the designer reaches the table through the plan.
  await page.click(`${activeSession} .tab:has-text("Şema tasarımcısı") .tab-title`);
  assert.deepEqual(await columnNames(page, panel), ["id", "ad"]);
  await addColumn(page, panel, "telefon", "varchar(20)");
  await noErrors(page, panel);
  const steps = await planned(page, panel);
  assert.deepEqual(steps.map((x) => x.kind), ["add_column"]);
  assert.equal(steps[0].sql, `ALTER TABLE \`${customers}\` ADD COLUMN \`telefon\` VARCHAR(20) NULL;`);
  assert.equal(mariadb(`SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '${customers}' AND COLUMN_NAME = 'telefon'`), "0");
  assert.match(await applyPlan(page, panel, true), /^Uygulandı/);
  assert.equal(mariadb(`SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '${customers}'`), "id,ad,telefon");
  assert.equal(mariadb(`SELECT ad FROM ${customers}`), "Ayşe");
  // Compared again as it stands, unread: the new column took the table's
  // character set, which is what the design asked for.
  assert.deepEqual(await planned(page, panel), []);
  // Read again, the table is the design.
  await page.click(`${panel} #designer-read`);
  await page.locator(`${panel} .column-name[data-column="telefon"]`).waitFor();
  assert.deepEqual(await columnNames(page, panel), ["id", "ad", "telefon"]);
  await page.check(`${panel} #designer-mode-create`);
}

const columnNames = (page, panel) => page.$$eval(`${panel} .column-name`, (l) => l.map((i) => i.value));

// "Farkı göster" in the designer: the plan's steps as listed, none when the same.
async function planned(page, panel) {
  await page.check(`${panel} #designer-mode-diff`);
  await page.click(`${panel} #designer-diff`);
  await page.locator(`${panel} #designer-diff-plan :is(.plan-steps, .plan-same)`).waitFor();
  return page.$$eval(`${panel} #designer-diff-plan .plan-steps .step`, (l) =>
    l.map((e) => ({ kind: e.dataset.kind, destructive: e.classList.contains("destructive"), sql: e.querySelector("pre").textContent })),
  );
}

// The report of an earlier apply stays until this one replaces it, so the
// wait is for the outcome expected; the summary says what it was.
async function applyPlan(page, panel, success) {
  await page.click(`${panel} #designer-diff-apply`);
  await page.locator(`${panel} .apply-report[data-success="${success}"]`).waitFor();
  return textIn(page, `${panel} .report-summary`);
}

async function migrateOnPostgres(page, dir) {
  psql(`CREATE TABLE ${pgTable} (id INT PRIMARY KEY, ad VARCHAR(40), eski VARCHAR(10))`);
  psql(`INSERT INTO ${pgTable} VALUES (1, 'Çağrı', 'x')`);
  const panel = await openTool(page, "designer");
  await page.fill(`${panel} #designer-only`, pgTable);
  await page.click(`${panel} #designer-read`);
  assert.match(await waitText(page, `${panel} #designer-status`, /okundu/), /^1 tablo okundu/);
  assert.deepEqual(await columnNames(page, panel), ["id", "ad", "eski"]);
  const before = join(dir, "once.json");
  await page.fill(`${panel} #designer-path`, before);
  await page.click(`${panel} #designer-save`);
  await waitText(page, `${panel} #designer-status`, /^Kaydedildi/);

  await addColumn(page, panel, "eposta", "varchar(80)");
  const old = page.locator(`${panel} .designer-columns tbody tr`, { has: page.locator('.column-name[data-column="eski"]') });
  await old.locator("button").click();
  await noErrors(page, panel);

  const migration = await openTool(page, "migration");
  await page.selectOption(`${migration} #migration-source`, "designer");
  await page.click(`${migration} #migration-live`);
  await page.locator(`${migration} #migration-steps`).waitFor();
  const kinds = await page.$$eval(`${migration} #migration-steps .step`, (s) => s.map((e) => e.dataset.kind));
  assert.deepEqual([...kinds].sort(), ["add_column", "drop_column"]);
  assert.match(await textIn(page, `${migration} #migration-steps`), /ADD COLUMN "eposta"/);
  await screenshot(page, "migration-postgres");

  // The drop is refused until its table's name is typed.
  await page.click(`${migration} #migration-apply`);
  assert.match(await waitText(page, `${migration} .report-summary`, /^(Uygulandı|Başarısız)/), /^Başarısız/);
  assert.equal(psql(`SELECT COUNT(*) FROM information_schema.columns WHERE table_name = '${pgTable}' AND column_name = 'eski'`), "1");
  assert.match(await textIn(page, `${migration} .report-error`), new RegExp(`^0\\. ifade .*PF003: .*public\\.${pgTable}\\.eski`));
  await page.fill(`${migration} #migration-confirm`, `public.${pgTable}.eski`);
  await page.click(`${migration} #migration-apply`);
  await waitText(page, `${migration} .report-summary`, /^Uygulandı/);
  assert.equal(
    psql(`SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM information_schema.columns WHERE table_name = '${pgTable}'`),
    "id,ad,eposta",
  );
  assert.equal(psql(`SELECT ad FROM ${pgTable}`), "Çağrı");
  await page.click(`${migration} #migration-live`);
  await page.locator(`${migration} #migration-same`).waitFor();

  // Two files: the one saved before against the design as it is now.
  await page.click(`${activeSession} .tab:has-text("Şema tasarımcısı") .tab-title`);
  const after = join(dir, "sonra.json");
  await page.fill(`${panel} #designer-path`, after);
  await page.click(`${panel} #designer-save`);
  await waitText(page, `${panel} #designer-status`, /^Kaydedildi: .*sonra/);
  await page.click(`${activeSession} .tab:has-text("Karşılaştır ve taşı") .tab-title`);
  await page.selectOption(`${migration} #migration-source`, "file");
  await page.fill(`${migration} #migration-desired`, after);
  await page.fill(`${migration} #migration-current`, before);
  await page.click(`${migration} #migration-offline`);
  await waitUntil(page, "the offline migration's two steps", (p) => document.querySelectorAll(`${p} #migration-steps .step`).length === 2, migration);

  // In the designer: a column swapped for another, the drop held until its name is typed.
  await page.click(`${activeSession} .tab:has-text("Şema tasarımcısı") .tab-title`);
  await addColumn(page, panel, "telefon", "varchar(20)");
  await page.locator(`${panel} .designer-columns tbody tr`, { has: page.locator('.column-name[data-column="eposta"]') }).locator("button").click();
  await noErrors(page, panel);
  const steps = await planned(page, panel);
  assert.deepEqual(steps.map((x) => [x.kind, x.destructive]).sort(), [["add_column", false], ["drop_column", true]]);
  assert.match(await applyPlan(page, panel, false), /^Başarısız/);
  assert.match(await textIn(page, `${panel} .report-error`), /PF003/);
  assert.equal(psql(`SELECT COUNT(*) FROM information_schema.columns WHERE table_name = '${pgTable}' AND column_name = 'eposta'`), "1");
  await page.fill(`${panel} #designer-diff-plan .plan-confirm`, `public.${pgTable}.eposta`);
  assert.match(await applyPlan(page, panel, true), /^Uygulandı/);
  assert.equal(
    psql(`SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM information_schema.columns WHERE table_name = '${pgTable}'`),
    "id,ad,telefon",
  );
  assert.equal(psql(`SELECT ad FROM ${pgTable}`), "Çağrı");
  assert.deepEqual(await planned(page, panel), []);
  await screenshot(page, "designer-plan-postgres");

  // The preflight names the designed table the database has.
  await page.check(`${panel} #designer-mode-create`);
  await page.click(`${panel} #designer-preflight`);
  assert.equal(await waitText(page, `${panel} #designer-existing`, /tablo/), `Veritabanında zaten olan tablolar: ${pgTable}`);
}

const studio = await startStudioPage(binary, { answers: true });
try {
  const { page, homeDir } = studio;
  await page.setViewportSize({ width: 1366, height: 768 });
  await connectServer(page, "e2e tasarım MariaDB", "mysql", my);
  await designOnMariadb(page, homeDir);
  await disconnect(page);
  await connectServer(page, "e2e tasarım PostgreSQL", "postgres", pg);
  await migrateOnPostgres(page, homeDir);
  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: schema designer and migrations against MariaDB and PostgreSQL");
} catch (e) {
  await screenshot(studio.page, "failure-studio-design").catch(() => undefined);
  console.error("findings:", await studio.page.textContent("#designer-diagnostics").catch(() => ""));
  throw e;
} finally {
  try {
    mariadb(`DROP TABLE IF EXISTS ${orders}`);
    mariadb(`DROP TABLE IF EXISTS ${customers}`);
    psql(`DROP TABLE IF EXISTS ${pgTable}`);
  } catch {
    // The servers may be what failed.
  }
  await studio.stop();
}
