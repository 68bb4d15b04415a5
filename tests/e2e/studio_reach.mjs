// Browser test at 1366x768 on a SQLite file of the roads to the core's
// smaller helpers: the ER diagram refused with its reason, short answers of
// "SQL üret" shown in the dialog (quoting, a fake value, a trial-run
// summary), a DDL fragment run on its table only after it is shown, the
// dump's note on its portable CREATE TABLE, and the schema designer listing
// columns in the table's order and bringing the table to the design through
// a plan shown first.
//   node studio_reach.mjs <path to dravolin>
import { join } from "node:path";
import assert from "node:assert/strict";
import { activeSession, openLocalFile, openTool, programArgs, refreshTree, runSql, screenshot, sqliteClient, startStudioPage, unexpectedProblems, waitUntil } from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const sqlite3 = sqliteClient;

async function openGenerator(page, file, table, gen) {
  const db = page.locator(`.object-tree li[data-database="${file}"]`);
  if (!(await db.evaluate((e) => e.classList.contains("open")))) await db.locator(".tree-db").click();
  await db.locator(`li[data-table="${table}"] button.tree-table`).click({ button: "right" });
  await page.locator(".context-menu button", { hasText: "SQL üret" }).click();
  await page.locator(`#sqlgen-dialog [data-gen="${gen}"]`).click();
}

// A generator whose answer stays in the dialog: [generator, field values, answer].
const ANSWERS = [
  ["quote_identifier_mysql", { name: "a`b" }, "`a``b`"],
  ["quote_identifier_mssql", { name: "x]y[" }, "[x]]y[]"],
  ["map_type_to_sqlite", { canonical: "decimal" }, "REAL"],
  ["generate_fake_tckn", { seed: "0" }, "01696569836"],
  ["dry_run", { diffCount: "3" }, "Dry-run: 3 değişiklik uygulanacak (gerçek değişiklik yapılmadı)."],
  ["table_name_check", { name: "   " }, "Tablo adı olamaz: boş ya da yalnız boşluk"],
];

async function execute(page, homeDir) {
  await page.setViewportSize({ width: 1366, height: 768 });
  const file = join(homeDir, "yol.sqlite");
  assert.equal(await openLocalFile(page, file, { create: true }), "");
  assert.equal((await runSql(page, "CREATE TABLE k(zeta INTEGER PRIMARY KEY, alfa TEXT, orta REAL)")).error, "");
  await refreshTree(page);

  // The diagram reads MySQL catalogs: refused here, with the reason on the button.
  const diagram = page.locator(`${activeSession} .tool-open[data-tool="diagram"]`);
  assert.equal(await diagram.isDisabled(), true);
  assert.match(await diagram.getAttribute("title"), /yalnız MySQL ve MariaDB/);

  for (const [gen, fields, answer] of ANSWERS) {
    await openGenerator(page, file, "k", gen);
    for (const [key, value] of Object.entries(fields)) {
      const field = page.locator(`#sqlgen-${key}`);
      if ((await field.evaluate((e) => e.tagName)) === "SELECT") await field.selectOption(value);
      else await field.fill(value);
    }
    await page.click("#sqlgen-answer-show");
    await page.locator("#sqlgen-answer").waitFor();
    assert.equal(await page.textContent("#sqlgen-answer"), answer, gen);
    await page.click("#sqlgen-close");
  }

  // A fragment on the table: shown, then run only on confirmation.
  await openGenerator(page, file, "k", "add_column");
  await page.fill("#sqlgen-column", "eklenen");
  await page.fill("#sqlgen-dtype", "TEXT");
  await page.click("#sqlgen-run");
  assert.match(await page.textContent("#sqlgen-pending pre"), /ALTER TABLE `k` ADD COLUMN `eklenen` TEXT/);
  assert.doesNotMatch(sqlite3(file, "SELECT group_concat(name) FROM pragma_table_info('k')"), /eklenen/);
  await page.click("#sqlgen-run-confirm");
  await page.locator("#sqlgen-applied:not(:empty)").waitFor();
  assert.equal(await page.textContent("#sqlgen-error"), "");
  assert.equal(sqlite3(file, "SELECT group_concat(name) FROM pragma_table_info('k')"), "zeta,alfa,orta,eklenen");
  await screenshot(page, "reach-sqlgen");
  await page.click("#sqlgen-close");

  let panel = await openTool(page, "dump");
  assert.match(await page.textContent(`${panel} #dump-portable`), /taşınabilir biçimdir: karakter seti, motor, açıklama ve tekil olmayan indeksler yazılmaz/);

  // The designer keeps the table's order, and a column added there reaches the file through the shown plan.
  panel = await openTool(page, "designer");
  await waitUntil(page, "the designer's database list", (p) => (document.querySelector(`${p} #designer-database`)?.options.length ?? 0) > 0, panel);
  await page.selectOption(`${panel} #designer-database`, { index: 0 });
  await page.click(`${panel} #designer-read`);
  await page.locator(`${panel} .designer-table[data-table="k"]`).waitFor();
  assert.deepEqual(await page.$$eval(`${panel} .column-name`, (l) => l.map((i) => i.value)), ["zeta", "alfa", "orta", "eklenen"]);
  await page.click(`${panel} #designer-add-column`);
  await page.check(`${panel} #designer-mode-diff`);
  await page.click(`${panel} #designer-diff`);
  await page.locator(`${panel} #designer-diff-plan .plan-steps .step`).first().waitFor();
  assert.match(await page.textContent(`${panel} #designer-diff-plan`), /kolon5/);
  assert.doesNotMatch(sqlite3(file, "SELECT group_concat(name) FROM pragma_table_info('k')"), /kolon5/);
  await page.click(`${panel} #designer-diff-apply`);
  await page.locator(`${panel} .apply-report`).waitFor();
  assert.equal(await page.getAttribute(`${panel} .apply-report`, "data-success"), "true", await page.textContent(`${panel} .apply-report`));
  assert.match(sqlite3(file, "SELECT group_concat(name) FROM pragma_table_info('k')"), /kolon5/);
  await screenshot(page, "reach-designer");
}

const studio = await startStudioPage(binary);
try {
  await execute(studio.page, studio.homeDir);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], other.join("\n"));
} finally {
  await studio.stop();
}
console.log("studio_reach: ok");
