// Browser test of "Tetikleyiciler" against the real MariaDB: a table's
// trigger listed with what it writes and the chain it starts, a new trigger
// whose CREATE text is shown before it is made (and made only then), fired
// by a row, and a drop whose statement is shown before it runs; each step
// read back with the mariadb client.
//   node studio_triggers.mjs <path to dravolin>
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

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
needServers(my);

const mariadb = (sql) => mariadbClient(my, sql);
const orders = `e2e_t_siparis_${runSuffix}`;
const audit = `e2e_t_iz_${runSuffix}`;
const logger = `e2e_t_kayit_${runSuffix}`;
const made = `e2e_t_yeni_${runSuffix}`;
const triggersNamed = (name) => mariadb(`SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME = '${name}'`);

async function waitText(page, selector, pattern) {
  await waitUntil(page, `${selector} to match ${pattern}`, ([s, p]) => new RegExp(p).test(document.querySelector(s)?.textContent ?? ""), [selector, pattern.source]);
  return page.textContent(selector);
}

async function explore(page) {
  const panel = await openTool(page, "triggers");
  await page.locator(`${panel} #triggers-table option[value="${orders}"]`).waitFor({ state: "attached" });
  await page.selectOption(`${panel} #triggers-table`, orders);
  const row = page.locator(`${panel} .trigger-row[data-name="${logger}"]`);
  await row.waitFor();
  assert.equal((await row.locator("td").nth(1).textContent()).trim(), "AFTER");
  assert.equal((await row.locator("td").nth(2).textContent()).trim(), "INSERT");
  await waitUntil(page, `the logger trigger's write into ${audit}`,
    ([p, t, w]) => document.querySelector(`${p} .trigger-row[data-name="${t}"] .trigger-writes`)?.textContent === w,
    [panel, logger, audit],
  );
  const chain = await waitText(page, `${panel} #triggers-chain`, /derinlik 1/);
  assert.equal(chain.replace(/\s+/g, " ").trim(), `${orders} → ${audit} — derinlik 1`);
  await row.locator(".trigger-show").click();
  assert.match(await page.textContent(`${panel} #trigger-statement`), /INSERT INTO/);

  // The CREATE text first; nothing is made until "Oluştur".
  await page.fill(`${panel} #trigger-name`, made);
  await page.selectOption(`${panel} #trigger-timing`, "before");
  await page.selectOption(`${panel} #trigger-event`, "insert");
  await page.fill(`${panel} #trigger-body`, "\nSET NEW.n = 5\n");
  await page.click(`${panel} #trigger-preview`);
  assert.equal(
    await waitText(page, `${panel} #trigger-ddl`, /CREATE TRIGGER/),
    `CREATE TRIGGER \`${made}\` BEFORE INSERT ON \`${orders}\` FOR EACH ROW\nSET NEW.n = 5`,
  );
  assert.equal(triggersNamed(made), "0");
  await page.click(`${panel} #trigger-create`);
  await waitText(page, `${panel} #triggers-status`, /^Oluşturuldu/);
  assert.equal(triggersNamed(made), "1");
  await page.locator(`${panel} .trigger-row[data-name="${made}"]`).waitFor();
  mariadb(`INSERT INTO ${orders} (id, n) VALUES (1, 0)`);
  assert.equal(mariadb(`SELECT n FROM ${orders} WHERE id = 1`), "5");
  assert.equal(mariadb(`SELECT COUNT(*) FROM ${audit}`), "1");

  // A refusal of the core is shown and nothing runs.
  await page.fill(`${panel} #trigger-name`, "kötü-ad");
  await page.click(`${panel} #trigger-preview`);
  assert.equal(await waitText(page, `${panel} #triggers-error`, /Geçersiz/), "Geçersiz trigger adı: kötü-ad");
  assert.equal(await page.locator(`${panel} #trigger-create`).count(), 0);

  // The drop shows its statement first.
  await page.locator(`${panel} .trigger-row[data-name="${made}"] .trigger-drop`).click();
  assert.equal(await page.textContent(`${panel} #trigger-drop-sql`), `DROP TRIGGER IF EXISTS \`${made}\``);
  assert.equal(triggersNamed(made), "1");
  await page.click(`${panel} #trigger-drop-run`);
  await waitText(page, `${panel} #triggers-status`, /^Silindi/);
  assert.equal(triggersNamed(made), "0");
  await page.locator(`${panel} .trigger-row[data-name="${made}"]`).waitFor({ state: "detached" });
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  mariadb(`CREATE TABLE ${orders} (id INT PRIMARY KEY, n INT)`);
  mariadb(`CREATE TABLE ${audit} (id INT)`);
  mariadb(`CREATE TRIGGER ${logger} AFTER INSERT ON ${orders} FOR EACH ROW INSERT INTO ${audit} VALUES (NEW.id)`);
  await connectServer(page, "e2e tetikleyici MariaDB", "mysql", my);
  await explore(page);
  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: trigger explorer against MariaDB");
} catch (e) {
  await screenshot(studio.page, "failure-studio-triggers").catch(() => undefined);
  console.error("error line:", await studio.page.textContent("#triggers-error").catch(() => ""));
  throw e;
} finally {
  try {
    mariadb(`DROP TABLE IF EXISTS ${orders}`);
    mariadb(`DROP TABLE IF EXISTS ${audit}`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
