// Browser test of the two engines without a MariaDB/PostgreSQL-style client
// session in the other tests: Firebird (a profile made in the form, the tree,
// a query, an error, a cell edited and read back with isql-fb) and SQL Server
// against the scripted TDS peer (a profile, the tree, a query, the server's
// error text, a cell edited, with the UPDATE the peer received checked; the
// ER diagram saying why it draws nothing there and listing the stored
// diagrams; a trigger recipe's set-based template opened for a table).
//   node studio_engines.mjs <path to dravolin> <path to dv_tds_studio_peer>
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  applyEdits,
  connectServer,
  disconnect,
  editCell,
  firebirdServer,
  gridHead,
  gridText,
  isqlFb,
  openTable,
  openTool,
  programArgs,
  runSql,
  screenshot,
  skipPart,
  startStudioPage,
  unexpectedProblems,
} from "./support/studio.mjs";

const [binary, peerBinary] = programArgs("<dravolin> <dv_tds_studio_peer>");

// The peer is part of the test; without the Firebird server (outside CI)
// only its part is skipped.
const fb = firebirdServer();

// Firebird 3 names are at most 31 bytes, unquoted ones upper case.
const table = `E2E_PAGE_${process.pid.toString(36)}${Date.now().toString(36)}`.toUpperCase();

async function firebirdWorks(page) {
  await connectServer(page, "e2e Firebird", "interbase", fb);
  assert.match(await page.textContent(`${activeSession} .connection-state`), /— \d+\.\d+\.\d+/);
  for (const sql of [
    `CREATE TABLE ${table} (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(40))`,
    `INSERT INTO ${table} (ID, V) VALUES (1, 'bir')`,
    // The tab's transaction stays open until the script commits, as in isql.
    "COMMIT",
  ]) {
    const setup = await runSql(page, sql);
    assert.equal(setup.error, "", sql);
  }
  const read = await runSql(page, `SELECT ID, V, ID * 2 AS IKI FROM ${table}`);
  assert.match(read.status, /^1 satır/);
  assert.deepEqual(await gridHead(page), ["ID", "V", "IKI"]);
  assert.deepEqual(await gridText(page), [["1", "bir", "2"]]);
  const failed = await runSql(page, "SELECT * FROM YOK_BOYLE_TABLO");
  assert.match(failed.error, /YOK_BOYLE_TABLO/);

  // The tree names the database by its file; the table opens from it.
  const panel = await openTable(page, fb.database, table);
  assert.deepEqual(await gridText(page, panel), [["1", "bir"]]);
  await editCell(page, panel, 0, 1, "değişti");
  assert.equal((await applyEdits(page, panel)).error, "");
  assert.match(isqlFb(fb, `SELECT V FROM ${table} WHERE ID = 1;`), /^değişti$/m);
  await screenshot(page, "firebird-table");
  await disconnect(page);
}

// The peer prints its port, then one JSON line a request.
async function startPeer() {
  const child = spawn(peerBinary, [], { stdio: ["pipe", "pipe", "inherit"] });
  const requests = [];
  const lines = createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the TDS peer printed no port")), 10000);
    lines.on("line", (line) => {
      const m = /^port (\d+)$/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      } else {
        requests.push(JSON.parse(line));
      }
    });
  });
  return { port, requests, stop: () => child.stdin.end() };
}

async function mssqlWorks(page) {
  const peer = await startPeer();
  try {
    const server = { host: "127.0.0.1", port: peer.port, user: "sa", password: "peer-parolasi", database: "satis" };
    await connectServer(page, "e2e SQL Server", "mssql", server);
    assert.match(await page.textContent(`${activeSession} .connection-state`), /Microsoft SQL Server 2022 \(peer\)/);

    const read = await runSql(page, "SELECT id, ad FROM musteri ORDER BY id");
    assert.equal(read.error, "");
    assert.match(read.status, /^2 satır/);
    assert.deepEqual(await gridText(page), [["1", "Ayşe"], ["2", "Çetin"]]);
    // The tab's database goes first, then the text as typed.
    const sent = peer.requests.map((q) => q.sql);
    const ran = sent.indexOf("SELECT id, ad FROM musteri ORDER BY id");
    assert.equal(sent[ran - 1], "USE [satis]");
    const failed = await runSql(page, "SELECT * FROM yok_boyle_tablo");
    assert.match(failed.error, /Invalid object name 'yok_boyle_tablo'/);

    const panel = await openTable(page, "satis", "musteri");
    assert.deepEqual(await gridText(page, panel), [["1", "Ayşe"], ["2", "Çetin"]]);
    await editCell(page, panel, 1, 1, "Çağrı");
    assert.equal((await applyEdits(page, panel)).error, "");
    const update = peer.requests.find((q) => q.sql.startsWith("UPDATE"));
    assert.deepEqual(update, {
      rpc: true,
      sql: "UPDATE [satis].[dbo].[musteri] SET [ad] = @P1 WHERE [id] = @P2",
      params: ["Çağrı", "2"],
    });
    // In one transaction, and read again after it.
    const after = peer.requests.map((q) => q.sql);
    const at = after.indexOf(update.sql);
    assert.equal(after[at - 1], "BEGIN TRANSACTION");
    assert.equal(after[at + 1], "COMMIT TRANSACTION");
    assert.deepEqual(await gridText(page, panel), [["1", "Ayşe"], ["2", "Çağrı"]]);
    await screenshot(page, "mssql-peer-table");

    // "Yedekler" offers a SQL Server session the SQL Server strategies only;
    // the native backup asks for the server's folder before anything runs.
    const backup = await openTool(page, "backup");
    const strategies = await page.$$eval(`${backup} #backup-strategy option`, (o) => o.map((e) => e.value));
    assert.deepEqual(strategies, ["s1MssqlScript", "s2MssqlBak", "s3MssqlBacpac"]);
    await page.selectOption(`${backup} #backup-strategy`, "s2MssqlBak");
    assert.equal(await page.inputValue(`${backup} #backup-compression`), "none");
    await page.locator(`${backup} #backup-database option[value="satis"]`).waitFor({ state: "attached" });
    await page.fill(`${backup} #backup-target`, "/tmp");
    await page.click(`${backup} #backup-analyze`);
    await page.locator(`${backup} #backup-error:not(:empty)`).waitFor();
    assert.match(await page.textContent(`${backup} #backup-error`), /henüz kullanılamıyor|SQL Server yedek dizini belirtilmelidir\./);

    // The diagram draws MySQL catalogs only; here the stored diagrams are listed.
    const diagram = await openTool(page, "diagram");
    assert.match(await page.textContent(`${diagram} #diagram-refusal`), /^ER diyagramı yalnız MySQL ve MariaDB oturumlarında çizilir.* Bu sunucuda kayıtlı diyagramlar aşağıda listelenir\.$/);
    assert.equal(await page.locator(`${diagram} #diagram-load`).count(), 0);
    await page.locator(`${diagram} #diagram-database option[value="satis"]`).waitFor({ state: "attached" });
    await page.selectOption(`${diagram} #diagram-database`, "satis");
    await page.locator(`${diagram} #diagram-stored li`, { hasText: "Bu veritabanında kayıtlı diyagram yok" }).waitFor();
    assert.equal(await page.textContent(`${diagram} #diagram-error`), "");

    // A set-based trigger template to complete, opened unrun in a query tab.
    const recipes = await openTool(page, "recipes");
    await page.locator(`${recipes} #recipes-database option[value="satis"]`).waitFor({ state: "attached" });
    await page.selectOption(`${recipes} #recipes-database`, "satis");
    await page.locator(`${recipes} #recipes-table option[value="musteri"]`).waitFor({ state: "attached" });
    await page.selectOption(`${recipes} #recipes-table`, "musteri");
    await page.selectOption(`${recipes} #recipes-mssql-template`, "instead_of_soft_delete");
    const sentBefore = peer.requests.length;
    await page.click(`${recipes} #recipes-mssql-open`);
    const query = `${activePanel}[data-kind="query"]`;
    await page.locator(`${query} .cm-content`, { hasText: "INSTEAD OF DELETE" }).waitFor();
    const template = await page.$$eval(`${query} .cm-line`, (lines) => lines.map((l) => l.textContent).join("\n"));
    assert.match(template, /^CREATE TRIGGER \[trg_musteri_soft_delete\] ON \[musteri\] INSTEAD OF DELETE AS\n/);
    assert.match(template, /FROM \[musteri\] t JOIN deleted d ON t\.id = d\.id;/);
    assert.ok(!peer.requests.slice(sentBefore).some((q) => /CREATE TRIGGER/.test(q.sql)), "the template is not run");
    await screenshot(page, "mssql-peer-template");
    await disconnect(page);
  } finally {
    peer.stop();
  }
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize({ width: 1366, height: 768 });
  if (fb.host) await firebirdWorks(page);
  await mssqlWorks(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  if (fb.host) {
    console.log("e2e: studio against Firebird and the TDS peer");
  } else {
    console.log("e2e: studio against the TDS peer");
    skipPart("Firebird test server not running");
  }
} catch (e) {
  await screenshot(studio.page, "failure-studio-engines").catch(() => undefined);
  throw e;
} finally {
  try {
    if (fb.host) isqlFb(fb, `DROP TABLE ${table};\nCOMMIT;`);
  } catch {
    // The server may be what failed.
  }
  const end = await studio.stop();
  assert.deepEqual(end, { code: 0, signal: null }, `dravolin ended with ${JSON.stringify(end)}`);
}
