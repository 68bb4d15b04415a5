// Browser test of "SQL dökümü" writing its file through the core: a MariaDB
// table of Turkish texts, quotes and line breaks, more rows than one
// megabyte of script, dumped by the tool to a file, then the same dump asked
// of dump_sql over POST: the file holds its text byte for byte. A second
// run on the same path asks before replacing it; kept, the file stays.
//   node studio_dump_file.mjs <path to dravolin>
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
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
const table = `e2e_dumpfile_${runSuffix}`;

const studio = await startStudioPage(binary);
const key = decodeURIComponent(studio.encodedKey);
async function post(command, args) {
  const r = await fetch(`http://127.0.0.1:${studio.port}/invoke/${command}`, {
    method: "POST",
    headers: { "X-Invoke-Key": key, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await r.json();
  assert.equal(r.status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

try {
  const { page, homeDir } = studio;
  mariadb(`CREATE TABLE ${table} (id INT PRIMARY KEY, ad VARCHAR(80), x DOUBLE) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4`);
  mariadb(`INSERT INTO ${table} SELECT seq, CONCAT('Çağrı ''Şen'' ', seq, IF(seq % 5 = 0, '\\nsatır', '')), seq / 3 FROM seq_1_to_40000`);
  await connectServer(page, "e2e döküm dosyası", "mysql", my);

  const panel = await openTool(page, "dump");
  await page.locator(`${panel} .dump-object[data-name="${table}"]`).waitFor();
  for (const kind of ["tables", "views", "routines", "triggers"]) {
    const none = page.locator(`${panel} .dump-none[data-kind="${kind}"]`);
    if (await none.count()) await none.click();
  }
  await page.check(`${panel} .dump-object[data-name="${table}"]`);
  const file = join(homeDir, "dokum.sql");
  await page.fill(`${panel} #dump-path`, file);
  await page.click(`${panel} #dump-run`);
  const settled = (p) => document.querySelector(`${p} #dump-status`)?.textContent || document.querySelector(`${p} #dump-error`)?.textContent;
  await waitUntil(page, "the dump's status or error", settled, panel, { timeout: 60000 });
  assert.equal(await page.textContent(`${panel} #dump-error`), "");
  const size = statSync(file).size;
  assert.match(await page.textContent(`${panel} #dump-status`), new RegExp(`^1 nesne döküldü, ${size.toLocaleString("tr-TR").replace(/\./g, "\\.")} bayt yazıldı: `));
  await screenshot(page, "dump-file");

  // The page's arguments, as the tool sends them by default.
  const handle = await post("connect", {
    session: { id: `e2e-dump-${runSuffix}`, name: "e2e", db_type: "mysql", host: my.host, port: Number(my.port), user: my.user, password: my.password, database: my.database },
  });
  const selection = { tables: [table], views: [], routines: [], triggers: [], events: [] };
  const text = await post("dump_sql", {
    handle,
    database: my.database,
    tables: [table],
    options: { content: "structureAndData", dropTable: true, useTransaction: false, addComments: true, insertBatchSize: 250, lineEnding: "\n", schema: null },
    selection,
  });
  const written = readFileSync(file);
  assert.ok(written.length > 1 << 20, `a dump of ${written.length} bytes`);
  assert.ok(written.equals(Buffer.from(text, "utf8")), "the file holds dump_sql's text");

  // Again on the same path: asked first; kept, the file stays as it was.
  page.once("dialog", (d) => d.dismiss());
  await page.click(`${panel} #dump-run`);
  await waitUntil(page, "the dump to leave the file unchanged", (p) => document.querySelector(`${p} #dump-status`)?.textContent === "Dosya değiştirilmedi", panel);
  assert.ok(readFileSync(file).equals(written));

  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: the dump tool writes dump_sql's text to its file");
} catch (e) {
  await screenshot(studio.page, "failure-studio-dump-file").catch(() => undefined);
  throw e;
} finally {
  try {
    mariadb(`DROP TABLE IF EXISTS ${table}`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
