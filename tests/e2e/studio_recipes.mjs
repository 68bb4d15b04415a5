// Browser test of "Tetikleyici tarifleri" against the real MariaDB: the
// recipes listed, the normalisation recipe's form filled for a table, its
// statements shown before anything is applied, applied and fired by a row,
// and the shown script checked for drift unchanged and then edited; each
// step read back with the mariadb client. The cross-validation recipe's
// condition checked for the indexes of the columns it looks up, again after
// the client adds the missing one.
//   node studio_recipes.mjs <path to dravolin>
import assert from "node:assert/strict";
import {
  activePanel,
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

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
needServers(my);

const mariadb = (sql) => mariadbClient(my, sql);
const people = `e2e_r_kisi_${runSuffix}`;
const stock = `e2e_r_stok_${runSuffix}`;
const triggersOn = (t) => mariadb(`SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = '${t}'`);

async function waitText(page, selector, pattern) {
  await waitUntil(page, `${selector} to match ${pattern}`, ([s, p]) => new RegExp(p).test(document.querySelector(s)?.textContent ?? ""), [selector, pattern.source]);
  return page.textContent(selector);
}

async function recipes(page) {
  const panel = await openTool(page, "recipes");
  await waitUntil(page, "the eight recipe choices", (p) => document.querySelectorAll(`${p} .recipe-choice`).length === 8, panel);
  await page.locator(`${panel} #recipes-table option[value="${people}"]`).waitFor({ state: "attached" });
  await page.selectOption(`${panel} #recipes-table`, people);
  await page.check(`${panel} .recipe-choice[value="normalize"]`);
  await page.fill(`${panel} .recipe-field[data-key="normalize_columns"]`, "email");
  await page.click(`${panel} #recipe-preview`);
  const script = await waitText(page, `${panel} #recipe-script`, /CREATE TRIGGER/);
  assert.match(script, /^-- dravolin:recipe=normalize;/m);
  assert.match(script, /SET NEW\.`email` = LOWER\(TRIM\(NEW\.`email`\)\);/);
  assert.equal(await page.locator(`${panel} .recipe-warning`).count(), 2);
  assert.equal(triggersOn(people), "0");

  await page.click(`${panel} #recipe-apply`);
  assert.equal(await waitText(page, `${panel} #recipes-status`, /^Uygulandı/), "Uygulandı: 2 ifade");
  assert.equal(triggersOn(people), "2");
  mariadb(`INSERT INTO ${people} (id, email) VALUES (1, '  Ayse@Ornek.COM ')`);
  assert.equal(mariadb(`SELECT email FROM ${people}`), "ayse@ornek.com");

  await page.fill(`${panel} #recipe-drift-sql`, script);
  await page.click(`${panel} #recipe-drift`);
  await waitText(page, `${panel} #recipe-drift-result`, /uyumlu/);
  assert.equal(await page.getAttribute(`${panel} #recipe-drift-result`, "data-drifted"), "false");
  await page.fill(`${panel} #recipe-drift-sql`, script.replace("LOWER(TRIM", "UPPER(TRIM"));
  await page.click(`${panel} #recipe-drift`);
  assert.equal(
    await waitText(page, `${panel} #recipe-drift-result`, /değiştirilmiş/),
    "Trigger gövdesi Dravolin tarafından üretildikten sonra değiştirilmiş.",
  );
}

async function indexCheck(page, panel) {
  await page.check(`${panel} .recipe-choice[value="cross_validation"]`);
  await page.fill(
    `${panel} .recipe-field[data-key="validation_condition"]`,
    `NEW.id <= (SELECT s.adet FROM ${stock} s WHERE s.kod = NEW.email AND s.id > 0)`,
  );
  // The click clears the last answer at once, so the wait is for this one.
  const check = async () => {
    await page.click(`${panel} #recipe-check-indexes`);
    await page.locator(`${panel} #recipe-unindexed`).waitFor();
    return page.textContent(`${panel} #recipe-unindexed`);
  };
  // The key covers s.id; s.kod has no index yet.
  assert.equal(await check(), `İndeksi olmayan kolonlar: ${stock}.kod`);
  mariadb(`CREATE INDEX i_kod ON ${stock} (kod)`);
  assert.equal(await check(), "Koşulun okuduğu kolonların hepsinde indeks var.");
  assert.equal(await page.textContent(`${panel} #recipes-error`), "");
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  mariadb(`CREATE TABLE ${people} (id INT PRIMARY KEY, email VARCHAR(80))`);
  mariadb(`CREATE TABLE ${stock} (id INT PRIMARY KEY, kod VARCHAR(20), adet INT)`);
  await connectServer(page, "e2e tarif MariaDB", "mysql", my);
  await page.setViewportSize({ width: 1366, height: 768 });
  await recipes(page);
  await indexCheck(page, `${activePanel}[data-kind="tool"]`);
  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: trigger recipes against MariaDB");
} catch (e) {
  await screenshot(studio.page, "failure-studio-recipes").catch(() => undefined);
  console.error("error line:", await studio.page.textContent("#recipes-error").catch(() => ""));
  throw e;
} finally {
  try {
    mariadb(`DROP TABLE IF EXISTS ${people}`);
    mariadb(`DROP TABLE IF EXISTS ${stock}`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
