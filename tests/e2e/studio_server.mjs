// Browser test of "Sunucu" on the real MariaDB: a user made in the form with
// a password and a database grant, its statements previewed with the
// password masked, saved, logging in with the engine's own client and its
// grant lines listed; the process list and a confirmed kill of a sleeping
// client; then the user dropped after the question. On the real PostgreSQL,
// a psql client's pg_sleep cancelled from the process list, and a second
// one's backend ended.
//   node studio_server.mjs <path to dravolin>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  connectServer,
  disconnect,
  mariadbClient,
  mariadbServer,
  needServers,
  openTool,
  postgresServer,
  programArgs,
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

const user = `e2e_srv_${runSuffix}`;
const password = "it's a \\ secret";
const mariadb = (sql, opts) => mariadbClient(my, sql, opts);

async function text(page, selector) {
  return (await page.textContent(selector)) ?? "";
}

// The process list refreshed until a row holds MARK; that row's id.
async function processWith(page, tool, mark) {
  await page.click(`${tool} .server-part[data-part="processes"]`);
  for (let i = 0; i < 50; i++) {
    await page.click(`${tool} #server-processes-refresh`);
    await page.locator(`${tool} #server-processes`).waitFor();
    const id = await page.evaluate(
      ([p, m]) => [...document.querySelectorAll(`${p} #server-processes tbody tr`)].find((r) => r.textContent.includes(m))?.dataset.id ?? "",
      [tool, mark],
    );
    if (id) return id;
    await page.waitForTimeout(100); // a pause between refreshes; the caller says what was not listed
  }
  return "";
}

// psql running SQL; its exit code, and what it wrote to stderr, when it ends.
function psqlRunning(sql) {
  const child = spawn("psql", ["-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", pg.database, "-Atc", sql], {
    env: { ...process.env, PGPASSWORD: pg.password },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const ended = new Promise((resolve) => child.on("exit", (code) => resolve({ code, stderr })));
  return { child, ended };
}

const studio = await startStudioPage(binary);
let sleeper;
try {
  const { page } = studio;
  await connectServer(page, "e2e sunucu MariaDB", "mysql", my);
  const tool = await openTool(page, "server");

  // A new user: the statements come back from the core with the password masked.
  await page.fill(`${tool} #server-user`, user);
  await page.fill(`${tool} #server-host`, "%");
  await page.fill(`${tool} #server-password`, password);
  await page.click(`${tool} #server-add-privilege`);
  const row = `${tool} .server-privilege[data-index="0"]`;
  await page.selectOption(`${row} .privilege-scope`, "database");
  await page.fill(`${row} .privilege-database`, my.database);
  await page.fill(`${row} .privilege-names`, "select, insert");
  const want = `CREATE USER '${user}'@'%' IDENTIFIED BY '[REDACTED]';\n\nGRANT SELECT, INSERT ON \`${my.database}\`.* TO '${user}'@'%'`;
  await waitUntil(page, "the user's statement in the DDL box", ([p, w]) => document.querySelector(`${p} #server-user-ddl`)?.textContent === w, [tool, want], {
    timeout: 10000,
  }).catch(async (e) => {
    assert.equal(await text(page, `${tool} #server-user-ddl`), want);
    throw e;
  });
  assert.ok(!(await page.content()).includes("secret"), "the password is never shown");
  await page.click(`${tool} #server-user-save`);
  await waitUntil(page, "the user's saved status", (p) => /kaydedildi/.test(document.querySelector(`${p} #server-status`)?.textContent ?? ""), tool);
  assert.equal(await text(page, `${tool} #server-error`), "");
  assert.equal(mariadb("SELECT 1", { user, password }), "1");

  // Picked from the list, its grant lines are the server's.
  await page.click(`${tool} .server-user[data-user="${user}"]`);
  await page.locator(`${tool} #server-grants .server-grant`).first().waitFor();
  const grants = await page.$$eval(`${tool} #server-grants .server-grant`, (l) => l.map((e) => e.textContent));
  assert.deepEqual(grants, mariadb(`SHOW GRANTS FOR '${user}'@'%'`).split("\n"));

  // A sleeping client of that user, listed and killed after the question.
  sleeper = spawn("mariadb", ["--comments", "-h", my.host, "-P", my.port, "-u", user, "-N", "-B", "-e", `SELECT SLEEP(60) /* ${user} */`], {
    env: { ...process.env, MYSQL_PWD: password },
    stdio: "ignore",
  });
  const ended = new Promise((resolve) => sleeper.on("exit", (code) => resolve(code)));
  await page.click(`${tool} .server-part[data-part="processes"]`);
  const id = await processWith(page, tool, `/* ${user} */`);
  assert.ok(id, "the sleeping client is listed");
  page.once("dialog", (d) => {
    assert.match(d.message(), new RegExp(`^${id} numaralı işlem sonlandırılsın mı\\?$`));
    void d.accept();
  });
  await page.click(`${tool} #server-processes tr[data-id="${id}"] .process-kill`);
  await waitUntil(page, `the process ${id} ended`, ([p, i]) => document.querySelector(`${p} #server-status`)?.textContent === `${i}: işlem sonlandırıldı`, [tool, id]);
  assert.notEqual(await ended, 0, "the killed client ends with an error");
  sleeper = undefined;

  // Dropped after the question.
  await page.click(`${tool} .server-part[data-part="users"]`);
  await page.click(`${tool} .server-user[data-user="${user}"]`);
  page.once("dialog", (d) => void d.accept());
  await page.click(`${tool} #server-user-drop`);
  await waitUntil(page, "the user's dropped status", (p) => /silindi/.test(document.querySelector(`${p} #server-status`)?.textContent ?? ""), tool);
  assert.equal(mariadb(`SELECT count(*) FROM mysql.user WHERE user = '${user}'`), "0");
  assert.equal(await page.locator(`${tool} .server-user[data-user="${user}"]`).count(), 0);

  await disconnect(page);

  // PostgreSQL: a psql client's statement cancelled, its session left open,
  // then another's backend ended with its session.
  await connectServer(page, "e2e sunucu PostgreSQL", "postgres", pg);
  const pgTool = await openTool(page, "server");
  for (const { queryOnly, button, question, done, ending } of [
    {
      queryOnly: true,
      button: ".process-cancel",
      question: "numaralı işlemin sorgusu iptal edilsin mi?",
      done: "sorgu iptal edildi",
      ending: /canceling statement due to user request/,
    },
    {
      queryOnly: false,
      button: ".process-kill",
      question: "numaralı işlem sonlandırılsın mı?",
      done: "işlem sonlandırıldı",
      ending: /terminating connection due to administrator command/,
    },
  ]) {
    const mark = `e2e_pg_${queryOnly ? "cancel" : "kill"}_${runSuffix}`;
    const psql = psqlRunning(`SELECT pg_sleep(60) /* ${mark} */`);
    sleeper = psql.child;
    const pid = await processWith(page, pgTool, `/* ${mark} */`);
    assert.ok(pid, `the sleeping psql is listed (${mark})`);
    page.once("dialog", (d) => {
      assert.equal(d.message(), `${pid} ${question}`);
      void d.accept();
    });
    await page.click(`${pgTool} #server-processes tr[data-id="${pid}"] ${button}`);
    await waitUntil(page, `the status ${pid}: ${done}`, ([p, t]) => document.querySelector(`${p} #server-status`)?.textContent === t, [pgTool, `${pid}: ${done}`]);
    const { code, stderr } = await psql.ended;
    assert.notEqual(code, 0, "psql ends with an error");
    assert.match(stderr, ending);
    sleeper = undefined;
  }
  assert.equal(await text(page, `${pgTool} #server-error`), "");
  await disconnect(page);

  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: a user made, granted, its client killed and dropped from the server screen; a PostgreSQL statement cancelled and a backend ended");
} catch (e) {
  await screenshot(studio.page, "failure-studio-server").catch(() => undefined);
  throw e;
} finally {
  sleeper?.kill();
  try {
    mariadb(`DROP USER IF EXISTS '${user}'@'%'`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
