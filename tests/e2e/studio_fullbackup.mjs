// Browser test of "Tam yedek" against the real MariaDB: the server's
// databases listed with their sizes, two of them chosen and packed into one
// .dbpack file with the job's progress shown, the outcome read on the
// screen, the file checked by unzip and sha256sum; packed again onto it:
// asked first, kept on a no, replaced on a yes; a relative path and a
// folder refused with the core's text beside the path field. At 1366x768.
//   node studio_fullbackup.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  answering,
  assertBesideField,
  connectServer,
  disconnect,
  LAPTOP,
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

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
needServers(my);

const mariadb = (sql) => mariadbClient(my, sql);
const first = `e2e_pack_a_${runSuffix}`;
const second = `e2e_pack_b_${runSuffix}`;

const studio = await startStudioPage(binary);
try {
  const { page, homeDir } = studio;
  await page.setViewportSize(LAPTOP);
  mariadb(`CREATE DATABASE ${first} CHARACTER SET utf8mb4; CREATE TABLE ${first}.kisi (id INT PRIMARY KEY, ad VARCHAR(40));
           INSERT INTO ${first}.kisi VALUES (1, 'Çağrı'), (2, 'Şule');
           CREATE DATABASE ${second} CHARACTER SET utf8mb4; CREATE TABLE ${second}.urun (id INT PRIMARY KEY);
           CREATE VIEW ${second}.v AS SELECT id FROM ${second}.urun;`);

  await connectServer(page, "e2e tam yedek", "mysql", my);
  const panel = await openTool(page, "fullbackup");
  await page.locator(`${panel} .fullbackup-database[data-name="${first}"]`).waitFor();
  assert.match(await page.textContent(`${panel} #fullbackup-server`), /^mariadb \S+MariaDB/);
  const row = page.locator(`${panel} tr`, { has: page.locator(`.fullbackup-database[data-name="${first}"]`) });
  assert.equal(await row.locator("td").nth(2).textContent(), "1");
  assert.ok(Number(await row.locator("td").nth(3).getAttribute("data-bytes")) > 0);

  await page.check(`${panel} .fullbackup-database[data-name="${first}"]`);
  await page.check(`${panel} .fullbackup-database[data-name="${second}"]`);
  const dir = join(homeDir, "paketler");
  mkdirSync(dir);
  const file = join(dir, "iki.dbpack");
  await page.fill(`${panel} #fullbackup-path`, file);
  await page.click(`${panel} #fullbackup-run`);
  await page.locator(`${panel} #fullbackup-outcome`).waitFor({ timeout: 60000 });
  assert.equal(await page.getAttribute(`${panel} #fullbackup-outcome`, "data-status"), "completed");
  assert.equal(await page.textContent(`${panel} #fullbackup-outcome`), `Tam yedek tamamlandı: ${file}`);
  assert.equal(await page.textContent(`${panel} #fullbackup-error`), "");
  await screenshot(page, "fullbackup");

  execFileSync("unzip", ["-tqq", file]);
  const names = execFileSync("zipinfo", ["-1", file], { encoding: "utf8" }).trim().split("\n");
  assert.ok(names.includes(`databases/${first}/03_data/kisi.sql`), names.join("\n"));
  assert.ok(names.includes(`databases/${second}/04_views.sql`));
  assert.equal(names.at(-1), "manifest.json");
  const out = join(dir, "acilan");
  // The pack's databases, its digests checked.
  const packed = () => {
    rmSync(out, { recursive: true, force: true });
    execFileSync("unzip", ["-qq", file, "-d", out]);
    execFileSync("sha256sum", ["-c", "--quiet", "checksums.sha256"], { cwd: out });
    return JSON.parse(readFileSync(join(out, "manifest.json"), "utf8")).databases.map((d) => d.name);
  };
  assert.deepEqual(packed(), [first, second]);
  assert.match(readFileSync(join(out, `databases/${first}/03_data/kisi.sql`), "utf8"), /\(2, 'Şule'\);/);

  // The first database alone onto the same file: asked first; a no starts
  // no job and leaves the pack as it was, a yes replaces it.
  await page.uncheck(`${panel} .fullbackup-database[data-name="${second}"]`);
  const before = readFileSync(file);
  const declined = await answering(page, false, async () => {
    await page.click(`${panel} #fullbackup-run`);
    await waitUntil(page, "the full backup's error", (p) => document.querySelector(`${p} #fullbackup-error`)?.textContent !== "", panel);
  });
  assert.deepEqual(declined.questions, [`${file} zaten var. Üzerine yazılsın mı?`]);
  assert.match(await page.textContent(`${panel} #fullbackup-error`), /dosya zaten var$/);
  assert.equal(await page.locator(`${panel} #fullbackup-outcome`).count(), 0);
  assert.ok(readFileSync(file).equals(before), "the pack kept");
  const replaced = await answering(page, true, async () => {
    await page.click(`${panel} #fullbackup-run`);
    await page.locator(`${panel} #fullbackup-outcome`).waitFor({ timeout: 60000 });
  });
  assert.deepEqual(replaced.questions, [`${file} zaten var. Üzerine yazılsın mı?`]);
  assert.equal(await page.textContent(`${panel} #fullbackup-outcome`), `Tam yedek tamamlandı: ${file}`);
  assert.equal(await page.textContent(`${panel} #fullbackup-error`), "");
  assert.deepEqual(packed(), [first]);

  // Paths the core refuses: its text below the path field, no job.
  for (const [target, refusal] of [
    ["yedek.dbpack", /yol mutlak olmalı/],
    [dir, /düzenli bir dosya değil/],
  ]) {
    await page.fill(`${panel} #fullbackup-path`, target);
    await page.click(`${panel} #fullbackup-run`);
    await waitUntil(page, "the full backup's error", (p) => document.querySelector(`${p} #fullbackup-error`)?.textContent !== "", panel);
    assert.match(await page.textContent(`${panel} #fullbackup-error`), refusal, target);
    assert.equal(await page.locator(`${panel} #fullbackup-outcome`).count(), 0);
    await assertBesideField(page, `${panel} #fullbackup-path`, `${panel} #fullbackup-error`);
  }
  await screenshot(page, "fullbackup-refused");

  await disconnect(page);
  // The refusals were asked for (their POSTs answered 422); nothing else went wrong.
  const other = unexpectedProblems(studio.problems, /^Failed to load resource: the server responded with a status of 422\b/);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: a two-database pack from the full backup screen");
} catch (e) {
  await screenshot(studio.page, "failure-studio-fullbackup").catch(() => undefined);
  throw e;
} finally {
  try {
    mariadb(`DROP DATABASE IF EXISTS ${first}; DROP DATABASE IF EXISTS ${second};`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
