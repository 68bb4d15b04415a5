// Browser test of "Geri yükle" against the real MariaDB: the two databases
// of the full backup's test packed from "Tam yedek", dropped, and the pack
// opened, compared with the server and restored with each step shown; a
// second restore refused while they exist; over them only after a question
// that names them (declined, nothing changes; accepted, each dropped and
// restored), "Atla" leaving the existing one out; a large full backup
// cancelled from its page, its partial removed; a .bak inspection
// refused on a MariaDB session.
//   node studio_restore.mjs <path to dravolin>
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  answering,
  connectServer,
  disconnect,
  mariadbClient,
  mariadbServer,
  needServers,
  openTool,
  programArgs,
  runSuffix,
  screenshot,
  startStudioPage,
  unexpectedProblems,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
needServers(my);

const mariadb = (sql) => mariadbClient(my, sql);
const first = `e2e_restore_a_${runSuffix}`;
const second = `e2e_restore_b_${runSuffix}`;
const big = `e2e_restore_big_${runSuffix}`;

// A row the pack does not have tells whether a restore went over the database.
const marked = () => mariadb(`SELECT COUNT(*) FROM ${first}.kisi WHERE id = 3`).trim();

async function overExisting(page, panel) {
  mariadb(`INSERT INTO ${first}.kisi VALUES (3, 'Eklenen')`);
  const questions = [];
  // Resolves once the page has its answer.
  const answer = (yes) =>
    new Promise((resolve) =>
      page.once("dialog", async (d) => {
        questions.push(d.message());
        await (yes ? d.accept() : d.dismiss());
        resolve();
      }),
    );
  const question = `Hedefte şu veritabanları silinip paketteki haliyle yeniden yüklenecek: ${first}, ${second}. Devam edilsin mi?`;

  // The preflight's advice names the two controls there are.
  await page.click(`${panel} #restore-preflight`);
  const clash = page.locator(`${panel} .restore-check[data-level="warning"]`, { hasText: `Mevcut Veritabanı Çakışması: '${first}'` });
  assert.match(await clash.textContent(), /'Mevcut DB'yi sil\/üzerine yaz' veya 'Atla'/);
  assert.match(await page.textContent(`${panel} label:has(#restore-drop)`), /^\s*Mevcut DB'yi sil\/üzerine yaz$/);
  assert.match(await page.textContent(`${panel} label:has(#restore-skip)`), /^\s*Atla\b/);

  // Declined: no job starts and the earlier refusal stays on screen.
  await page.check(`${panel} #restore-drop`);
  let asked = answer(false);
  await page.click(`${panel} #restore-run`);
  await asked;
  assert.deepEqual(questions, [question]);
  assert.equal(await page.locator(`${panel} #restore-cancel`).count(), 0);
  assert.equal(await page.getAttribute(`${panel} #restore-outcome`, "data-status"), "failed");
  assert.equal(marked(), "1");

  // "Atla" unticks the overwrite; with both there nothing is left to restore.
  await page.check(`${panel} #restore-skip`);
  assert.equal(await page.isChecked(`${panel} #restore-drop`), false);
  await page.click(`${panel} #restore-run`);
  await page.locator(`${panel} #restore-error:not(:empty)`).waitFor();
  assert.equal(await page.textContent(`${panel} #restore-error`),
               `Seçilen veritabanlarının hepsi hedefte var ve atlanıyor: ${first}, ${second}`);

  // With one gone, only that one is restored and the other keeps its row.
  // The skipped line shows as the earlier outcome is cleared.
  mariadb(`DROP DATABASE ${second}`);
  await page.click(`${panel} #restore-run`);
  await page.locator(`${panel} #restore-skipped`).waitFor();
  assert.equal(await page.textContent(`${panel} #restore-skipped`), `Atlandı (hedefte var): ${first}`);
  await page.locator(`${panel} #restore-outcome`).waitFor({ timeout: 60000 });
  assert.equal(await page.textContent(`${panel} #restore-outcome`), "Geri yükleme tamamlandı");
  assert.equal(marked(), "1");
  assert.equal(mariadb(`SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = '${second}'`).trim(), "1");

  // Accepted: both go and come back as packed, without the added row or a
  // table made after the backup.
  mariadb(`CREATE TABLE ${first}.sonradan (id INT); CREATE TABLE ${second}.sonradan (id INT);`);
  await page.check(`${panel} #restore-drop`);
  assert.equal(await page.isChecked(`${panel} #restore-skip`), false);
  asked = answer(true);
  await page.click(`${panel} #restore-run`);
  await asked;
  assert.deepEqual(questions, [question, question]);
  await page.locator(`${panel} #restore-outcome`).waitFor({ timeout: 60000 });
  assert.equal(await page.textContent(`${panel} #restore-outcome`), "Geri yükleme tamamlandı");
  assert.equal(await page.locator(`${panel} #restore-skipped`).count(), 0);
  assert.equal(marked(), "0");
  assert.equal(mariadb(`SELECT GROUP_CONCAT(ad ORDER BY id) FROM ${first}.kisi`).trim(), "Çağrı,Şule");
  assert.equal(mariadb(`SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = 'sonradan'
                        AND TABLE_SCHEMA IN ('${first}', '${second}')`).trim(), "0");
  await screenshot(page, "restore-over-existing");
}

const studio = await startStudioPage(binary);
try {
  const { page, homeDir } = studio;
  await page.setViewportSize({ width: 1366, height: 768 });
  mariadb(`CREATE DATABASE ${first} CHARACTER SET utf8mb4; CREATE TABLE ${first}.kisi (id INT PRIMARY KEY, ad VARCHAR(40));
           INSERT INTO ${first}.kisi VALUES (1, 'Çağrı'), (2, 'Şule');
           CREATE DATABASE ${second} CHARACTER SET utf8mb4; CREATE TABLE ${second}.urun (id INT PRIMARY KEY);
           CREATE VIEW ${second}.v AS SELECT id FROM ${second}.urun;
           CREATE DATABASE ${big}; CREATE TABLE ${big}.t (id INT PRIMARY KEY, pad VARCHAR(200));
           INSERT INTO ${big}.t SELECT seq, REPEAT('x', 200) FROM seq_1_to_400000;`);
  await connectServer(page, "e2e geri yükle", "mysql", my);

  // The pack, as the full backup's test makes it.
  const dir = join(homeDir, "paketler");
  mkdirSync(dir);
  const file = join(dir, "iki.dbpack");
  let panel = await openTool(page, "fullbackup");
  await page.locator(`${panel} .fullbackup-database[data-name="${first}"]`).waitFor();
  await page.check(`${panel} .fullbackup-database[data-name="${first}"]`);
  await page.check(`${panel} .fullbackup-database[data-name="${second}"]`);
  await page.fill(`${panel} #fullbackup-path`, file);
  await page.click(`${panel} #fullbackup-run`);
  await page.locator(`${panel} #fullbackup-outcome[data-status="completed"]`).waitFor({ timeout: 60000 });
  mariadb(`DROP DATABASE ${first}; DROP DATABASE ${second};`);

  const restorePanel = await openTool(page, "restore");
  await page.fill(`${restorePanel} #restore-path`, file);
  await page.click(`${restorePanel} #restore-open`);
  await page.locator(`${restorePanel} .restore-database[data-name="${second}"]`).waitFor();
  assert.match(await page.textContent(`${restorePanel} #restore-source`), /^\s*mariadb \S+MariaDB/);
  const row = page.locator(`${restorePanel} tr`, { has: page.locator(`.restore-database[data-name="${second}"]`) });
  assert.equal(await row.locator("td").nth(3).textContent(), "1", "one view");
  await page.click(`${restorePanel} #restore-preflight`);
  await page.locator(`${restorePanel} #restore-checks`).waitFor();
  assert.equal(await page.getAttribute(`${restorePanel} #restore-checks`, "data-compatible"), "true");
  assert.match(await page.textContent(`${restorePanel} .restore-check[data-level="info"]`), /Motor Uyumluluğu/);
  await page.click(`${restorePanel} #restore-run`);
  await page.locator(`${restorePanel} #restore-outcome`).waitFor({ timeout: 60000 });
  assert.equal(await page.getAttribute(`${restorePanel} #restore-outcome`, "data-status"), "completed",
               await page.textContent(`${restorePanel} #restore-outcome`));
  assert.equal(await page.textContent(`${restorePanel} #restore-outcome`), "Geri yükleme tamamlandı");
  const statuses = await page.$$eval(`${restorePanel} .restore-step`, (items) => items.map((i) => i.dataset.status));
  assert.ok(statuses.length > 8 && statuses.every((s) => s === "done"), statuses.join(" "));
  assert.equal(mariadb(`SELECT GROUP_CONCAT(ad ORDER BY id) FROM ${first}.kisi`).trim(), "Çağrı,Şule");
  assert.equal(mariadb(`SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = '${second}'`).trim(), "1");
  await screenshot(page, "restore");

  // Again, with the databases there and no leave to run over them.
  await page.click(`${restorePanel} #restore-run`);
  await page.locator(`${restorePanel} #restore-outcome[data-status="failed"]`).waitFor({ timeout: 60000 });
  assert.equal(await page.textContent(`${restorePanel} #restore-outcome`),
               `Hedef sunucuda '${first}' adında bir veritabanı zaten mevcut. Geri yükleme başlatılmadı.`);

  await overExisting(page, restorePanel);

  // A .bak file is read by a SQL Server only.
  await page.fill(`${restorePanel} #bak-path`, "/var/opt/mssql/backup/a.bak");
  await page.click(`${restorePanel} #bak-inspect`);
  await page.locator(`${restorePanel} #bak-error:not(:empty)`).waitFor();
  assert.match(await page.textContent(`${restorePanel} #bak-error`), /sunucu motoru 'Mysql' \(MariaDB\/MySQL\)/);

  // A full backup of many rows cancelled from its page: the older file stays.
  const kept = join(dir, "eski.dbpack");
  writeFileSync(kept, "eski paket");
  panel = await openTool(page, "fullbackup");
  await page.click(`${panel} #fullbackup-none`);
  await page.locator(`${panel} .fullbackup-database[data-name="${big}"]`).waitFor();
  await page.check(`${panel} .fullbackup-database[data-name="${big}"]`);
  await page.fill(`${panel} #fullbackup-path`, kept);
  // Replacing it is asked first: yes, and the job is cancelled before it gets there.
  const { questions } = await answering(page, true, async () => {
    await page.click(`${panel} #fullbackup-run`);
    await page.click(`${panel} #fullbackup-cancel`);
  });
  assert.deepEqual(questions, [`${kept} zaten var. Üzerine yazılsın mı?`]);
  await page.locator(`${panel} #fullbackup-outcome`).waitFor({ timeout: 60000 });
  assert.equal(await page.getAttribute(`${panel} #fullbackup-outcome`, "data-status"), "cancelled");
  assert.equal(await page.textContent(`${panel} #fullbackup-outcome`), "İşlem kullanıcı tarafından iptal edildi");
  assert.deepEqual(readdirSync(dir).filter((n) => n.startsWith("eski.dbpack.part-")), [], "no partial is left beside it");
  assert.equal(readFileSync(kept, "utf8"), "eski paket");

  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: a full backup's pack restored from the restore screen, a cancelled full backup");
} catch (e) {
  await screenshot(studio.page, "failure-studio-restore").catch(() => undefined);
  throw e;
} finally {
  try {
    mariadb(`DROP DATABASE IF EXISTS ${first}; DROP DATABASE IF EXISTS ${second}; DROP DATABASE IF EXISTS ${big};`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
