// Browser test against the real test servers: MariaDB profiles made in the
// form (direct, through the SSH server and through a SOCKS5 and an HTTP
// proxy), the tree, a query of 100,000
// rows scrolled to its last row, a cell edited and read back with the
// mariadb client, an edit the core refuses (a keyless table whose two rows
// match), two slow queries in two tabs while the tree still answers; on
// PostgreSQL a profile, a query and an edit read back with psql.
//   node studio_servers.mjs <path to dravolin>
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  applyEdits,
  connect,
  connectServer,
  disconnect,
  editCell,
  gridText,
  mariadbClient,
  mariadbServer,
  needServers,
  openTable,
  postgresServer,
  programArgs,
  psqlClient,
  queryDone,
  refreshTree,
  requireServer,
  runSql,
  runSuffix,
  saveProfile,
  screenshot,
  serverValue,
  setSetting,
  sshServer,
  startStudioPage,
  unexpectedProblems,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

const my = mariadbServer();
const pg = postgresServer();
const ssh = sshServer();
const socks = {
  host: requireServer("DV_DANTE_HOST"),
  port: serverValue("DV_DANTE_AUTH_PORT"),
  user: serverValue("DV_DANTE_USER"),
  password: serverValue("DV_DANTE_PASSWORD"),
};
const http = {
  host: requireServer("DV_TINYPROXY_HOST"),
  port: serverValue("DV_TINYPROXY_PORT"),
  user: serverValue("DV_TINYPROXY_USER"),
  password: serverValue("DV_TINYPROXY_PASSWORD"),
};
needServers(my, pg, ssh, socks, http);

const keyed = `e2e_page_k_${runSuffix}`;
const keyless = `e2e_page_n_${runSuffix}`;

const mariadb = (sql) => mariadbClient(my, sql);
const psql = (sql) => psqlClient(pg, sql);

const panelOf = (title) => `${activeSession} .tab-panel[data-tab="${title}"]`;

async function mariadbWorks(page) {
  const item = await saveProfile(page, {
    name: "e2e MariaDB",
    engine: "mysql",
    values: {
      "#profile-host": my.host,
      "#profile-port": my.port,
      "#profile-user": my.user,
      "#profile-password": my.password,
      "#profile-database": my.database,
    },
  });
  // The stored password is never put back into the field.
  await item.locator("button.edit").click();
  assert.equal(await page.inputValue("#profile-password"), "");
  assert.match(await page.getAttribute("#profile-password", "placeholder"), /kayıtlı/);
  await page.click("#profile-cancel");

  await connect(page, item);
  assert.match(await page.textContent(`${activeSession} .connection-state`), /MariaDB/i);
  assert.match(await page.textContent(`${activeSession} .route`), /doğrudan/);
  await page.click(`${activeSession} .ping`);
  await page.locator(`${activeSession} .session-message`, { hasText: "Sunucu yanıt verdi" }).waitFor();

  // The MySQL client runs one statement a call.
  for (const sql of [
    `CREATE TABLE ${keyed} (id INT PRIMARY KEY, v VARCHAR(40)) CHARACTER SET utf8mb4`,
    `INSERT INTO ${keyed} VALUES (1, 'bir'), (2, 'iki')`,
    `CREATE TABLE ${keyless} (v INT)`,
    `INSERT INTO ${keyless} VALUES (5), (5)`,
  ]) {
    const setup = await runSql(page, sql);
    assert.equal(setup.error, "");
  }

  // 100,000 rows of 10 columns; the end of the grid is reached by keyboard
  // (every row of the result, not the default limit's).
  await setSetting(page, "max_query_rows", 0);
  const big = await runSql(
    page,
    "SELECT seq AS n, seq * 2 AS c2, seq * 3 AS c3, CONCAT('satır ', seq) AS c4, seq % 7 AS c5, " +
      "seq + 0.5 AS c6, NULL AS c7, seq * 8 AS c8, 'x' AS c9, seq * 10 AS c10 FROM seq_1_to_100000",
  );
  assert.equal(big.error, "");
  assert.match(big.status, /^100\.000 satır/);
  await page.click(`${activePanel} .grid .row[data-row="0"] .cell[data-col="0"]`);
  await page.keyboard.press("Control+End");
  await page.locator(`${activePanel} .grid .row[data-row="99999"]`).waitFor();
  const last = (await gridText(page)).at(-1);
  assert.equal(last[0], "100000");
  const drawn = await page.locator(`${activePanel} .grid .row`).count();
  assert.ok(drawn < 120, `rows in the document: ${drawn}`);
  await screenshot(page, "mariadb-100k-end");

  // The tree: the database, its tables; a table opened, a cell edited.
  let panel = await openTable(page, my.database, keyed);
  assert.deepEqual(await gridText(page, panel), [["1", "bir"], ["2", "iki"]]);
  await editCell(page, panel, 0, 1, "değişti");
  assert.equal(await page.locator(`${panel} .grid .cell.changed`).count(), 1);
  const applied = await applyEdits(page, panel);
  assert.equal(applied.error, "");
  assert.equal(mariadb(`SELECT v FROM ${keyed} WHERE id = 1`), "değişti");
  await screenshot(page, "mariadb-table");

  // No key and two equal rows: the core refuses, nothing changes, the edit stays pending.
  panel = await openTable(page, my.database, keyless);
  await editCell(page, panel, 0, 0, "6");
  const refused = await applyEdits(page, panel);
  assert.notEqual(refused.error, "");
  assert.equal(mariadb(`SELECT GROUP_CONCAT(v) FROM ${keyless}`), "5,5");
  assert.equal(await page.textContent(`${panel} .changes-apply`), "Uygula (1)");
  await page.click(`${panel} .changes-discard`);
  await screenshot(page, "mariadb-refused-edit");

  // Two slow queries in two tabs; meanwhile the tree loads again and answers.
  await page.locator(`${activeSession} .tab-title`, { hasText: "Sorgu 1" }).click();
  await runSql(page, "SELECT SLEEP(3) AS s, 1 AS tab", { wait: false, panel: panelOf("Sorgu 1") });
  await page.click(`${activeSession} .tab-new`);
  await runSql(page, "SELECT SLEEP(3) AS s, 2 AS tab", { wait: false, panel: panelOf("Sorgu 2") });
  const started = Date.now();
  await refreshTree(page);
  const db = page.locator(`.object-tree li[data-database="${my.database}"]`);
  await db.locator(".tree-db").click();
  await db.locator(`li[data-table="${keyed}"]`).waitFor();
  const treeMs = Date.now() - started;
  const stillRunning = await page.$$eval(`${activeSession} .query-status[data-running="true"]`, (s) => s.length);
  assert.equal(stillRunning, 2, `the tree took ${treeMs} ms, the queries had ended`);
  for (const [title, n] of [["Sorgu 1", "1"], ["Sorgu 2", "2"]]) {
    const r = await queryDone(page, panelOf(title));
    assert.equal(r.error, "");
    // A hidden tab draws its grid when it comes to the front.
    await page.locator(`${activeSession} .tab-title`, { hasText: title }).click();
    await page.locator(`${panelOf(title)} .grid .row`).first().waitFor();
    assert.deepEqual(await gridText(page, panelOf(title)), [["0", n]]);
  }
  await disconnect(page);
}

// The same MariaDB through the SSH server and through each proxy, every
// block filled in the form; the session shows its route, and the block's
// stored secret is not put back into its field.
function routes() {
  return [
    {
      name: "SSH",
      select: { "#profile-net": "sshtunnel" },
      fill: {
        "#profile-ssh-host": ssh.host,
        "#profile-ssh-port": ssh.port,
        "#profile-ssh-user": ssh.user,
        "#profile-ssh-password": ssh.password,
      },
      secret: "#profile-ssh-password",
      route: `Yol: SSH: ${ssh.host}:${ssh.port}`,
    },
    {
      name: "SOCKS5",
      proxy: "socks5",
      fill: {
        "#profile-proxy-host": socks.host,
        "#profile-proxy-port": socks.port,
        "#profile-proxy-user": socks.user,
        "#profile-proxy-password": socks.password,
      },
      secret: "#profile-proxy-password",
      route: `Yol: proxy (socks5): ${socks.host}:${socks.port}`,
    },
    {
      name: "HTTP",
      proxy: "http",
      fill: {
        "#profile-proxy-host": http.host,
        "#profile-proxy-port": http.port,
        "#profile-proxy-user": http.user,
        "#profile-proxy-password": http.password,
      },
      secret: "#profile-proxy-password",
      route: `Yol: proxy (http): ${http.host}:${http.port}`,
    },
  ];
}

async function mariadbThrough(page, r) {
  const name = `e2e MariaDB ${r.name}`;
  await page.click("#profile-new");
  await page.fill("#profile-name", name);
  await page.selectOption("#profile-engine", "mysql");
  for (const [id, v] of Object.entries(r.select ?? {})) await page.selectOption(id, v);
  if (r.proxy) {
    await page.check("#profile-use-proxy");
    await page.selectOption("#profile-proxy-kind", r.proxy);
  }
  for (const [id, v] of Object.entries({
    "#profile-host": my.host,
    "#profile-port": my.port,
    "#profile-user": my.user,
    "#profile-password": my.password,
    "#profile-database": my.database,
    ...r.fill,
  }))
    await page.fill(id, v);
  await page.click("#profile-save");
  const item = page.locator("#profile-list li", { hasText: name });
  await item.waitFor();
  await item.locator("button.edit").click();
  assert.equal(await page.inputValue(r.secret), "");
  assert.match(await page.getAttribute(r.secret, "placeholder"), /kayıtlı/);
  await page.click("#profile-cancel");

  await connect(page, item);
  assert.equal(await page.textContent(`${activeSession} .route`), r.route);
  const q = await runSql(page, "SELECT 40 + 2 AS n");
  assert.equal(q.error, "");
  assert.deepEqual(await gridText(page), [["42"]]);
  await disconnect(page);
}

async function postgresWorks(page) {
  await connectServer(page, "e2e PostgreSQL", "postgres", pg);
  assert.match(await page.textContent(`${activeSession} .connection-state`), /PostgreSQL/i);
  for (const sql of [
    `CREATE TABLE ${keyed} (id int PRIMARY KEY, v text, d date)`,
    `INSERT INTO ${keyed} VALUES (1, 'bir', '2024-01-02')`,
  ]) {
    const setup = await runSql(page, sql);
    assert.equal(setup.error, "");
  }
  const series = await runSql(page, "SELECT g AS n, g * 2 AS iki FROM generate_series(1, 1000) g");
  assert.match(series.status, /^1\.000 satır/);
  const failed = await runSql(page, "SELECT * FROM yok_boyle_tablo");
  assert.match(failed.error, /yok_boyle_tablo/);

  const panel = await openTable(page, pg.database, keyed);
  assert.deepEqual(await gridText(page, panel), [["1", "bir", "2024-01-02"]]);
  // A date typed wrongly is refused by its editor; a good one goes through.
  await page.dblclick(`${panel} .grid .row[data-row="0"] .cell[data-col="2"]`);
  await page.fill(`${panel} .cell-editor`, "2 Ocak");
  await page.keyboard.press("Enter");
  await page.locator(`${panel} .editor-error`).waitFor();
  await page.fill(`${panel} .cell-editor`, "2025-03-04");
  await page.keyboard.press("Enter");
  await editCell(page, panel, 0, 1, "değişti");
  const applied = await applyEdits(page, panel);
  assert.equal(applied.error, "");
  assert.equal(psql(`SELECT v || ' ' || d FROM ${keyed} WHERE id = 1`), "değişti 2025-03-04");
  await screenshot(page, "postgres-table");
  psql(`DROP TABLE ${keyed}`);
  await disconnect(page);
}

const studio = await startStudioPage(binary, { knownHosts: ssh.knownHosts });
try {
  const { page } = studio;
  await mariadbWorks(page);
  for (const r of routes()) await mariadbThrough(page, r);
  await postgresWorks(page);
  // The refused edit's reply is the only failure asked for.
  const other = unexpectedProblems(studio.problems, /^Failed to load resource: the server responded with a status of 4\d\d\b/);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: studio against MariaDB and PostgreSQL");
} catch (e) {
  await screenshot(studio.page, "failure-studio-servers").catch(() => undefined);
  throw e;
} finally {
  try {
    mariadb(`DROP TABLE IF EXISTS ${keyed}, ${keyless}`);
    psql(`DROP TABLE IF EXISTS ${keyed}`);
  } catch {
    // The servers may be what failed.
  }
  const end = await studio.stop();
  assert.deepEqual(end, { code: 0, signal: null }, `dravolin ended with ${JSON.stringify(end)}`);
}
