// Browser test of the data exchange tools against the real MariaDB and
// PostgreSQL servers. "CSV içe aktar": a windows-1254 file with semicolons
// and a header, its encoding, delimiter and header guessed, columns mapped
// by name, written in batches with the progress shown, then counted and
// summed by each engine's client; a file with a bad value in its second
// batch stops there with the row's number, the first batch kept and nothing
// of the second. "Tablo eşitle": a MariaDB table copied into PostgreSQL,
// created there, read back by psql. "SQL dökümü": the chosen tables of each
// server dumped to a file with a function of its own, both dropped, the
// file loaded by the engine's own client, the rows and the function back.
//   node studio_exchange.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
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
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);

const mariadb = (sql) => mariadbClient(my, sql);
const psql = (sql) => psqlClient(pg, sql);
const imported = `e2e_imp_${runSuffix}`;
const synced = `e2e_sync_${runSuffix}`;
const dumpedFn = `e2e_dumpfn_${runSuffix}`;

// 1,234 rows: id, a Turkish name, an amount; in windows-1254 with a header.
const ROWS = 1234;
function csvText(badAt = 0) {
  const lines = ["ID;Ad;Tutar"];
  for (let i = 1; i <= ROWS; i++) lines.push(`${i};${badAt === i ? "x" : `Çağrı Şen ${i}`};${badAt === i ? "yok" : (i * 1.25).toFixed(2)}`);
  return lines.join("\r\n") + "\r\n";
}
const expectedSum = (n) => (Array.from({ length: n }, (_, i) => Math.round((i + 1) * 125)).reduce((a, b) => a + b, 0) / 100).toFixed(2);
const windows1254 = (text) =>
  Buffer.from([...text].map((ch) => ({ Ç: 0xc7, ğ: 0xf0, Ş: 0xde, ı: 0xfd }[ch] ?? ch.charCodeAt(0))));

async function importInto(page, engine, client, dir) {
  const file = join(dir, `kisiler-${engine}.csv`);
  writeFileSync(file, windows1254(csvText()));
  const panel = await openTool(page, "import");
  // The target starts at the database's first table, not empty.
  await waitUntil(page, "the import's table list", (p) => document.querySelector(`${p} #import-table`)?.options.length > 0, panel);
  const start = await page.$eval(`${panel} #import-table`, (s) => ({ value: s.value, index: s.selectedIndex }));
  assert.equal(start.index, 0);
  assert.notEqual(start.value, "");
  await page.selectOption(`${panel} #import-table`, imported);
  await page.fill(`${panel} #import-path`, file);
  await page.press(`${panel} #import-path`, "Enter");
  await waitUntil(page, "the import's guess of the file", (p) => document.querySelector(`${p} #import-guess`)?.textContent !== "", panel);
  assert.equal(await page.textContent(`${panel} #import-guess`), "Algılanan: kodlama windows-1254, ayraç Noktalı virgül (;), ilk satır başlık");
  await page.locator(`${panel} #import-preview`).waitFor();
  assert.deepEqual(await page.$$eval(`${panel} .import-map`, (s) => s.map((e) => e.value)), ["id", "ad", "tutar"]);
  assert.equal(await page.textContent(`${panel} #import-preview tbody tr:first-child td:nth-child(2)`), "Çağrı Şen 1");
  await page.fill(`${panel} #import-batch`, "200");
  await screenshot(page, `import-${engine}`);

  // Every progress text seen while it runs.
  await page.evaluate((p) => {
    window.__progress = [];
    new MutationObserver(() => {
      const t = document.querySelector(`${p} #import-processed`)?.textContent;
      if (t && document.querySelector(`${p} #import-progress`)) window.__progress.push(t);
    }).observe(document.querySelector(p), { subtree: true, childList: true, characterData: true });
  }, panel);
  await page.click(`${panel} #import-run`);
  await waitUntil(page, "the import's status or error", (p) => (document.querySelector(`${p} #import-status`)?.textContent || document.querySelector(`${p} #import-error`)?.textContent), panel);
  assert.equal(await page.textContent(`${panel} #import-error`), "");
  assert.equal(await page.textContent(`${panel} #import-status`), `${ROWS.toLocaleString("tr-TR")} satır eklendi (3 kolon, 7 parti)`);
  const seen = await page.evaluate(() => window.__progress);
  assert.ok(seen.some((t) => /^[1-9][\d.]* satır yazıldı…$/.test(t)), `progress shown: ${seen.join(" | ")}`);
  assert.equal(client(`SELECT COUNT(*), SUM(tutar) FROM ${imported}`), `${ROWS}\t${expectedSum(ROWS)}`.replace("\t", engine === "postgres" ? "|" : "\t"));
  assert.equal(client(`SELECT ad FROM ${imported} WHERE id = 1234`), "Çağrı Şen 1234");

  // A bad amount in row 300 (the second batch of 200), on the file's line 301: the first batch stays, the second goes whole.
  client(`DELETE FROM ${imported}`);
  writeFileSync(file, windows1254(csvText(300)));
  await page.press(`${panel} #import-path`, "Enter");
  await page.locator(`${panel} #import-preview`).waitFor();
  await page.click(`${panel} #import-run`);
  await waitUntil(page, "the import's error", (p) => document.querySelector(`${p} #import-error`)?.textContent, panel);
  const failed = await page.textContent(`${panel} #import-error`);
  assert.match(failed, /^Satır 301 kolon "tutar": .*; 200 satır eklendi$/, failed);
  assert.equal(client(`SELECT COUNT(*) FROM ${imported}`), "200");
  await screenshot(page, `import-failed-${engine}`);
}

async function dumpAndLoad(page, engine, client, loadScript, table, routine, dir) {
  const before = client(`SELECT COUNT(*), SUM(id) FROM ${table}`);
  const panel = await openTool(page, "dump");
  await page.locator(`${panel} .dump-object[data-name="${table}"]`).waitFor();
  for (const kind of ["tables", "views", "routines", "triggers"]) {
    const none = page.locator(`${panel} .dump-none[data-kind="${kind}"]`);
    if (await none.count()) await none.click();
  }
  await page.check(`${panel} .dump-object[data-name="${table}"]`);
  await page.check(`${panel} .dump-object[data-name="${routine}"]`);
  const file = join(dir, `dokum-${engine}.sql`);
  await page.fill(`${panel} #dump-path`, file);
  await page.click(`${panel} #dump-run`);
  await waitUntil(page, "the dump's status or error", (p) => document.querySelector(`${p} #dump-status`)?.textContent || document.querySelector(`${p} #dump-error`)?.textContent, panel);
  assert.equal(await page.textContent(`${panel} #dump-error`), "");
  assert.match(await page.textContent(`${panel} #dump-status`), /^2 nesne döküldü, [\d.]+ bayt yazıldı: /);
  await screenshot(page, `dump-${engine}`);
  client(`DROP TABLE ${table}`);
  client(`DROP FUNCTION ${routine}`);
  loadScript(file);
  assert.equal(client(`SELECT COUNT(*), SUM(id) FROM ${table}`), before);
  assert.equal(client(`SELECT ${routine}(41)`), "42");
}

const studio = await startStudioPage(binary);
try {
  const { page, homeDir } = studio;
  mariadb(`CREATE TABLE ${imported} (id INT PRIMARY KEY, ad VARCHAR(60), tutar DECIMAL(10,2)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4`);
  psql(`CREATE TABLE ${imported} (id INT PRIMARY KEY, ad VARCHAR(60), tutar NUMERIC(10,2))`);

  await connectServer(page, "e2e aktarım MariaDB", "mysql", my);
  await importInto(page, "mysql", mariadb, homeDir);
  await connectServer(page, "e2e aktarım PostgreSQL", "postgres", pg);
  await importInto(page, "postgres", psql, homeDir);

  // MariaDB's table into PostgreSQL, created there.
  mariadb(`CREATE TABLE ${synced} AS SELECT * FROM ${imported}`);
  await page.click(`.session-list li:has-text("e2e aktarım MariaDB") .session-pick`);
  const sync = await openTool(page, "sync");
  await page.locator(`${sync} .sync-table[data-name="${synced}"]`).waitFor();
  await page.click(`${sync} .sync-tool h3 button:has-text("Hiçbiri")`);
  await page.check(`${sync} .sync-table[data-name="${synced}"]`);
  await waitUntil(page, "the sync's target database", (p) => document.querySelector(`${p} #sync-target-database`)?.value, sync);
  await page.selectOption(`${sync} #sync-target-database`, pg.database);
  await page.click(`${sync} #sync-run`);
  await waitUntil(page, "the sync's status or error", (p) => document.querySelector(`${p} #sync-status`)?.textContent || document.querySelector(`${p} #sync-error`)?.textContent, sync);
  assert.equal(await page.textContent(`${sync} #sync-error`), "");
  assert.equal(await page.textContent(`${sync} #sync-status`), "1 tablo, 200 satır yazıldı");
  assert.deepEqual(await page.$$eval(`${sync} #sync-outcomes tbody td`, (t) => t.map((e) => e.textContent)), [synced, "evet", "200", ""]);
  assert.equal(psql(`SELECT COUNT(*), SUM(tutar), MAX(ad) FROM ${synced}`), `200|${expectedSum(200)}|Çağrı Şen 99`);
  await screenshot(page, "sync-mariadb-postgres");

  // A body with semicolons of its own: the dump has to fence it for the client.
  mariadb(`DELIMITER //\nCREATE FUNCTION ${dumpedFn}(a INT) RETURNS INT DETERMINISTIC BEGIN DECLARE b INT; SET b = a + 1; RETURN b; END//`);
  psql(`CREATE FUNCTION ${dumpedFn}(a INT) RETURNS INT LANGUAGE plpgsql AS $$ DECLARE b INT; BEGIN b := a + 1; RETURN b; END $$`);
  await dumpAndLoad(page, "mysql", mariadb, (f) => execFileSync("mariadb", ["-h", my.host, "-P", my.port, "-u", my.user, `-p${my.password}`, my.database], { input: readFileSync(f) }), imported, dumpedFn, homeDir);
  await page.click(`.session-list li:has-text("e2e aktarım PostgreSQL") .session-pick`);
  await dumpAndLoad(
    page,
    "postgres",
    psql,
    (f) => execFileSync("psql", ["-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", pg.database, "-q", "-v", "ON_ERROR_STOP=1", "-f", f], { env: { ...process.env, PGPASSWORD: pg.password, PGOPTIONS: "-c client_min_messages=warning" } }),
    imported,
    dumpedFn,
    homeDir,
  );

  await disconnect(page);
  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: import, sync and dump against MariaDB and PostgreSQL");
} catch (e) {
  await screenshot(studio.page, "failure-studio-exchange").catch(() => undefined);
  throw e;
} finally {
  try {
    for (const t of [imported, synced]) {
      mariadb(`DROP TABLE IF EXISTS ${t}`);
      psql(`DROP TABLE IF EXISTS ${t}`);
    }
    mariadb(`DROP FUNCTION IF EXISTS ${dumpedFn}`);
    psql(`DROP FUNCTION IF EXISTS ${dumpedFn}(INT)`);
  } catch {
    // The servers may be what failed.
  }
  await studio.stop();
}
