// Browser test of the table tools against the real MariaDB and PostgreSQL
// servers. "Bul ve değiştir": the preview lists every cell found with its
// old and new text while the table stays as it was; "Uygula" is open only
// for the request previewed, and writes just that. "Tablo kopyala": a
// MariaDB table copied into a PostgreSQL session with its progress shown,
// read back by psql. "Tablo bakımı" and "Toplu tablo düzenle" on MariaDB.
//   node studio_table_tools.mjs <path to dravolin>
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
const notes = `e2e_fr_${runSuffix}`;
const copied = `e2e_copy_${runSuffix}`;

function question(page, answer) {
  return new Promise((resolve) =>
    page.once("dialog", (d) => {
      resolve(d.message());
      void (answer ? d.accept() : d.dismiss());
    }),
  );
}

async function onlyTable(page, panel, prefix, table) {
  await page.locator(`${panel} .${prefix}-table[data-name="${table}"]`).waitFor();
  await page.click(`${panel} h3 button:has-text("Hiçbiri")`);
  await page.check(`${panel} .${prefix}-table[data-name="${table}"]`);
}

async function findAndReplace(page) {
  const panel = await openTool(page, "find-replace");
  await onlyTable(page, panel, "fr", notes);
  await page.fill(`${panel} #fr-search`, "kedi");
  await page.fill(`${panel} #fr-replace`, "kuş");
  assert.ok(await page.isDisabled(`${panel} #fr-apply`), "nothing to apply before a preview");
  await page.click(`${panel} #fr-preview`);
  await page.locator(`${panel} #fr-preview-status`).waitFor();
  assert.equal(await page.textContent(`${panel} #fr-preview-status`), "3 hücre bulundu; henüz bir şey değişmedi");
  assert.deepEqual(
    await page.$$eval(`${panel} .fr-match`, (rows) => rows.map((r) => [...r.querySelectorAll("td")].slice(1).map((t) => t.textContent).join("|"))),
    ["1|s|Kedi ve kedi|kuş ve kuş", "1|t|bir kedi|bir kuş", "3|s|KEDİ|kuş"],
  );
  assert.equal(mariadb(`SELECT GROUP_CONCAT(s ORDER BY id SEPARATOR ',') FROM ${notes}`), "Kedi ve kedi,köpek,KEDİ");
  await screenshot(page, "find-replace-preview");

  // A changed request needs its own preview first.
  await page.fill(`${panel} #fr-replace`, "fare");
  assert.ok(await page.isDisabled(`${panel} #fr-apply`), "a changed request is not applied unseen");
  await page.fill(`${panel} #fr-replace`, "kuş");
  await page.click(`${panel} #fr-preview`);
  await waitUntil(page, "the replace's apply button enabled", (p) => !document.querySelector(`${p} #fr-apply`)?.disabled, panel);

  // "no" keeps everything; "yes" writes what the preview showed.
  const no = question(page, false);
  await page.click(`${panel} #fr-apply`);
  assert.equal(await no, "3 hücre değiştirilsin mi?");
  assert.equal(mariadb(`SELECT GROUP_CONCAT(s ORDER BY id SEPARATOR ',') FROM ${notes}`), "Kedi ve kedi,köpek,KEDİ");
  const yes = question(page, true);
  await page.click(`${panel} #fr-apply`);
  await yes;
  await page.locator(`${panel} #fr-applied`).waitFor();
  assert.equal(await page.textContent(`${panel} #fr-applied`), "2 satır değiştirildi");
  assert.equal(await page.textContent(`${panel} #fr-error`), "");
  assert.equal(mariadb(`SELECT GROUP_CONCAT(CONCAT(s, '/', IFNULL(t, '-')) ORDER BY id SEPARATOR ',') FROM ${notes}`), "kuş ve kuş/bir kuş,köpek/-,kuş/-");
  assert.ok(await page.isDisabled(`${panel} #fr-apply`), "applied once");
  await screenshot(page, "find-replace-applied");
}

async function copyIntoPostgresql(page) {
  mariadb(`CREATE TABLE ${copied} (id INT AUTO_INCREMENT PRIMARY KEY, ad VARCHAR(40) NOT NULL, tutar DECIMAL(10,2)) DEFAULT CHARSET=utf8mb4`);
  mariadb(`INSERT INTO ${copied} (ad, tutar) SELECT CONCAT('Çağrı ', seq), seq / 4 FROM seq_1_to_1234`);
  const panel = await openTool(page, "copy");
  await page.locator(`${panel} #copy-source-table option[value="${copied}"]`).waitFor({ state: "attached" });
  await page.selectOption(`${panel} #copy-source-table`, copied);
  await page.locator(`${panel} .copy-column[data-name="tutar"]`).waitFor();
  await page.selectOption(`${panel} #copy-target`, { label: "e2e araç PostgreSQL (PostgreSQL)" });
  await waitUntil(page, "the copy's target database", (p) => document.querySelector(`${p} #copy-target-database`)?.value, panel);
  await page.selectOption(`${panel} #copy-target-database`, pg.database);
  await page.fill(`${panel} #copy-batch`, "100");
  await page.evaluate((p) => {
    window.__progress = [];
    new MutationObserver(() => {
      const bar = document.querySelector(`${p} #copy-progress`);
      if (bar) window.__progress.push(`${bar.value}/${bar.max}`);
    }).observe(document.querySelector(p), { subtree: true, childList: true, attributes: true });
  }, panel);
  await page.click(`${panel} #copy-run`);
  await waitUntil(page, "the copy's status or error", (p) => document.querySelector(`${p} #copy-status`)?.textContent || document.querySelector(`${p} #copy-error`)?.textContent, panel);
  assert.equal(await page.textContent(`${panel} #copy-error`), "");
  assert.equal(await page.textContent(`${panel} #copy-status`), `${copied}: oluşturuldu, 1.234 satır yazıldı`);
  const seen = await page.evaluate(() => window.__progress);
  assert.ok(seen.some((t) => /^[1-9]\d*\/1234$/.test(t)), `progress shown: ${seen.join(" | ")}`);
  assert.equal(psql(`SELECT COUNT(*), SUM(tutar), MAX(id) FROM ${copied}`), "1234|190498.75|1234");
  psql(`INSERT INTO ${copied} (ad) VALUES ('yeni')`);
  assert.equal(psql(`SELECT id FROM ${copied} WHERE ad = 'yeni'`), "1235");
  await screenshot(page, "copy-mariadb-postgres");
}

async function maintenanceAndAlter(page) {
  const panel = await openTool(page, "maintenance");
  await onlyTable(page, panel, "maint", notes);
  await page.selectOption(`${panel} #maint-op`, "check");
  await page.check(`${panel} #maint-quick`);
  await page.click(`${panel} #maint-run`);
  await page.locator(`${panel} #maint-outcomes`).waitFor();
  assert.match(await page.textContent(`${panel} #maint-outcomes tbody tr td:nth-child(2)`), /status: OK$/);

  const alter = await openTool(page, "bulk-alter");
  await onlyTable(page, alter, "alter", notes);
  await page.fill(`${alter} #alter-engine`, "Aria");
  const yes = question(page, true);
  await page.click(`${alter} #alter-run`);
  await yes;
  await page.locator(`${alter} #alter-outcomes`).waitFor();
  assert.deepEqual(await page.$$eval(`${alter} #alter-outcomes tbody td`, (t) => t.map((e) => e.textContent)), [notes, `ALTER TABLE \`${notes}\` ENGINE = Aria`, "1/1", ""]);
  assert.equal(mariadb(`SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '${notes}'`), "Aria");
  await screenshot(page, "bulk-alter");
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  mariadb(`CREATE TABLE ${notes} (id INT PRIMARY KEY, s VARCHAR(40), t TEXT) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4`);
  mariadb(`INSERT INTO ${notes} VALUES (1, 'Kedi ve kedi', 'bir kedi'), (2, 'köpek', NULL), (3, 'KEDİ', NULL)`);
  await connectServer(page, "e2e araç PostgreSQL", "postgres", pg);
  await connectServer(page, "e2e araç MariaDB", "mysql", my);
  await findAndReplace(page);
  await copyIntoPostgresql(page);
  await maintenanceAndAlter(page);
  await disconnect(page);
  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: find and replace, copy, maintenance and bulk alter against MariaDB and PostgreSQL");
} catch (e) {
  await screenshot(studio.page, "failure-studio-table-tools").catch(() => undefined);
  throw e;
} finally {
  try {
    for (const t of [notes, copied]) mariadb(`DROP TABLE IF EXISTS ${t}`);
    psql(`DROP TABLE IF EXISTS ${copied}`);
  } catch {
    // The servers may be what failed.
  }
  await studio.stop();
}
