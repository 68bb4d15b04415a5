// Browser test of procedure calls and of a lost connection, on the real
// MariaDB and PostgreSQL servers. MariaDB: a procedure with IN, OUT and INOUT
// parameters called from the tree shows its outputs and result set; its
// insert stays, and with "Sonra geri al" it is rolled back (both read with
// the mariadb client); its definition opens read-only. PostgreSQL: the procedure's parameters are listed with
// their directions and the core's refusal is shown. On both, a session whose
// server connections are ended (its account barred from logging in again)
// says "Bağlantı koptu"; reconnecting fails while barred and works after.
//   node studio_calls.mjs <path to dravolin>
import { randomBytes } from "node:crypto";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  connectServer,
  disconnect,
  gridText,
  mariadbClient,
  mariadbServer,
  needServers,
  postgresServer,
  programArgs,
  psqlClient,
  refreshTree,
  runSql,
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

const calls = `e2e_calls_${runSuffix}`;
const proc = `e2e_proc_${runSuffix}`;
const lostUser = `e2e_lost_${runSuffix}`;
const lostPassword = randomBytes(12).toString("hex");

const root = (sql) => mariadbClient(my, sql, { user: "root", password: my.rootPassword });

async function openCall(page, database, routine) {
  await refreshTree(page);
  const db = page.locator(`.object-tree li[data-database="${database}"]`);
  await db.locator(".tree-db").click();
  const group = db.locator('li[data-group="routines"]');
  await group.locator(".tree-group").click();
  await group.locator(`li[data-routine="${routine}"] button.tree-call`).click();
  const panel = `${activePanel}[data-kind="procedure"]`;
  await page.locator(panel).waitFor();
  return panel;
}

async function callProcedure(page, panel, values, { rollback = false } = {}) {
  for (const [name, v] of Object.entries(values)) await page.fill(`${panel} tr[data-param="${name}"] .param-value`, v);
  await page.setChecked(`${panel} .rollback-after`, rollback);
  await page.click(`${panel} .call`);
  await waitUntil(page, "the procedure call's status or error", (p) => {
    const status = document.querySelector(`${p} .procedure-status`);
    const error = document.querySelector(`${p} .procedure-error`)?.textContent ?? "";
    return error !== "" || (status?.dataset.running === "false" && status.textContent !== "");
  }, panel);
  return {
    status: await page.textContent(`${panel} .procedure-status`),
    error: await page.textContent(`${panel} .procedure-error`),
    outputs: await page.$$eval(`${panel} .outputs li`, (li) => li.map((e) => e.textContent)),
  };
}

async function paramModes(page, panel) {
  return page.$$eval(`${panel} tr[data-param]`, (rows) =>
    rows.map((r) => [r.dataset.param, r.querySelector("select").value, r.querySelector(".param-value").disabled]),
  );
}

async function mariadbCalls(page) {
  await connectServer(page, "e2e MariaDB çağrı", "mysql", my);
  for (const sql of [
    `CREATE TABLE ${calls} (n INT)`,
    // between DELIMITER lines, as the server's client takes a body with semicolons
    `DELIMITER $$\nCREATE PROCEDURE ${proc}(IN a INT, OUT b VARCHAR(20), INOUT c INT) BEGIN ` +
      `INSERT INTO ${calls} VALUES (a); SET b = CONCAT('çift ', a * 2); SET c = c + a; SELECT a AS girilen, c AS yeni; END$$\nDELIMITER ;`,
  ]) {
    const setup = await runSql(page, sql);
    assert.equal(setup.error, "", sql);
  }
  const panel = await openCall(page, my.database, proc);
  assert.deepEqual(await paramModes(page, panel), [
    ["a", "IN", false],
    ["b", "OUT", true],
    ["c", "INOUT", false],
  ]);

  const kept = await callProcedure(page, panel, { a: "5", c: "10" });
  assert.equal(kept.error, "");
  assert.deepEqual(kept.outputs, ["b = çift 10", "c = 15"]);
  assert.deepEqual(await gridText(page, panel), [["5", "15"]]);
  assert.equal(mariadbClient(my, `SELECT GROUP_CONCAT(n) FROM ${calls}`), "5");
  await screenshot(page, "mariadb-procedure");

  // Rolled back after the call: the outputs still come, the insert does not stay.
  const undone = await callProcedure(page, panel, { a: "7", c: "1" }, { rollback: true });
  assert.equal(undone.error, "");
  assert.match(undone.status, /geri alındı$/);
  assert.deepEqual(undone.outputs, ["b = çift 14", "c = 8"]);
  assert.equal(mariadbClient(my, `SELECT GROUP_CONCAT(n) FROM ${calls}`), "5");

  // A value its editor refuses is not sent.
  const refused = await callProcedure(page, panel, { a: "beş" });
  assert.match(refused.error, /^a: Tam sayı bekleniyor/);

  // Its definition opens read-only from the tree, and leads to the same call tab.
  await page.locator(`.object-tree li[data-routine="${proc}"] button.tree-routine`).click();
  const definition = `${activePanel}[data-kind="routine"]`;
  await page.locator(`${definition} .routine-tab[data-loaded="true"]`).waitFor();
  assert.match(await page.textContent(`${definition} .cm-content`), new RegExp(`CREATE .*PROCEDURE \`${proc}\``));
  assert.equal(await page.getAttribute(`${definition} .cm-content`, "contenteditable"), "false");
  await page.click(`${definition} .open-call`);
  await page.locator(`${activePanel}[data-kind="procedure"][data-tab="Çağır: ${proc}"]`).waitFor();
  await disconnect(page);
}

async function postgresCalls(page) {
  await connectServer(page, "e2e PostgreSQL çağrı", "postgres", pg);
  for (const sql of [
    `CREATE TABLE ${calls} (n int)`,
    `CREATE PROCEDURE ${proc}(IN a int, OUT c int, INOUT b text DEFAULT NULL) LANGUAGE plpgsql AS ` +
      `$$ BEGIN INSERT INTO ${calls} VALUES (a); b := 'çift ' || a * 2; c := a + 1; END $$`,
  ]) {
    const setup = await runSql(page, sql);
    assert.equal(setup.error, "", sql);
  }
  const panel = await openCall(page, pg.database, proc);
  assert.deepEqual(await paramModes(page, panel), [
    ["a", "IN", false],
    ["c", "OUT", true],
    ["b", "INOUT", false],
  ]);
  const r = await callProcedure(page, panel, { a: "5", b: "x" });
  assert.equal(r.error, "Bilinmeyen hata: Procedure çalıştırma şu anda MySQL/MariaDB ile sınırlıdır.");
  assert.equal(psqlClient(pg, `SELECT count(*) FROM ${calls}`), "0");
  await disconnect(page);
}

// The session's connections are ended from outside while its account may
// not log in: the banner shows, found by the page's periodic check (its clock
// moved on) or after the next query fails; reconnecting fails until the
// account is let in again.
const drops = [
  {
    name: "MariaDB",
    notice: "timer",
    engine: "mysql",
    server: my,
    create: () =>
      root(
        `CREATE USER '${lostUser}'@'127.0.0.1' IDENTIFIED BY '${lostPassword}'; ` +
          `GRANT SELECT ON \`${my.database}\`.* TO '${lostUser}'@'127.0.0.1'`,
      ),
    bar: () => root(`ALTER USER '${lostUser}'@'127.0.0.1' ACCOUNT LOCK; KILL USER '${lostUser}'`),
    admit: () => root(`ALTER USER '${lostUser}'@'127.0.0.1' ACCOUNT UNLOCK`),
    drop: () => root(`DROP USER IF EXISTS '${lostUser}'@'127.0.0.1'`),
  },
  {
    name: "PostgreSQL",
    notice: "query",
    engine: "postgres",
    server: pg,
    create: () => psqlClient(pg, `CREATE ROLE ${lostUser} LOGIN PASSWORD '${lostPassword}'`),
    bar: () =>
      psqlClient(
        pg,
        `ALTER ROLE ${lostUser} NOLOGIN; SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = '${lostUser}'`,
      ),
    admit: () => psqlClient(pg, `ALTER ROLE ${lostUser} LOGIN`),
    drop: () => psqlClient(pg, `DROP ROLE IF EXISTS ${lostUser}`),
  },
];

async function lostAndReconnected(page, d) {
  d.create();
  try {
    // Time still flows; the session's check (set up at connect) can be moved on.
    if (d.notice === "timer") await page.clock.install();
    await connectServer(page, `e2e kopan ${d.name}`, d.engine, d.server, { user: lostUser, password: lostPassword });
    assert.equal((await runSql(page, "SELECT 1 AS bir")).error, "");
    d.bar();

    if (d.notice === "query") {
      const failed = await runSql(page, "SELECT 2 AS iki");
      assert.notEqual(failed.error, "");
    } else {
      await page.clock.fastForward(31000);
    }
    const banner = page.locator(`${activeSession} .lost[role="alert"]`);
    // Well before the check's own 30 s.
    await banner.waitFor({ timeout: 10000 });
    assert.match(await banner.textContent(), /Bağlantı koptu/);
    assert.equal(await page.getAttribute(`${activeSession} .connection-state`, "data-connected"), "false");
    assert.match(await page.textContent(`${activeSession} .connection-state`), /^\s*Koptu: /);
    assert.match(await page.textContent(".session-list li.on"), /koptu/);
    await screenshot(page, `lost-${d.engine}`);

    // Still barred: the reconnect fails and says why; the banner stays.
    await page.click(`${activeSession} .reconnect-lost`);
    await waitUntil(page, "the failed reconnect's message",
      (s) => /^Yeniden bağlanma başarısız: /.test(document.querySelector(`${s} .session-message`)?.textContent ?? ""),
      activeSession,
    );
    assert.equal(await banner.count(), 1);

    d.admit();
    await page.click(`${activeSession} .reconnect-lost`);
    await banner.waitFor({ state: "detached" });
    assert.equal(await page.textContent(`${activeSession} .session-message`), "Yeniden bağlandı");
    assert.match(await page.textContent(`${activeSession} .connection-state`), /^\s*Bağlı: /);
    const again = await runSql(page, "SELECT 3 AS uc");
    assert.equal(again.error, "");
    assert.deepEqual(await gridText(page), [["3"]]);
    await disconnect(page);
  } finally {
    d.drop();
  }
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await mariadbCalls(page);
  await postgresCalls(page);
  for (const d of drops) await lostAndReconnected(page, d);
  // The refusals above were asked for.
  const other = unexpectedProblems(studio.problems, /^Failed to load resource: the server responded with a status of 4\d\d\b/);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: procedure calls and a lost connection on MariaDB and PostgreSQL");
} catch (e) {
  await screenshot(studio.page, "failure-studio-calls").catch(() => undefined);
  throw e;
} finally {
  for (const clean of [
    () => mariadbClient(my, `DROP PROCEDURE IF EXISTS ${proc}`),
    () => mariadbClient(my, `DROP TABLE IF EXISTS ${calls}`),
    () => psqlClient(pg, `DROP PROCEDURE IF EXISTS ${proc}`),
    () => psqlClient(pg, `DROP TABLE IF EXISTS ${calls}`),
  ]) {
    try {
      clean();
    } catch {
      // The servers may be what failed.
    }
  }
  const end = await studio.stop();
  assert.deepEqual(end, { code: 0, signal: null }, `dravolin ended with ${JSON.stringify(end)}`);
}
