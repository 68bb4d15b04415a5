// Browser test of "Yerel yedek" on the real MariaDB: the client dump's
// options in the form, an analysis, a run with four tables two at a time
// that fails in its second batch (the fourth table's part file cannot be
// written) and, run again, goes on after the two finished tables and says
// so; the file restored by the mariadb client holds every row; a large
// database's backup cancelled from the page.
//   node studio_backup.mjs <path to dravolin>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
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

const db = `e2e_bk_${runSuffix}`;
const back = `${db}_back`;
const big = `${db}_big`;
const target = mkdtempSync(join(tmpdir(), "dravolin-e2e-backup-"));
const mariadb = (sql) => mariadbClient(my, sql);
mariadb(`CREATE DATABASE ${db} CHARACTER SET utf8mb4`);
for (const t of ["t1", "t2", "t3", "t4"]) {
  mariadb(`CREATE TABLE ${db}.${t} (id INT PRIMARY KEY, ad VARCHAR(40))`);
  mariadb(`INSERT INTO ${db}.${t} SELECT seq, CONCAT('${t} satır ', seq) FROM seq_1_to_2500`);
}
mariadb(`CREATE DATABASE ${big}; CREATE TABLE ${big}.t (id INT PRIMARY KEY, pad VARCHAR(200));
         INSERT INTO ${big}.t SELECT seq, REPEAT('x', 200) FROM seq_1_to_400000`);

async function runBackup(page, tool) {
  await page.click(`${tool} #backup-start`);
  await page.waitForFunction(
    (p) => document.querySelector(`${p} #backup-status`)?.textContent || document.querySelector(`${p} #backup-error`)?.textContent,
    tool,
    { timeout: 60000 },
  );
  return { status: await page.textContent(`${tool} #backup-status`), error: await page.textContent(`${tool} #backup-error`) };
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await connectServer(page, "e2e yerel yedek MariaDB", "mysql", my);
  const tool = await openTool(page, "backup");
  await page.locator(`${tool} #backup-database option[value="${db}"]`).waitFor({ state: "attached" });
  await page.selectOption(`${tool} #backup-database`, db);
  await page.fill(`${tool} #backup-target`, target);
  await page.fill(`${tool} #backup-parallel`, "2");
  await page.fill(`${tool} #backup-chunk`, "1000");
  await page.click(`${tool} #backup-analyze`);
  await page.locator(`${tool} #backup-checks li`, { hasText: "Paralel Tablo Yedekleme" }).waitFor();

  // The fourth table's part file cannot be created: a folder stands there.
  const blocker = join(target, ".dravolin-resume", `${db}.sql.gz.part.3.tblpart`);
  mkdirSync(blocker, { recursive: true });
  const failed = await runBackup(page, tool);
  assert.match(failed.error, /^t4: Yedek dosyası oluşturulamadı/);
  rmSync(blocker, { recursive: true });

  const done = await runBackup(page, tool);
  assert.equal(done.error, "");
  assert.equal(await page.textContent(`${tool} #backup-skipped`), "Kaldığı yerden devam edildi; atlanan tablolar: t1, t2");
  assert.match(done.status, new RegExp(`^${db}: 4 tablo, `));
  await screenshot(page, "backup-resumed");
  const file = done.status.slice(done.status.indexOf("→ ") + 2);
  mariadb(`CREATE DATABASE ${back}`);
  const sql = execFileSync("gzip", ["-dc", file], { maxBuffer: 1 << 28 });
  execFileSync("mariadb", ["-h", my.host, "-P", my.port, "-u", my.user, `-p${my.password}`, back], { input: sql });
  for (const t of ["t1", "t2", "t3", "t4"])
    assert.equal(mariadb(`SELECT COUNT(*), SUM(id) FROM ${back}.${t}`), "2500\t3126250");
  assert.deepEqual(readdirSync(join(target, ".dravolin-resume")).filter((f) => !f.endsWith(".lock")), []);

  // A large database cancelled as soon as its job runs: it stops at its next check.
  await page.selectOption(`${tool} #backup-database`, big);
  await page.fill(`${tool} #backup-target`, mkdtempSync(join(tmpdir(), "dravolin-e2e-backup-cancel-")));
  await page.click(`${tool} #backup-start`);
  await page.click(`${tool} #backup-cancel`);
  await page.locator(`${tool} #backup-error:not(:empty)`).waitFor({ timeout: 60000 });
  assert.match(await page.textContent(`${tool} #backup-error`), /[iİ]ptal edildi/);
  assert.equal(await page.textContent(`${tool} #backup-status`), "");

  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: the client dump resumes after its finished tables and restores whole");
} catch (e) {
  await screenshot(studio.page, "failure-studio-backup").catch(() => undefined);
  throw e;
} finally {
  await studio.stop();
  for (const d of [db, back, big]) {
    try {
      mariadb(`DROP DATABASE IF EXISTS ${d}`);
    } catch {
      // the server may be gone already
    }
  }
  rmSync(target, { recursive: true, force: true });
}
