// Browser test of a query tab whose connection the server ended: the run
// that finds it gone shows, in Turkish, that the server closed it and what
// went with it (the open transaction, the temporary table); the next run
// works on a new connection in the tab's database, and nothing ran again
// by itself. On MariaDB (KILL) and PostgreSQL (pg_terminate_backend), and
// on MariaDB through an SSH tunnel whose link drops (the processes of an
// sshd of the test's own serving it killed): the next run opens the tunnel
// again. At 1366x768.
//   node studio_tab_reconnect.mjs <path to dravolin>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, connect as tcpConnect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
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
  serverValue,
  sshServer,
  startStudioPage,
  typeSql,
  unexpectedProblems,
  until,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
const ssh = sshServer();
needServers(my, pg, ssh);

const mariadb = (sql) => mariadbClient(my, sql);
const psql = (sql) => psqlClient(pg, sql);
const keep = `tr_keep_${runSuffix}`;
const lock = `tr_lock_${runSuffix}`;

// Every process below ROOT, from /proc's parent links.
function descendants(root) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const [state, parent] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (state !== "Z") parents.set(Number(name), Number(parent));
    } catch {
      // Ended meanwhile.
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; ++i) for (const [pid, parent] of parents) if (parent === out[i]) out.push(pid);
  return out.slice(1);
}

const freePort = () =>
  new Promise((resolve, reject) => {
    const s = createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on("error", reject);
  });

const accepts = (port) =>
  new Promise((resolve) => {
    const c = tcpConnect(port, "127.0.0.1", () => {
      c.destroy();
      resolve(true);
    });
    c.on("error", () => resolve(false));
  });

// An sshd of the test's own on a free port, from the test sshd's settings,
// with a known-hosts file naming it; the shared server is never cut.
async function ownSshd() {
  const port = await freePort();
  const dir = mkdtempSync(join(tmpdir(), "dv-e2e-sshd-"));
  const config = join(dir, "sshd.conf");
  const shared = readFileSync(serverValue("DV_SSH_CONFIG"), "utf8");
  writeFileSync(config, shared.replace(/(^|\n)Port [0-9]+/, `$1Port ${port}`));
  const child = spawn("/usr/sbin/sshd", ["-D", "-e", "-f", config, "-o", `PidFile=${join(dir, "sshd.pid")}`], {
    stdio: "ignore",
  });
  await until("the test's sshd accepts", () => accepts(port));
  const hostKey = readFileSync(serverValue("DV_SSH_HOST_KEY_PUB"), "utf8").split(" ").slice(0, 2).join(" ");
  const knownHosts = join(dir, "known_hosts");
  writeFileSync(knownHosts, `[127.0.0.1]:${port} ${hostKey}\n`);
  return {
    port,
    knownHosts,
    // SIGKILL of what serves its sessions: their connections close.
    killSessions() {
      const serving = descendants(child.pid);
      for (const pid of serving) process.kill(pid, "SIGKILL");
      return serving.length;
    },
    sessions: () => descendants(child.pid).length,
    stop() {
      child.kill("SIGTERM");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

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

const sshd = await ownSshd();
const studio = await startStudioPage(binary, { knownHosts: sshd.knownHosts });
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

  // Through the tunnel: the link drops under the idle tab.
  await connectServer(page, `e2e yeniden bağlanma SSH ${runSuffix}`, "mysql", my, {
    select: { "#profile-net": "sshtunnel" },
    values: {
      "#profile-ssh-host": "127.0.0.1",
      "#profile-ssh-port": sshd.port,
      "#profile-ssh-user": ssh.user,
      "#profile-ssh-password": ssh.password,
    },
  });
  const through = await script(page, "SELECT CONNECTION_ID();");
  assert.equal(through.error, "", `ssh: ${JSON.stringify(through)}`);
  assert.ok(sshd.killSessions() > 0, "ssh: the session's server processes");
  await until("ssh: the link dropped", () => sshd.sessions() === 0);
  const cut = await script(page, `SELECT COUNT(*) FROM ${keep};`);
  assert.match(cut.error, /Sunucu bu sekmenin bağlantısını kapattı/, `ssh: ${JSON.stringify(cut)}`);
  await screenshot(page, "tab-reconnect-ssh");
  const reopened = await script(page, `SELECT COUNT(*) FROM ${keep};`);
  assert.equal(reopened.error, "", `ssh: the next run goes through a new tunnel: ${JSON.stringify(reopened)}`);
  assert.match(reopened.status, /^1 satır/, "ssh");
  assert.ok(sshd.sessions() > 0, "ssh: a new session on the test's sshd");
  await disconnect(page);

  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: a query tab runs its next statement after the server or the SSH link ended its connection");
} catch (e) {
  await screenshot(studio.page, "failure-studio-tab-reconnect").catch(() => undefined);
  throw e;
} finally {
  await studio.stop();
  sshd.stop();
  try {
    mariadb(`DROP TABLE IF EXISTS ${keep}`);
    psql(`DROP TABLE IF EXISTS ${keep}`);
  } catch {
    // The servers may be what failed.
  }
}
