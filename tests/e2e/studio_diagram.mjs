// Browser test of "ER diyagramı" on the real MariaDB and PostgreSQL servers:
// a MariaDB database of two tables and a key over two columns loaded as
// boxes and a line, a box dragged, the layout saved and found again on a
// second load, the DDL script and the schema model shown; then the database
// migrated to PostgreSQL from the diagram: the phases run there around the
// rows' copy, the counts compared (every table passes, psql agrees) and the
// report page written to a file; before that, a run that fails leaves the
// one table it made and drops it when asked. A view's MariaDB text rewritten for
// PostgreSQL (a quoted IFNULL( left alone), opened in the target's query
// tab and run there; the model applied to an empty second MariaDB database,
// after a first try at it gone from the server. A part's error shows beside
// its button at 1366x768.
//   node studio_diagram.mjs <path to dravolin>
import { readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  connectServer,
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

const db = `e2e_diagram_${runSuffix}`;
const copyDb = `e2e_diagram_kopya_${runSuffix}`;
const view = `e2e_dg_ozet_${runSuffix}`;
const region = `e2e_dg_bolge_${runSuffix}`;
const line = `e2e_dg_satir_${runSuffix}`;
const mariadb = (sql) => mariadbClient({ ...my, database: db }, sql);
const psql = (sql) => psqlClient(pg, sql);

async function waitText(page, selector, pattern) {
  await waitUntil(page, `${selector} to match ${pattern}`,
    ([s, p]) => new RegExp(p).test(document.querySelector(s)?.textContent ?? ""),
    [selector, pattern.source],
  );
  return page.textContent(selector);
}

// The tool's own error line, or a part's beside its buttons (there only once it has one).
async function noError(page, panel, id = "diagram-error") {
  const found = page.locator(`${panel} #${id}`);
  const error = (await found.count()) > 0 ? await found.textContent() : "";
  assert.equal(error, "", error);
}

// A part's error stands beside its button, both in sight on a laptop's screen.
async function errorBeside(page, panel, id, button) {
  const error = page.locator(`${panel} #${id}`);
  await error.waitFor();
  await error.scrollIntoViewIfNeeded();
  const e = await error.boundingBox();
  const b = await page.locator(`${panel} #${button}`).boundingBox();
  const seen = (r) => r.x >= 0 && r.x + r.width <= 1366 && r.y >= 0 && r.y + r.height <= 768;
  assert.ok(seen(e) && seen(b) && Math.abs(e.y - b.y) < 40, JSON.stringify({ error: e, button: b }));
  return error.textContent();
}

async function loadDiagram(page, panel) {
  await waitUntil(page, `the diagram's database list to hold ${db}`, ([p, d]) => [...(document.querySelector(`${p} #diagram-database`)?.options ?? [])].some((o) => o.value === d), [panel, db]);
  await page.selectOption(`${panel} #diagram-database`, db);
  await page.click(`${panel} #diagram-load`);
  await page.locator(`${panel} .table-box[data-table="${line}"]`).waitFor();
  await noError(page, panel);
}

const boxPlace = (page, panel, table) =>
  page.getAttribute(`${panel} .table-box[data-table="${table}"]`, "transform");

// Rewritten for the target, shown, and run there from a query tab.
async function convertView(page, panel) {
  const source = `CREATE VIEW \`${view}\` AS SELECT \`country\`, IFNULL(\`tutar\`, 0) AS tutar, 'IFNULL(' AS metin FROM \`${line}\``;
  const converted = `CREATE VIEW "${view}" AS SELECT "country", COALESCE("tutar", 0) AS tutar, 'IFNULL(' AS metin FROM "${line}"`;
  await page.fill(`${panel} #diagram-routine-source`, source);
  await page.click(`${panel} #diagram-routine-convert`);
  const result = `${panel} #diagram-routine-result`;
  await page.locator(result).waitFor();
  await noError(page, panel, "diagram-routine-error");
  assert.equal(await page.textContent(`${result} p`), "Çeviri: tamamen otomatik");
  assert.equal(await page.textContent(`${result} pre`), converted);
  assert.deepEqual(await page.$$eval(`${result} li`, (l) => l.map((e) => e.textContent)), ["IFNULL() -> COALESCE() dönüşümü uygulandı."]);

  // The tab opens in the target session, which comes to the front.
  await page.click(`${panel} #diagram-routine-open`);
  await page.locator(`${activeSession} .connection-state`, { hasText: "PostgreSQL" }).waitFor();
  const query = `${activePanel}[data-kind="query"]`;
  await page.locator(`${query} .cm-content`, { hasText: "COALESCE" }).waitFor();
  const text = await page.$$eval(`${query} .cm-line`, (lines) => lines.map((l) => l.textContent).join("\n"));
  assert.equal(text, `${converted};`);
  await page.click(`${query} .run-script`);
  assert.equal((await queryDone(page, query)).error, "");
  assert.equal(psql(`SELECT SUM(tutar), MIN(metin) FROM ${view}`), "21.85|IFNULL(");
  await page.click(`.session-list li:has-text("e2e diyagram MariaDB") .session-pick`);
  await page.click(`${activeSession} .tab[data-kind="tool"] .tab-title:has-text("ER diyagramı")`);
  await page.locator(`${panel} .diagram-tool`).waitFor();
}

// The model's tables made in another database of the same server.
async function applyElsewhere(page, panel) {
  await waitUntil(page, `the apply database list to hold ${copyDb}`, ([p, d]) => [...(document.querySelector(`${p} #diagram-apply-database`)?.options ?? [])].some((o) => o.value === d), [panel, copyDb]);
  await page.selectOption(`${panel} #diagram-apply-database`, copyDb);
  // Gone since it was chosen: the refusal shows beside the button.
  await page.setViewportSize({ width: 1366, height: 768 });
  mariadbClient(my, `DROP DATABASE ${copyDb}`);
  await page.click(`${panel} #diagram-apply`);
  assert.match(await errorBeside(page, panel, "diagram-apply-error", "diagram-apply"), new RegExp(copyDb));
  mariadbClient(my, `CREATE DATABASE ${copyDb} CHARACTER SET utf8mb4`);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.click(`${panel} #diagram-apply`);
  const summary = await waitText(page, `${panel} .report-summary`, /^(Uygulandı|Başarısız)/);
  assert.match(summary, /^Uygulandı/, await page.textContent(`${panel} .apply-report`));
  await noError(page, panel, "diagram-apply-error");
  const copy = (sql) => mariadbClient({ ...my, database: copyDb }, sql);
  assert.equal(
    copy(`SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()`),
    [line, region].sort().join(","),
  );
  assert.equal(
    copy(`SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '${line}'`),
    "id,country,code,tutar",
  );
  assert.equal(
    copy(`SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE() AND REFERENCED_TABLE_NAME = '${region}'`),
    "1",
  );
  // The source keeps its rows; the copy has none.
  assert.equal(copy(`SELECT COUNT(*) FROM ${line}`), "0");
  assert.equal(mariadb(`SELECT COUNT(*) FROM ${line}`), "4");
  await screenshot(page, "diagram-applied");
}

await execute();

async function execute() {
  mariadbClient(my, `DROP DATABASE IF EXISTS ${db}; CREATE DATABASE ${db} CHARACTER SET utf8mb4; CREATE DATABASE ${copyDb} CHARACTER SET utf8mb4`);
  mariadb(
    `CREATE TABLE ${region} (country CHAR(2) NOT NULL, code INT NOT NULL, ad VARCHAR(40) NOT NULL DEFAULT 'yok', PRIMARY KEY (country, code), UNIQUE KEY u_ad (ad));` +
      `CREATE TABLE ${line} (id INT AUTO_INCREMENT PRIMARY KEY, country CHAR(2) NOT NULL, code INT NOT NULL, tutar DECIMAL(10,2), ` +
      `CONSTRAINT fk_bolge FOREIGN KEY (country, code) REFERENCES ${region} (country, code) ON DELETE CASCADE);` +
      `INSERT INTO ${region} VALUES ('TR', 34, 'İstanbul'), ('TR', 6, 'Ankara'), ('DE', 1, 'Berlin');` +
      `INSERT INTO ${line} (country, code, tutar) VALUES ('TR', 34, 10.50), ('TR', 34, 2.25), ('TR', 6, 7), ('DE', 1, 1.10);`,
  );
  const studio = await startStudioPage(binary);
  try {
    const { page, homeDir } = studio;
    await page.setViewportSize({ width: 1366, height: 768 });
    await connectServer(page, "e2e diyagram MariaDB", "mysql", my);
    await connectServer(page, "e2e diyagram PostgreSQL", "postgres", pg);
    await page.click(`.session-list li:has-text("e2e diyagram MariaDB") .session-pick`);
    const panel = await openTool(page, "diagram");
    await loadDiagram(page, panel);

    // Boxes with their columns, one line for the two-column key.
    assert.equal(await page.locator(`${panel} .table-box`).count(), 2);
    assert.deepEqual(
      await page.$$eval(`${panel} .table-box[data-table="${line}"] .box-column`, (t) => t.map((e) => e.textContent)),
      ["PK id", "country", "code", "tutar"],
    );
    assert.deepEqual(await page.$$eval(`${panel} .fk-line`, (l) => l.map((e) => e.dataset.fk)), ["fk_bolge"]);
    assert.equal(await boxPlace(page, panel, region), "translate(40,40)");
    assert.equal(await boxPlace(page, panel, line), "translate(360,40)");

    // Dragged by its title bar, saved, and placed there again on a new load.
    const head = page.locator(`${panel} .table-box[data-table="${region}"] .box-head`);
    const at = await head.boundingBox();
    await page.mouse.move(at.x + 20, at.y + 10);
    await page.mouse.down();
    await page.mouse.move(at.x + 120, at.y + 210, { steps: 5 });
    await page.mouse.up();
    assert.equal(await boxPlace(page, panel, region), "translate(140,240)");
    await page.click(`${panel} #diagram-save-layout`);
    await waitText(page, `${panel} #diagram-status`, /^Yerleşim kaydedildi$/);
    await loadDiagram(page, panel);
    assert.equal(await waitText(page, `${panel} #diagram-status`, /yüklendi/), "Kayıtlı yerleşim yüklendi");
    assert.equal(await boxPlace(page, panel, region), "translate(140,240)");
    await screenshot(page, "diagram-boxes");

    await page.click(`${panel} #diagram-ddl`);
    const ddl = await waitText(page, `${panel} #diagram-ddl-text`, /İlişkiler/);
    assert.match(ddl, new RegExp(`FOREIGN KEY \\(\`country\`, \`code\`\\) REFERENCES \`${region}\` \\(\`country\`, \`code\`\\) ON DELETE CASCADE`));
    await page.click(`${panel} #diagram-model`);
    const model = JSON.parse(await waitText(page, `${panel} #diagram-model-text`, /"tables"/));
    const modelLine = model.tables.find((t) => t.name === line);
    assert.deepEqual(modelLine.foreign_keys[0].columns, ["country", "code"]);
    assert.equal(modelLine.foreign_keys[0].ref_table, region);

    // A run that fails on a table already there says so, names the one
    // table it made, and drops that one alone (on a laptop's screen).
    await page.setViewportSize({ width: 1366, height: 768 });
    psql(`DROP TABLE IF EXISTS ${line}, ${region}; CREATE TABLE ${line} (id int)`);
    await waitUntil(page, "the migration's target database", (p) => document.querySelector(`${p} #diagram-target-database`)?.value, panel);
    await page.selectOption(`${panel} #diagram-target-database`, pg.database);
    await page.click(`${panel} #diagram-migrate-ddl`);
    await page.locator(`${panel} #diagram-phases`).waitFor();
    await page.click(`${panel} #diagram-migrate`);
    assert.equal(await waitText(page, `${panel} #diagram-status`, /^Taşıma başarısız$/), "Taşıma başarısız");
    assert.match(await errorBeside(page, panel, "diagram-migrate-error", "diagram-migrate"), /already exists/);
    assert.equal(await page.textContent(`${panel} #diagram-leftover-names`), `"${region}"`);
    const drop = page.locator(`${panel} #diagram-drop-leftovers`);
    await drop.scrollIntoViewIfNeeded();
    const place = await drop.boundingBox();
    assert.ok(place.x >= 0 && place.x + place.width <= 1366 && place.y + place.height <= 768, JSON.stringify(place));
    await screenshot(page, "diagram-migration-failed");
    await drop.click();
    await waitText(page, `${panel} #diagram-status`, /silindi$/);
    assert.equal(await page.locator(`${panel} #diagram-leftovers`).count(), 0);
    assert.equal(psql(`SELECT string_agg(tablename, ',') FROM pg_tables WHERE tablename IN ('${region}', '${line}')`), line);
    psql(`DROP TABLE ${line}`);
    await page.setViewportSize({ width: 1400, height: 900 });

    // To PostgreSQL: DDL, the run, the counts and the report.
    await waitUntil(page, "the migration's target database", (p) => document.querySelector(`${p} #diagram-target-database`)?.value, panel);
    await page.selectOption(`${panel} #diagram-target-database`, pg.database);
    await page.click(`${panel} #diagram-migrate-ddl`);
    await page.locator(`${panel} #diagram-phases`).waitFor();
    await page.click(`${panel} #diagram-migrate`);
    await waitUntil(page, "the migration's status or error",
      (p) => /^Taşındı/.test(document.querySelector(`${p} #diagram-status`)?.textContent ?? "") || document.querySelector(`${p} #diagram-migrate-error`)?.textContent,
      panel,
      { timeout: 60000 },
    );
    await noError(page, panel, "diagram-migrate-error");
    assert.equal(await page.textContent(`${panel} #diagram-status`), "Taşındı: 2 / 2 tablo doğrulandı");
    assert.deepEqual(
      await page.$$eval(`${panel} #diagram-verification tbody tr`, (rows) => rows.map((r) => r.cells[4].textContent)),
      ["Tam eşleşme: 3 satır başarıyla doğrulandı.", "Tam eşleşme: 4 satır başarıyla doğrulandı."],
    );
    assert.equal(psql(`SELECT COUNT(*), SUM(tutar) FROM ${line}`), "4|20.85");
    // The key came along, and the identity goes on after the copied ids.
    psql(`INSERT INTO ${line} (country, code, tutar) VALUES ('DE', 1, 1)`);
    assert.equal(psql(`SELECT MAX(id) FROM ${line}`), "5");
    assert.throws(() => psql(`INSERT INTO ${line} (country, code) VALUES ('XX', 9)`));

    const file = join(homeDir, "tasima-raporu.html");
    await page.fill(`${panel} #diagram-report-path`, file);
    await page.click(`${panel} #diagram-report`);
    await waitText(page, `${panel} #diagram-status`, /^Rapor yazıldı/);
    const html = readFileSync(file, "utf8");
    assert.match(html, /^<!DOCTYPE html>\n<html lang="tr">/);
    assert.match(html, /<h1>Dravolin Dönüştürme ve Taşıma Raporu<\/h1>/);
    assert.match(html, /<strong>Doğrulama:<\/strong> 2 \/ 2 Tablo Başarılı/);
    assert.match(html, new RegExp(`<td>${line}</td><td>4</td><td>4</td><td><span style='color:#198754;font-weight:bold;'>GEÇTİ</span>`));
    await screenshot(page, "diagram-migrated");

    await convertView(page, panel);
    await applyElsewhere(page, panel);

    const other = unexpectedProblems(studio.problems);
    assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
    console.log("e2e: ER diagram and its migration from MariaDB to PostgreSQL");
  } catch (e) {
    await screenshot(studio.page, "failure-studio-diagram").catch(() => undefined);
    throw e;
  } finally {
    try {
      mariadbClient(my, `DROP DATABASE IF EXISTS ${db}; DROP DATABASE IF EXISTS ${copyDb}`);
      psql(`DROP VIEW IF EXISTS ${view}`);
      psql(`DROP TABLE IF EXISTS ${line}, ${region}`);
    } catch {
      // The servers may be what failed.
    }
    await studio.stop();
  }
}
