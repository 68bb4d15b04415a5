// Browser test of a query tab whose connection the server ended: the run
// that finds it gone shows, in Turkish, that the server closed it and what
// went with it (the open transaction, the temporary table); the next run
// works on a new connection in the tab's database, and nothing ran again
// by itself. On MariaDB (KILL) and PostgreSQL (pg_terminate_backend), at
// 1366x768.
//   node studio_tab_reconnect.mjs <path to dravolin>
import assert from "node:assert/strict";
import {
  activePanel,
  connectServer,
  disconnect,
  LAPTOP,
  mariadbClient,
  mariadbServer,
  needServers,
  postgresServer,
  programArgs,
  psqlClient,
  queryDone,
  runSuffix,
  screenshot,
  startStudioPage,
  typeSql,
  unexpectedProblems,
  until,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);

const mariadb = (sql) => mariadbClient(my, sql);
const psql = (sql) => psqlClient(pg, sql);
const keep = `tr_keep_${runSuffix}`;
const lock = `tr_lock_${runSuffix}`;

async function script(page, sql) {
  await typeSql(page, sql);
  await page.click(`${activePanel} .run-script`);
  return queryDone(page);
}

// The tab holds a transaction and a temporary table; the server ends its
// connection (END, given the marker's holder); then two runs.
async function survives(page, engine, client, { begin, end, gone, count }) {
  const began = await script(page, begin);
  assert.equal(began.error, "", `${engine}: ${JSON.stringify(began)}`);
  end();
  await until(`${engine}: the server ended the tab's connection`, gone);
  assert.equal(client(count), "2", `${engine}: the server rolled the insert back`);

  const lost = await script(page, `INSERT INTO ${keep} VALUES (9);`);
  assert.match(lost.error, /Sunucu bu sekmenin bağlantısını kapattı/, `${engine}: ${JSON.stringify(lost)}`);
  assert.match(lost.error, /Açık transaction sunucuda geri alındı/, engine);
  assert.match(lost.error, /geçici tablolar/, engine);
  await screenshot(page, `tab-reconnect-${engine}`);

  const again = await script(page, `SELECT COUNT(*) FROM ${keep};`);
  assert.equal(again.error, "", `${engine}: the next run works: ${JSON.stringify(again)}`);
  assert.match(again.status, /^1 satır/, engine);
  assert.equal(client(count), "2", `${engine}: nothing ran again by itself`);
  assert.equal((await script(page, "SELECT COUNT(*) FROM tmp;")).error === "", false, `${engine}: the temporary table is gone`);
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize(LAPTOP);
  mariadb(`CREATE TABLE ${keep} (id INT PRIMARY KEY) ENGINE=InnoDB; INSERT INTO ${keep} VALUES (1), (2);`);
  psql(`CREATE TABLE ${keep} (id INT PRIMARY KEY); INSERT INTO ${keep} VALUES (1), (2);`);

  await connectServer(page, `e2e yeniden bağlanma MariaDB ${runSuffix}`, "mysql", my);
  let holder = "";
  await survives(page, "mysql", mariadb, {
    begin: `CREATE TEMPORARY TABLE tmp (id INT);\nSTART TRANSACTION;\nINSERT INTO ${keep} VALUES (3);\nDO GET_LOCK('${lock}', 0);`,
    end: () => {
      holder = mariadb(`SELECT IS_USED_LOCK('${lock}')`);
      assert.match(holder, /^\d+$/);
      mariadb(`KILL ${holder}`);
    },
    gone: () => mariadb(`SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ${holder}`) === "0",
    count: `SELECT COUNT(*) FROM ${keep}`,
  });
  await disconnect(page);

  await connectServer(page, `e2e yeniden bağlanma PostgreSQL ${runSuffix}`, "postgres", pg);
  let pid = "";
  await survives(page, "postgres", psql, {
    begin: `CREATE TEMP TABLE tmp (id int);\nBEGIN;\nINSERT INTO ${keep} VALUES (3);\nSET application_name = '${lock}';`,
    end: () => {
      pid = psql(`SELECT pid FROM pg_stat_activity WHERE application_name = '${lock}'`);
      assert.match(pid, /^\d+$/);
      psql(`SELECT pg_terminate_backend(${pid})`);
    },
    gone: () => psql(`SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ${pid}`) === "0",
    count: `SELECT COUNT(*) FROM ${keep}`,
  });
  await disconnect(page);

  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: a query tab runs its next statement after the server ended its connection");
} catch (e) {
  await screenshot(studio.page, "failure-studio-tab-reconnect").catch(() => undefined);
  throw e;
} finally {
  await studio.stop();
  try {
    mariadb(`DROP TABLE IF EXISTS ${keep}`);
    psql(`DROP TABLE IF EXISTS ${keep}`);
  } catch {
    // The servers may be what failed.
  }
}
