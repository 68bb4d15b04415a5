// The studio's resident size over a day's work: a Release dravolin with its
// page open in Chromium, two sessions (MariaDB and PostgreSQL) and the
// commands of a day run ROUNDS times through a socket as the page's own:
// queries (query tabs, the pooled query road, table pages), CSV imports,
// exports (a table read by the core, a query's rows sent by the page, an SQL
// dump to a file), syncs both ways, an M1 backup, a full backup, the pack
// inspected and restored. Prints the studio's resident size idle at the
// start, right after the battery, every SAMPLE_SECONDS while it sits idle
// for IDLE_SECONDS (600 by default), and the last sample over the start.
// SMAPS=<folder>: the studio's /proc smaps at the start and at the end there.
// A second dravolin given (the build before a change) runs the same battery
// in turn with the first, each round, and sits idle beside it.
//   node day.mjs <path to dravolin> [<path to the dravolin to compare>]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { mariadbServer, postgresServer, psqlClient, runSuffix, startStudio } from "../../tests/e2e/support/studio.mjs";

const binaries = process.argv.slice(2);
assert.ok(binaries.length > 0, "usage: node day.mjs <dravolin> [<dravolin to compare>], with the MariaDB and PostgreSQL test servers running");
const rounds = Number(process.env.ROUNDS ?? 2);
const rows = Number(process.env.ROWS ?? 200000);
const idleSeconds = Number(process.env.IDLE_SECONDS ?? 600);
const sampleSeconds = Number(process.env.SAMPLE_SECONDS ?? 30);

const my = mariadbServer();
const pg = postgresServer();
assert.ok(my.host && pg.host, "the MariaDB and PostgreSQL test servers are not running");
const db = `dv_day_${runSuffix}`;
const work = mkdtempSync(join(tmpdir(), "dv-day-"));

const rootSql = (sql) =>
  execFileSync("mariadb", ["-h", my.host, "-P", my.port, "-u", "root", `-p${my.rootPassword}`, "--skip-ssl", "--default-character-set=utf8mb4", "-N", "-B", "-e", sql], {
    encoding: "utf8",
  }).trim();

// The studio's resident and anonymous sizes in MiB.
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, "m").exec(status)?.[1] ?? 0);
  return { rss: kib("VmRSS") / 1024, anon: kib("RssAnon") / 1024, peak: kib("VmHWM") / 1024 };
}
const mib = (m) => `${m.rss.toFixed(1)} MiB (${m.anon.toFixed(1)} anonymous)`;
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const keepSmaps = (s, name) =>
  process.env.SMAPS && writeFileSync(join(process.env.SMAPS, `${s.label.replace(" ", "")}.${name}.smaps`), readFileSync(`/proc/${s.pid}/smaps`));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function setUp() {
  rootSql(`CREATE DATABASE \`${db}\` CHARACTER SET utf8mb4; USE \`${db}\`; CREATE TABLE \`${db}\`.day_rows (id INT PRIMARY KEY, name VARCHAR(64), city VARCHAR(64),
    amount DECIMAL(12,2), at DATETIME, note TEXT);
    INSERT INTO \`${db}\`.day_rows SELECT seq, CONCAT('müşteri ', seq), ELT(1 + seq % 4, 'İstanbul', 'Ankara', 'İzmir', 'Bursa'),
      seq % 100000 / 4, '2026-12-17 09:00:00' + INTERVAL seq SECOND, REPEAT('açıklama ', 1 + seq % 9) FROM seq_1_to_${rows};
    CREATE TABLE \`${db}\`.day_import LIKE \`${db}\`.day_rows;`);
  psqlClient(pg, `DROP TABLE IF EXISTS day_rows; CREATE TABLE day_rows AS SELECT i AS id, 'müşteri ' || i AS name, 'Ankara' AS city,
    (i % 100000 / 4.0)::numeric(12,2) AS amount, timestamp '2026-12-17 09:00' + i * interval '1 second' AS at,
    repeat('açıklama ', 1 + i % 9) AS note FROM generate_series(1, ${rows}) i`);
  psqlClient(pg, `DROP TABLE IF EXISTS day_import_${runSuffix}; CREATE TABLE day_import_${runSuffix} (id int PRIMARY KEY, name varchar(64),
    city varchar(64), amount numeric(12,2), at timestamp, note text)`);
  const lines = ["id,name,city,amount,at,note"];
  for (let i = 1; i <= rows; i++) lines.push(`${i},müşteri ${i},Ankara,${(i % 100000) / 4},2026-12-17 10:00:00,"satır ${i}, not"`);
  writeFileSync(join(work, "day.csv"), `${lines.join("\n")}\n`);
}

function tearDown() {
  rootSql(`DROP DATABASE IF EXISTS \`${db}\``);
  psqlClient(pg, `DROP TABLE IF EXISTS day_import_${runSuffix}; DROP TABLE IF EXISTS day_rows`);
  rmSync(work, { recursive: true, force: true });
}

// A socket of the page's kind in the studio's page: calls, and every event kept.
async function openSocket(page, port, encodedKey) {
  await page.evaluate(
    ([port, key]) =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`ws://127.0.0.1:${port}/events?key=${key}`);
        const pending = new Map();
        const events = [];
        const waiting = [];
        let next = 1;
        ws.binaryType = "arraybuffer";
        // A large message comes as binary parts, each a line naming its
        // message ({"part": N}, the last with "end") and then its bytes.
        const parts = new Map();
        const whole = (data) => {
          if (typeof data === "string") return data;
          const bytes = new Uint8Array(data);
          const line = bytes.indexOf(10);
          const head = JSON.parse(new TextDecoder().decode(bytes.subarray(0, line)));
          if (typeof head.part !== "number") return new TextDecoder().decode(bytes);
          const pieces = parts.get(head.part) ?? [];
          pieces.push(bytes.slice(line + 1));
          if (head.end !== true) return parts.set(head.part, pieces) && null;
          parts.delete(head.part);
          const joined = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
          pieces.reduce((at, p) => (joined.set(p, at), at + p.length), 0);
          return new TextDecoder().decode(joined);
        };
        ws.onmessage = (m) => {
          const text = whole(m.data);
          if (text === null) return;
          const msg = JSON.parse(text);
          if (typeof msg.reply === "number") {
            const p = pending.get(msg.reply);
            pending.delete(msg.reply);
            if (msg.status === 200) p.resolve(msg.body);
            else p.reject(new Error(`${p.name}: ${JSON.stringify(msg.body)}`));
          } else if (typeof msg.event === "string") {
            events.push(msg);
            for (const w of [...waiting]) if (w.test(msg)) waiting.splice(waiting.indexOf(w), 1) && w.resolve(msg.payload);
          }
        };
        ws.onerror = () => reject(new Error("the socket did not open"));
        const call = (name, args) =>
          new Promise((res, rej) => {
            const id = next++;
            pending.set(id, { name, resolve: res, reject: rej });
            ws.send(JSON.stringify({ invoke: name, id, args }));
          });
        // The closing event of a job: seen already or to come.
        const ended = (test) => {
          const seen = events.find(test);
          if (seen) return Promise.resolve(seen.payload);
          return new Promise((res) => waiting.push({ test, resolve: res }));
        };
        window.__day = { call, ended, events };
        ws.onopen = () => resolve();
      }),
    [port, encodedKey],
  );
}

// A call whose reply comes back to the bench only as its size when large.
async function call(page, name, args) {
  if (process.env.VERBOSE) console.error(`${new Date().toISOString()} ${name}`);
  return page.evaluate(
    async ([name, args]) => {
      const body = await window.__day.call(name, args);
      const text = JSON.stringify(body) ?? "null";
      return text.length > 65536 ? { bytes: text.length } : body;
    },
    [name, args],
  );
}

// A job started by START, to its closing event: "complete" (a local
// backup's), or "status" (a job-progress with a status and no step's id).
async function job(page, start, args, closing) {
  const id = await call(page, start, args);
  return page.evaluate(
    ([id, closing]) =>
      window.__day.ended((e) =>
        closing === "complete"
          ? e.event === "local-backup-complete" && e.payload.jobId === id
          : e.event === "job-progress" && e.payload.jobId === id && e.payload.stepId === undefined && !!e.payload.status,
      ),
    [id, closing],
  );
}

// The rows of a query sent to an export job in parts, as the page sends a grid.
async function exportQueryRows(page, handle, sql, path) {
  return page.evaluate(
    async ([handle, sql, path]) => {
      const { call } = window.__day;
      const r = await call("run_query", { handle, sql });
      const jobId = await call("export_file_start", {
        path, encoding: "utf-8", overwrite: true, columns: r.columns, format: "csv", options: {}, dbType: handle.engine ?? "mysql", source: null,
      });
      for (let from = 0; from < r.rows.length; from += 20000)
        await call("export_file_rows", { jobId, from, rows: r.rows.slice(from, from + 20000) });
      return call("export_file_finish", { jobId });
    },
    [handle, sql, path],
  );
}

async function battery(page, mh, ph) {
  const select = "SELECT * FROM day_rows ORDER BY id";
  // queries
  for (const [handle, tab, text] of [
    [mh, "day-my", `USE \`${db}\`; ${select}; SELECT city, COUNT(*), SUM(amount) FROM day_rows GROUP BY city`],
    [ph, "day-pg", `SELECT * FROM day_rows ORDER BY id; SELECT city, count(*), sum(amount) FROM day_rows GROUP BY city`],
  ])
    // the rows a tab keeps: the setting's default
    await call(page, "query_tab_run", { handle, tab, text, mode: "script", cursor: 0, offset: 0, database: null, max_rows: 1000 });
  await call(page, "run_query", { handle: mh, sql: select, database: db });
  await call(page, "run_query", { handle: ph, sql: select });
  for (let offset = 0; offset < 5000; offset += 1000)
    await call(page, "get_table_data", { handle: mh, database: db, table: "day_rows", limit: 1000, offset, whereClause: null });
  await call(page, "count_table_rows", { handle: mh, database: db, table: "day_rows" });
  // imports
  const csv = join(work, "day.csv");
  await call(page, "preview_csv", { path: csv, options: { hasHeaders: true, encoding: "utf-8" }, limit: 100 });
  const mapping = ["id", "name", "city", "amount", "at", "note"];
  const options = { hasHeaders: true, encoding: "utf-8", batchSize: 500, truncate: true };
  for (const [handle, database, table] of [[mh, db, "day_import"], [ph, pg.database, `day_import_${runSuffix}`]]) {
    const r = await call(page, "import_csv", { request: { handle, database, table, path: csv, mapping, options } });
    assert.equal(r.inserted, rows, `import into ${table}`);
  }
  // exports
  const tableExport = await call(page, "export_file_start", {
    path: join(work, "table.csv"), encoding: "utf-8", overwrite: true, columns: [], format: "csv", options: {}, dbType: "mysql",
    source: { handle: mh, database: db, table: "day_rows", whereClause: null, orderBy: "`id`" },
  });
  await call(page, "export_file_finish", { jobId: tableExport });
  await exportQueryRows(page, mh, `SELECT * FROM \`${db}\`.day_rows ORDER BY id`, join(work, "query.csv"));
  const dump = await call(page, "dump_file_start", { path: join(work, "dump.sql"), encoding: "utf-8", overwrite: true });
  await call(page, "dump_file_run", {
    jobId: dump, handle: mh, database: db, tables: ["day_rows", "day_import"],
    options: { content: "structureAndData", dropTable: true, useTransaction: false, addComments: true, insertBatchSize: 250, lineEnding: "\n", schema: null },
    selection: { tables: ["day_rows", "day_import"], views: [], routines: [], triggers: [] },
  });
  // syncs
  const sync = async (sourceHandle, sourceDatabase, targetHandle, targetDatabase, tables) => {
    const r = await call(page, "sync_tables", {
      request: { sourceHandle, sourceDatabase, targetHandle, targetDatabase, tables, options: { createTables: true, dropTables: true, data: true, batchSize: 500 } },
    });
    assert.equal(r.totalInserted, rows, `sync: ${JSON.stringify(r.tables)}`);
  };
  await sync(mh, db, ph, pg.database, ["day_rows"]);
  await sync(ph, pg.database, mh, db, [`day_import_${runSuffix}`]);
  // backups and packs
  const m1 = {
    strategy: "m1ClientDump", databases: [db], targetDir: join(work, "m1"), pathTemplate: null, compression: "gzip", encryptionPassword: null,
    retention: { keepLast: 2, keepDaily: 0, keepWeekly: 0, keepMonthly: 0 }, chunkSize: 50000, parallelTables: 1, sshSessionId: null,
  };
  await call(page, "analyze_local_backup", { handle: mh, options: m1 });
  const local = await job(page, "start_local_backup", { handle: mh, options: m1 }, "complete");
  assert.ok(local.success, `M1 backup: ${JSON.stringify(local.errors)}`);
  const pack = join(work, "day.dbpack");
  const full = await job(page, "start_full_backup", { handle: mh, databases: [db], outPath: pack, overwrite: true }, "status");
  assert.equal(full.status, "completed", `full backup: ${full.message}`);
  const inspected = await call(page, "inspect_pack", { path: pack });
  await call(page, "analyze_preflight", { targetHandle: mh, sourceInfo: inspected.serverInfo, databases: [db] });
  const restored = await job(
    page, "start_restore",
    { handle: mh, packPath: pack, options: { stopOnError: true, dropExisting: true, selectedDatabases: [db], collationMappings: {}, verify: true } },
    "status",
  );
  assert.equal(restored.status, "completed", `restore: ${restored.message}`);
}

const session = (id, engine, s) => ({
  id, name: id, db_type: engine, host: s.host, port: Number(s.port), user: s.user, password: s.password, database: s.database, timeout: 10,
});

// One studio with its page open and its two sessions connected.
async function open(binary, label) {
  const studio = await startStudio(binary);
  const { page } = studio;
  await page.goto(studio.address);
  await openSocket(page, studio.port, studio.encodedKey);
  const mh = await call(page, "connect", { session: session("day-mariadb", "mysql", my) });
  const ph = await call(page, "connect", { session: session("day-postgres", "postgres", pg) });
  return { studio, label, page, mh, ph, pid: studio.pid };
}

const studios = [];
try {
  setUp();
  for (const [i, b] of binaries.entries()) studios.push(await open(b, binaries.length > 1 ? `studio ${i + 1}` : "studio"));
  await sleep(5000);
  for (const s of studios) {
    s.start = memory(s.pid);
    keepSmaps(s, "start");
    console.log(`${s.label}: idle at the start ${mib(s.start)}; load ${load()}`);
  }
  for (let r = 1; r <= rounds; r++) {
    // in turn, the first one first in odd rounds: both see the same load
    const order = r % 2 ? studios : [...studios].reverse();
    for (const s of order) {
      const t0 = Date.now();
      await battery(s.page, s.mh, s.ph);
      const m = memory(s.pid);
      console.log(`${s.label}: after round ${r} (${((Date.now() - t0) / 1000).toFixed(1)} s) ${mib(m)}, peak ${m.peak.toFixed(1)} MiB; load ${load()}`);
    }
  }
  for (const s of studios) s.after = s.last = memory(s.pid);
  for (let t = sampleSeconds; t <= idleSeconds; t += sampleSeconds) {
    await sleep(sampleSeconds * 1000);
    for (const s of studios) s.last = memory(s.pid);
    console.log(`idle ${t} s: ${studios.map((s) => `${s.label} ${mib(s.last)}`).join("; ")}`);
  }
  for (const s of studios) {
    keepSmaps(s, "end");
    console.log(`${s.label}: start ${s.start.rss.toFixed(1)} MiB, after the battery ${s.after.rss.toFixed(1)} MiB, ` +
      `after ${idleSeconds} s idle ${s.last.rss.toFixed(1)} MiB, ratio (idle after / idle at the start) ${(s.last.rss / s.start.rss).toFixed(2)}; ` +
      `anonymous ${s.start.anon.toFixed(1)} → ${s.last.anon.toFixed(1)} MiB`);
  }
  console.log(`load ${load()}`);
} finally {
  for (const s of studios) await s.studio.stop();
  tearDown();
}
