// Browser test of scripts run in a query tab with "Betiği çalıştır", each
// outcome read back by the server's own client: a script's own transaction
// rolled back keeps the rows (MariaDB, PostgreSQL, SQLite); USE moves the
// tab's later statements and its database picker; a DELIMITER routine is
// created, its body not run; a backslash-escaped quote (E'' on PostgreSQL)
// and a dollar-quoted block stay one statement and one string in the
// editor; a long script shows its progress; "Durdur" by Escape with the
// focus on the page ends a long statement and "Devam et" runs the next;
// the status after "Devam et" counts every statement and failure; a
// client command the tab does not run (source) stops the script with its
// text and "Devam et" goes on after it; a
// reload finds a tab's open transaction; closing a tab over one asks, and
// after yes the rows are as before. At 1366x768.
//   node studio_query_script.mjs <path to dravolin>
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  connectServer,
  disconnect,
  LAPTOP,
  mariadbClient,
  mariadbServer,
  needServers,
  openLocalFile,
  postgresServer,
  programArgs,
  psqlClient,
  queryDone,
  runSuffix,
  screenshot,
  sqliteClient,
  startStudioPage,
  typeSql,
  unexpectedProblems,
  until,
  waitUntil,
  within,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);

const mariadb = (sql) => mariadbClient(my, sql);
const psql = (sql) => psqlClient(pg, sql);
const keep = `qs_keep_${runSuffix}`;
const notes = `qs_notes_${runSuffix}`;
const dbA = `qs_a_${runSuffix}`;
const dbB = `qs_b_${runSuffix}`;
const proc = `qs_proc_${runSuffix}`;
const backslashed = `'it\\'s done; DELETE FROM ${notes}; ok'`;

async function runScript(page) {
  await page.click(`${activePanel} .run-script`);
  return queryDone(page);
}

async function script(page, sql) {
  await typeSql(page, sql);
  return runScript(page);
}

const resultTabs = (page) => page.locator(`${activePanel} .result-tab`).allTextContents();

// The editor's highlighted pieces of the text: a string is one piece.
const editorTokens = (page) => page.$$eval(`${activePanel} .cm-line span`, (s) => s.map((e) => e.textContent));

// The question ACT makes the page ask, answered yes (accept) or no.
async function question(page, accept, act) {
  const asked = within("the page's question", page.waitForEvent("dialog", { timeout: 0 }));
  const acting = act();
  const dialog = await asked;
  const text = dialog.message();
  await (accept ? dialog.accept() : dialog.dismiss());
  await acting;
  return text;
}

function succeeds(f) {
  try {
    f();
    return true;
  } catch {
    return false;
  }
}

// BEGIN; DELETE; ROLLBACK: the script's own transaction, rolled back.
async function ownTransaction(page, engine, client) {
  const done = await script(page, `BEGIN;\nDELETE FROM ${keep};\nROLLBACK;`);
  assert.equal(done.error, "", engine);
  assert.match(done.status, /^3 ifade çalıştı, \d+ ms$/, engine);
  assert.equal(client(`SELECT COUNT(*) FROM ${keep}`), "3", `${engine}: the rows are kept`);
  assert.deepEqual(await resultTabs(page), ["BEGIN", `DELETE FROM ${keep}`, "ROLLBACK"], engine);
  assert.equal(await page.locator(`${activeSession} .tab.on .tab-transaction`).count(), 0, `${engine}: no transaction left open`);
}

// "Durdur" by Escape while focus is on the page: the statement ends on the
// server, the next one runs after "Devam et".
async function stopAndGoOn(page, engine, client, { sleep, running }) {
  await typeSql(page, `${sleep};\nINSERT INTO ${notes} VALUES ('sonra');`);
  const started = Date.now();
  await page.click(`${activePanel} .run-script`);
  await page.locator(`${activePanel} .run-stop`).waitFor();
  await until(`${engine}: the sleep on the server`, () => running() === "1", 20000);
  await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
  await page.keyboard.press("Escape");
  const done = await queryDone(page);
  assert.equal(done.status, "Durduruldu", `${engine}: ${JSON.stringify(done)}`);
  assert.equal(done.error, "", `${engine}: the stop said once`);
  assert.ok(Date.now() - started < 20000, `${engine}: stopped before the sleep ended`);
  assert.equal(running(), "0", `${engine}: the server runs it no more`);
  assert.equal(client(`SELECT COUNT(*) FROM ${notes} WHERE t = 'sonra'`), "0", `${engine}: the run stopped there`);
  await page.click(`${activePanel} .run-resume`);
  const resumed = await queryDone(page);
  assert.equal(resumed.error, "", engine);
  assert.match(resumed.status, /^1 ifade çalıştı/, engine);
  assert.equal(client(`SELECT COUNT(*) FROM ${notes} WHERE t = 'sonra'`), "1", `${engine}: the next statement ran`);
}

// A new tab leaves a transaction open; closing it asks, "no" keeps it, and
// "yes" closes its connection, which rolls the transaction back.
async function closeOverTransaction(page, engine, client, unlocked) {
  await page.click(`${activeSession} .tab-new`);
  const done = await script(page, `BEGIN;\nDELETE FROM ${keep};`);
  assert.equal(done.error, "", engine);
  const tab = page.locator(`${activeSession} .tab.on`);
  await tab.locator(".tab-transaction").waitFor();
  assert.equal(await page.textContent(`${activePanel} .open-transaction`), "Açık transaction");
  await screenshot(page, `query-script-open-transaction-${engine}`);
  assert.equal(client(`SELECT COUNT(*) FROM ${keep}`), "3", `${engine}: not committed`);

  // a reload finds the tab's connection as it was, in its transaction
  await page.reload();
  await waitUntil(page, "the page's product name after the reload", () => document.querySelector("#product-name")?.textContent === "Dravolin");
  await tab.locator(".tab-transaction").waitFor();
  const tabs = await page.locator(`${activeSession} .tab`).count();

  // "no" keeps the tab and its transaction
  const kept = await question(page, false, () => tab.locator(".tab-close").click());
  assert.match(kept, /sekmesinde açık bir transaction var/, engine);
  assert.equal(await page.locator(`${activeSession} .tab`).count(), tabs, `${engine}: "no" keeps the tab`);
  assert.equal(client(`SELECT COUNT(*) FROM ${keep}`), "3", engine);

  await question(page, true, () => tab.locator(".tab-close").click());
  await waitUntil(page, "the tab to close", ([s, n]) => document.querySelectorAll(`${s} .tab`).length < n, [activeSession, tabs]);
  // the rows and no lock left on them
  await until(`${engine}: the transaction rolled back`, () => unlocked() && client(`SELECT COUNT(*) FROM ${keep}`) === "3");
}

async function onMariadb(page) {
  await connectServer(page, `e2e betik MariaDB ${runSuffix}`, "mysql", my);
  await ownTransaction(page, "mysql", mariadb);

  // USE in a tab on b: the DROP goes to a, and the picker follows
  await page.selectOption(`${activePanel} .tab-database`, dbB);
  const used = await script(page, `USE ${dbA};\nDROP TABLE t;`);
  assert.equal(used.error, "");
  assert.equal(mariadb(`SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME = 't' AND TABLE_SCHEMA IN ('${dbA}', '${dbB}')`), "1");
  assert.equal(mariadb(`SELECT TABLE_SCHEMA FROM information_schema.TABLES WHERE TABLE_NAME = 't' AND TABLE_SCHEMA IN ('${dbA}', '${dbB}')`), dbB);
  assert.equal(await page.inputValue(`${activePanel} .tab-database`), dbA);
  // and the picker moves the connection back
  await page.selectOption(`${activePanel} .tab-database`, my.database);

  // a routine between DELIMITER lines: created, its body not run
  const routine = await script(
    page,
    `DELIMITER $$\nCREATE PROCEDURE ${proc}()\nBEGIN\n  INSERT INTO ${notes} VALUES ('gövde');\n  SELECT 1;\nEND$$\nDELIMITER ;\n`,
  );
  assert.equal(routine.error, "");
  // one statement ran: its own status, no list of results
  assert.match(routine.status, /^0 satır etkilendi/);
  assert.equal(await page.locator(`${activePanel} .result-tab`).count(), 0);
  assert.equal(mariadb(`SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = '${my.database}' AND ROUTINE_NAME = '${proc}'`), "1");
  assert.equal(mariadb(`SELECT COUNT(*) FROM ${notes}`), "0");

  // a backslash-escaped quote: one string, one statement, one row
  await typeSql(page, `INSERT INTO ${notes} VALUES (${backslashed});`);
  assert.ok((await editorTokens(page)).includes(backslashed), `one string in the editor: ${JSON.stringify(await editorTokens(page))}`);
  const escaped = await runScript(page);
  assert.equal(escaped.error, "");
  assert.match(escaped.status, /^1 satır etkilendi/);
  assert.equal(mariadb(`SELECT t FROM ${notes}`), `it's done; DELETE FROM ${notes}; ok`);
  mariadb(`DELETE FROM ${notes}`);

  // a result is kept to the settings' row limit, and the status says so
  const capped = await script(page, "SELECT seq FROM seq_1_to_1500;");
  assert.match(capped.status, /^1\.000 satır, .*her sonuçtan en çok 1\.000 satır$/);

  // failures behind "Devam et" are counted with the statements that ran
  const failing = await script(
    page,
    `INSERT INTO ${notes} VALUES ('1');\nINSERT INTO qs_yok_${runSuffix} VALUES (1);\nINSERT INTO ${notes} VALUES ('2');\n` +
      `INSERT INTO qs_yok_${runSuffix} VALUES (2);\nINSERT INTO ${notes} VALUES ('3');`,
  );
  assert.match(failing.error, new RegExp(`^2\\. ifadede durdu: .*qs_yok_${runSuffix}`));
  assert.equal((await page.locator(`${activePanel} .cm-failed-statement`).allTextContents()).join(""), `INSERT INTO qs_yok_${runSuffix} VALUES (1)`);
  await page.click(`${activePanel} .run-resume`);
  assert.match((await queryDone(page)).error, /^4\. ifadede durdu: /);
  await page.click(`${activePanel} .run-resume`);
  const all = await queryDone(page);
  assert.equal(all.error, "");
  assert.match(all.status, /^3 ifade çalıştı, 2 hata, \d+ ms$/);
  assert.equal(await page.textContent(`${activePanel} .run-failures summary`), "2 ifade hata verdi");
  assert.equal(mariadb(`SELECT GROUP_CONCAT(t ORDER BY t) FROM ${notes}`), "1,2,3");
  await screenshot(page, "query-script-mysql");
  mariadb(`DELETE FROM ${notes}`);

  // a client command the tab does not run stops the script with its text,
  // and "Devam et" goes on after it
  const refused = await script(page, `INSERT INTO ${notes} VALUES ('1');\nsource nofile.sql\nINSERT INTO ${notes} VALUES ('2');`);
  assert.equal(refused.error, "2. ifadede durdu: `source` mariadb istemcisinin bir komutudur; sorgu sekmesi bunu çalıştırmaz.");
  assert.equal(mariadb(`SELECT GROUP_CONCAT(t ORDER BY t) FROM ${notes}`), "1");
  await page.click(`${activePanel} .run-resume`);
  assert.equal((await queryDone(page)).error, "");
  assert.equal(mariadb(`SELECT GROUP_CONCAT(t ORDER BY t) FROM ${notes}`), "1,2");
  mariadb(`DELETE FROM ${notes}`);

  // a long script shows how far it is while it runs
  await page.evaluate((p) => {
    window.__progress = [];
    new MutationObserver(() => window.__progress.push(document.querySelector(`${p} .query-status`)?.textContent ?? "")).observe(
      document.querySelector(p),
      { subtree: true, childList: true, characterData: true },
    );
  }, activePanel);
  const slow = await script(page, Array(6).fill("DO SLEEP(0.25);").join("\n"));
  assert.match(slow.status, /^6 ifade çalıştı/);
  const seen = await page.evaluate(() => window.__progress);
  assert.ok(seen.some((t) => /^Çalışıyor… [1-5] ifade$/.test(t)), `progress shown: ${[...new Set(seen)].join(" | ")}`);

  await stopAndGoOn(page, "mysql", mariadb, {
    sleep: "SELECT SLEEP(30)",
    running: () => mariadb("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(30)'"),
  });
  await closeOverTransaction(page, "mysql", mariadb, () => succeeds(() => mariadb(`SET SESSION innodb_lock_wait_timeout = 1; UPDATE ${keep} SET id = id`)));
  await disconnect(page);
}

async function onPostgres(page) {
  await connectServer(page, `e2e betik PostgreSQL ${runSuffix}`, "postgres", pg);
  await ownTransaction(page, "postgres", psql);

  // an E'' string and a dollar-quoted block keep their semicolons
  const eString = `E'it\\'s done; DELETE FROM ${notes}; ok'`;
  await typeSql(page, `INSERT INTO ${notes} VALUES (${eString});\nDO $body$ BEGIN INSERT INTO ${notes} VALUES ('a;b'); END $body$;`);
  const tokens = await editorTokens(page);
  assert.ok(tokens.includes(eString), `one E'' string in the editor: ${JSON.stringify(tokens)}`);
  assert.ok(tokens.includes(`$body$ BEGIN INSERT INTO ${notes} VALUES ('a;b'); END $body$`), `one dollar-quoted string: ${JSON.stringify(tokens)}`);
  const quoted = await runScript(page);
  assert.equal(quoted.error, "");
  assert.match(quoted.status, /^2 ifade çalıştı/);
  assert.equal(psql(`SELECT string_agg(t, '|' ORDER BY t) FROM ${notes}`), `a;b|it's done; DELETE FROM ${notes}; ok`);
  psql(`DELETE FROM ${notes}`);

  await stopAndGoOn(page, "postgres", psql, {
    sleep: "SELECT pg_sleep(30)",
    running: () => psql("SELECT COUNT(*) FROM pg_stat_activity WHERE query = 'SELECT pg_sleep(30)' AND state = 'active'"),
  });
  await closeOverTransaction(page, "postgres", psql, () => succeeds(() => psql(`SET lock_timeout = '1s'; UPDATE ${keep} SET id = id`)));
  await disconnect(page);
}

async function onSqlite(page, dir) {
  const file = join(dir, "betik.db");
  sqliteClient(file, `CREATE TABLE ${keep} (id INTEGER PRIMARY KEY); INSERT INTO ${keep} VALUES (1), (2), (3);`);
  assert.equal(await openLocalFile(page, file), "");
  await ownTransaction(page, "sqlite", (sql) => sqliteClient(file, sql));
  await disconnect(page);
}

const studio = await startStudioPage(binary);
try {
  const { page, homeDir } = studio;
  await page.setViewportSize(LAPTOP);
  mariadb(
    `CREATE TABLE ${keep} (id INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO ${keep} VALUES (1), (2), (3);` +
      `CREATE TABLE ${notes} (t VARCHAR(100)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;` +
      `CREATE DATABASE ${dbA}; CREATE TABLE ${dbA}.t (id INT); CREATE DATABASE ${dbB}; CREATE TABLE ${dbB}.t (id INT);`,
  );
  psql(`CREATE TABLE ${keep} (id INT PRIMARY KEY); INSERT INTO ${keep} VALUES (1), (2), (3); CREATE TABLE ${notes} (t VARCHAR(100));`);

  await onMariadb(page);
  await onPostgres(page);
  await onSqlite(page, homeDir);

  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: scripts in a query tab on MariaDB, PostgreSQL and SQLite, read back by their clients");
} catch (e) {
  await screenshot(studio.page, "failure-studio-query-script").catch(() => undefined);
  throw e;
} finally {
  // the studio first: a tab's open transaction would hold the tables
  await studio.stop();
  try {
    mariadb(`DROP TABLE IF EXISTS ${keep}, ${notes}; DROP PROCEDURE IF EXISTS ${proc}; DROP DATABASE IF EXISTS ${dbA}; DROP DATABASE IF EXISTS ${dbB}`);
    psql(`DROP TABLE IF EXISTS ${keep}, ${notes}`);
  } catch {
    // The servers may be what failed.
  }
}
