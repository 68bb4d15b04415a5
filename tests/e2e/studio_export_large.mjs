// Browser test of "Dışa aktar…" of a MariaDB result larger than one request
// may carry (64 MiB): a query tab's result and the table tab's whole table
// written as CSV, each file holding the records `mariadb -B` writes for the
// same query (tabs, line breaks, backslashes, quotes and NULLs among them);
// "Durdur" in the middle leaves no file behind. At 1366x768.
//   node studio_export_large.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  connectServer,
  LAPTOP,
  mariadbClient,
  mariadbServer,
  needServers,
  openExport,
  openTable,
  programArgs,
  refreshTree,
  runSql,
  runSuffix,
  saveExport,
  setSetting,
  startStudioPage,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
needServers(my);

const table = `e2e_buyuk_${runSuffix}`;
// 9,000 rows of about 8 KB: some 70 MB of rows as JSON
const ROWS = 9000;
const WIDE = 1100;
const select = `SELECT * FROM ${table} ORDER BY id`;

// python's csv module on our file and `mariadb -B`'s escapes on its output,
// both as JSON records: the same list when the export is right.
const records = (file) =>
  execFileSync(
    "python3",
    [
      "-c",
      `import csv,json,sys
ours = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))
unescape = {'n': '\\n', 't': '\\t', '\\\\': '\\\\', '0': '\\0'}
def field(f):
    out, i = [], 0
    while i < len(f):
        if f[i] == '\\\\' and i + 1 < len(f):
            out.append(unescape.get(f[i + 1], f[i + 1])); i += 2
        else:
            out.append(f[i]); i += 1
    return ''.join(out)
theirs = [[field(f) for f in line.split('\\t')] for line in open(sys.argv[2], encoding='utf-8').read().split('\\n')[:-1]]
print(json.dumps({'same': ours == theirs, 'ours': len(ours), 'theirs': len(theirs),
                  'first': next(([i, j, x[:60], y[:60]] for i, (a, b) in enumerate(zip(ours, theirs)) if a != b
                                for j, (x, y) in enumerate(zip(a + [''] * len(b), b + [''] * len(a))) if x != y), None),
                  'shape': next(([[f[:12] for f in a], [f[:12] for f in b]] for a, b in zip(ours, theirs) if a != b), None)}))`,
      file,
      join(file + ".mariadb"),
    ],
    { encoding: "utf8", maxBuffer: 1 << 30 },
  );

function mariadbB(file, sql = select) {
  execFileSync("sh", ["-c", `mariadb -h "$1" -P "$2" -u "$3" -p"$4" --default-character-set=utf8mb4 -B "$5" -e "$6" > "$7"`, "sh", my.host, my.port, my.user, my.password, my.database, sql, `${file}.mariadb`]);
  const r = JSON.parse(records(file));
  assert.equal(r.ours, ROWS + 1, "the header and every row");
  assert.ok(r.same, `the records of mariadb -B, first difference: ${JSON.stringify(r.first)?.slice(0, 300)} ${JSON.stringify(r.shape)}}`);
}

// SET, when given, sets the dialog's options before the path.
async function exportTo(page, panel, file, set) {
  await openExport(page, panel);
  await set?.();
  const out = await saveExport(page, file, { timeout: 180000 });
  await page.click("#export-close");
  return out;
}

const studio = await startStudioPage(binary);
try {
  const { page, homeDir } = studio;
  await page.setViewportSize(LAPTOP);
  mariadbClient(
    my,
    `CREATE TABLE ${table} (id INT PRIMARY KEY, n BIGINT, a TEXT, b TEXT, c TEXT, d TEXT, e TEXT, f TEXT, g VARCHAR(40), h VARCHAR(40)) DEFAULT CHARSET=utf8mb4;` +
      `INSERT INTO ${table} SELECT seq, CAST(seq AS SIGNED) * -7919, REPEAT('ş', ${WIDE}), REPEAT('x,', ${WIDE / 2}), REPEAT('"q"', ${Math.floor(WIDE / 3)}), ` +
      `REPEAT(CONCAT('satır', CHAR(10), 'sekme', CHAR(9)), ${WIDE / 11}), REPEAT('\\\\', ${WIDE}), REPEAT('İ', ${WIDE}), ` +
      `IF(seq % 3 = 0, NULL, CONCAT('değer ', seq)), IF(seq % 2 = 0, '', 'NULL değil') FROM seq_1_to_${ROWS}`,
  );
  await connectServer(page, "e2e MariaDB büyük", "mysql", my);

  // A query tab's result, which the page holds (every row, not the default limit's).
  await setSetting(page, "max_query_rows", 0);
  const r = await runSql(page, select);
  assert.equal(r.error, "");
  const fromQuery = join(homeDir, "sorgu.csv");
  assert.deepEqual(await exportTo(page, activePanel, fromQuery), { status: `${ROWS.toLocaleString("tr-TR")} satır yazıldı: ${fromQuery}`, error: "" });
  mariadbB(fromQuery);

  // The table tab's whole table, which the core reads itself.
  await refreshTree(page);
  const panel = await openTable(page, my.database, table);
  const fromTable = join(homeDir, "tablo.csv");
  assert.deepEqual(await exportTo(page, panel, fromTable), { status: `${ROWS.toLocaleString("tr-TR")} satır yazıldı: ${fromTable}`, error: "" });
  mariadbB(fromTable);

  // Stopped once the first part is in: nothing at the path, nothing beside it.
  // The view's server pauses past the first rows, so the stop always comes
  // while the export still reads (the table above is written in well under a
  // second).
  const paused = `${table}_duraklar`;
  mariadbClient(my, `CREATE VIEW ${paused} AS SELECT id, n, IF(id = 2001, SLEEP(8), 0) AS pause FROM ${table}`);
  await refreshTree(page);
  const db = page.locator(`.object-tree li[data-database="${my.database}"]`);
  if (!(await db.evaluate((e) => e.classList.contains("open")))) await db.locator(".tree-db").click();
  await db.locator('li[data-group="views"] button.tree-group').click();
  const pausedPanel = await openTable(page, my.database, paused);
  const stopped = join(homeDir, "durdu", "yarim.csv");
  execFileSync("mkdir", [join(homeDir, "durdu")]);
  await openExport(page, pausedPanel);
  await page.fill("#export-path", stopped);
  await page.click("#export-save");
  await waitUntil(page, "the export's progress line", () => (document.querySelector("#export-progress")?.textContent ?? "").endsWith("satır yazıldı"), null, { timeout: 180000 });
  await page.click("#export-stop");
  await waitUntil(page, "the stopped export's status", () => (document.querySelector("#export-status")?.textContent ?? "") !== "", null, { timeout: 180000 });
  assert.equal(await page.textContent("#export-status"), "Dışa aktarma durduruldu; dosya değiştirilmedi");
  assert.equal(await page.textContent("#export-error"), "");
  await waitUntil(page, "the export's stop button to go", () => !document.querySelector("#export-stop"));
  assert.deepEqual(readdirSync(join(homeDir, "durdu")), []);
  assert.equal(existsSync(stopped), false);
  await page.click("#export-close");

  // The query tab's result again with a column masked: its parts are the
  // rows decoded and masked, not the bytes the page holds, in their order.
  await page.locator(".tab-title").first().click();
  const masked = join(homeDir, "maskeli.csv");
  const maskH = async () => {
    await page.locator("#export-dialog details.masks summary").click();
    await page.selectOption('.export-mask[data-column="h"]', "name");
  };
  assert.deepEqual(await exportTo(page, activePanel, masked, maskH), { status: `${ROWS.toLocaleString("tr-TR")} satır yazıldı: ${masked}`, error: "" });
  mariadbB(masked, `SELECT id, n, a, b, c, d, e, f, g, IF(h = '', '', 'N*** d****') AS h FROM ${table} ORDER BY id`);

  assert.deepEqual(unexpectedProblems(studio.problems), []);
} finally {
  try {
    mariadbClient(my, `DROP VIEW IF EXISTS ${table}_duraklar; DROP TABLE IF EXISTS ${table}`);
  } finally {
    await studio.stop();
  }
}
