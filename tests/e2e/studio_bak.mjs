// Browser test of "SQL Server yedeği (.bak)": a written backup file opened
// without a server, its tables and view listed, a table's first rows shown,
// both tables copied into a database of the real MariaDB with the report,
// the rows checked with the mariadb client; a missing file's error.
//   node studio_bak.mjs <path to dravolin> <path to dv_bak_sample>
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import assert from "node:assert/strict";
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
  waitUntil,
} from "./support/studio.mjs";

const [binary, sampleWriter] = programArgs("<dravolin> <dv_bak_sample>");
const my = mariadbServer();
needServers(my);

const mariadb = (sql) => mariadbClient(my, sql);
const target = `e2e_bak_${runSuffix}`;

const studio = await startStudioPage(binary);
try {
  const { page, homeDir } = studio;
  const file = join(homeDir, "satis.bak");
  execFileSync(sampleWriter, [file]);
  mariadb(`CREATE DATABASE ${target} CHARACTER SET utf8mb4`);

  await connectServer(page, "e2e bak", "mysql", my);
  const panel = await openTool(page, "bak");

  await page.fill(`${panel} #bak-path`, join(homeDir, "yok.bak"));
  await page.click(`${panel} #bak-open`);
  await waitUntil(page, "the missing file's error", (p) => document.querySelector(`${p} #bak-error`)?.textContent !== "", panel);
  assert.equal(await page.textContent(`${panel} #bak-error`), "Dosya açılamadı: No such file or directory (os error 2)");

  await page.fill(`${panel} #bak-path`, file);
  await page.click(`${panel} #bak-open`);
  await page.locator(`${panel} #bak-summary`).waitFor();
  assert.equal((await page.textContent(`${panel} #bak-summary`)).trim(), "Sales · 17 sayfa · 2 tablo");
  assert.equal(await page.textContent(`${panel} #bak-error`), "");
  const names = await page.$$eval(`${panel} .bak-table`, (els) => els.map((e) => e.dataset.name));
  assert.deepEqual(names, ["People", "orders"]);
  assert.match(await page.textContent(`${panel} .bak-modules li[data-name="v_people"] pre`), /^create view \[dbo\]\.\[v_people\]/);

  await page.click(`${panel} .bak-preview-open[data-name="People"]`);
  await page.locator(`${panel} #bak-preview-title`).waitFor();
  assert.equal(await page.textContent(`${panel} #bak-preview-title`), "People · 3 satır");
  const cells = await page.$$eval(`${panel} .bak-preview tbody tr`, (rows) =>
    rows.map((r) => [...r.querySelectorAll("td")].map((td) => td.textContent)),
  );
  assert.deepEqual(cells, [
    ["1", "Ayşe", "1", "İzmir"],
    ["2", "Mehmet", "0", "NULL"],
    ["3", "NULL", "NULL", "NULL"],
  ]);
  await screenshot(page, "bak-preview");

  await page.check(`${panel} .bak-table[data-name="People"]`);
  await page.check(`${panel} .bak-table[data-name="orders"]`);
  await page.locator(`${panel} #bak-target option[value="${target}"]`).waitFor({ state: "attached" });
  await page.selectOption(`${panel} #bak-target`, target);
  await page.click(`${panel} #bak-migrate`);
  await page.locator(`${panel} #bak-report`).waitFor({ timeout: 60000 });
  assert.equal(await page.textContent(`${panel} .bak-report-message`), "2 tablo başarıyla hedef veritabanına aktarıldı.");
  assert.deepEqual(await page.$$eval(`${panel} .bak-transferred`, (els) => els.map((e) => e.textContent)), ["People", "orders"]);
  await screenshot(page, "bak-migrated");

  assert.equal(mariadb(`SELECT COUNT(*) FROM ${target}.People`), "3");
  // The moved row arrives once; the ghost and the stub do not.
  assert.equal(mariadb(`SELECT GROUP_CONCAT(order_id ORDER BY order_id) FROM ${target}.orders`), "100,102");
  // A null stays a null and the text NULL stays text.
  assert.equal(mariadb(`SELECT CONCAT(city IS NULL, '|', name IS NULL) FROM ${target}.People WHERE id IN (2, 3) ORDER BY id`), "1|0\n0|1");

  await disconnect(page);
  const other = unexpectedProblems(studio.problems, /422/);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: a .bak file listed, previewed and copied into MariaDB");
} catch (e) {
  await screenshot(studio.page, "failure-studio-bak").catch(() => undefined);
  throw e;
} finally {
  try {
    mariadb(`DROP DATABASE IF EXISTS ${target}`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
