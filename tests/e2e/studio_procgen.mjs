// Browser test of "Prosedür üret" on a MariaDB table: the CRUD preview with
// options from the table's menu, a script opened in a query tab without
// being run; the CRUD script run there with "Betiği çalıştır", its
// procedures read back whole and CALLed with the mariadb client; the drift
// checks of the shown text; the cursor wizard's procedure opened in a query
// tab and made there with "Çalıştır" on a line of its body.
//   node studio_procgen.mjs <path to dravolin>
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import {
  activePanel,
  activeSession,
  connectServer,
  disconnect,
  mariadbClient,
  mariadbServer,
  needServers,
  queryDone,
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
const table = `e2e_pg_note_${runSuffix}`;
const routines = () => mariadb(`SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME LIKE 'sp_${table}%'`);
const editorText = (page) => page.$$eval(`${activePanel} .cm-line`, (lines) => lines.map((l) => l.textContent).join("\n"));

// Each procedure as the server keeps it: its name, and its body's length and
// digest. The statements' bodies run from BEGIN to the end.
const kept = (like) =>
  mariadb(`SELECT ROUTINE_NAME, CHAR_LENGTH(ROUTINE_DEFINITION), MD5(ROUTINE_DEFINITION) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_NAME LIKE '${like}' ORDER BY ROUTINE_NAME`).split("\n");
function written(statements) {
  return statements
    .map((st) => {
      const name = st.match(/PROCEDURE [^(]*?`([^`]+)`\(/)[1];
      const body = st.slice(st.indexOf("\nBEGIN\n") + 1).replace(/;$/, "");
      return `${name}\t${[...body].length}\t${createHash("md5").update(body).digest("hex")}`;
    })
    .sort();
}

// A text the tool opens in a query tab, run there.
async function openAndRun(page, panel, button, run) {
  await page.click(`${activeSession} .tab-title >> text=Prosedürler: ${table}`);
  const tabs = await page.locator(`${activeSession} .tab-title`).count();
  await page.click(`${panel} ${button}`);
  await waitUntil(page, "the generated text's new tab", (n) => document.querySelectorAll(".session.active .tab-title").length > n, tabs);
  const query = `${activePanel}[data-kind="query"]`;
  await page.locator(`${query} .cm-content`).waitFor();
  const text = await editorText(page);
  await run(query);
  const done = await queryDone(page, query);
  return { text, ...done };
}

async function waitText(page, selector, pattern) {
  await waitUntil(page, `${selector} to match ${pattern}`, ([s, p]) => new RegExp(p).test(document.querySelector(s)?.textContent ?? document.querySelector(s)?.value ?? ""), [selector, pattern.source]);
  return page.textContent(selector);
}

// "Prosedür üret" from the table's menu in the tree.
async function openFromTree(page) {
  const db = page.locator(`.object-tree li[data-database="${my.database}"]`);
  if (!(await db.evaluate((e) => e.classList.contains("open")))) await db.locator(".tree-db").click();
  await db.locator(`li[data-table="${table}"] button.tree-table`).click({ button: "right" });
  await page.locator(".context-menu button", { hasText: "Prosedür üret" }).click();
  const panel = `${activePanel}[data-kind="tool"]`;
  await page.locator(`${panel} .procgen-tool`).waitFor();
  await waitUntil(page, `the procedure generator's table ${table}`, ([p, t]) => document.querySelector(`${p} #procgen-table`)?.value === t, [panel, table]);
  return panel;
}

async function crud(page, panel) {
  await page.locator(`${panel} .crud-filter[data-column="body"]`).waitFor();
  await page.check(`${panel} .crud-filter[data-column="body"]`);
  await page.fill(`${panel} #crud-chunk`, "50000");
  await page.click(`${panel} #crud-preview`);
  const script = await page.locator(`${panel} #crud-script`).inputValue({ timeout: 30000 });
  assert.match(script, new RegExp(`^-- dravolin:kind=crud_procedure;version=1;table=${table};`, "m"));
  assert.match(script, /CREATE PROCEDURE .*_list`\(IN `p_search` VARCHAR\(255\), IN `p_body` text,/);
  const warnings = await page.locator(`${panel} .crud-warning`).allTextContents();
  assert.deepEqual(warnings, [
    "Temizleme procedure'ü 50000 satırlık parçalarla çalışır; yalnızca soft delete ile silinmiş satırları kalıcı olarak siler.",
    "delete procedure'ü fiziksel silme yerine yumuşak silme uygular.",
  ]);
  assert.equal(await page.getAttribute(`${panel} #crud-script`, "readonly"), "");
  assert.equal(routines(), "0");

  // The first statement, read back for drift: unchanged, then edited.
  const first = script.slice(0, script.indexOf("\nEND;") + 4);
  await page.fill(`${panel} #crud-drift-sql`, first);
  await page.click(`${panel} #crud-text-drift`);
  assert.equal(await waitText(page, `${panel} #crud-drift-result`, /üretildiği gibi/), "Procedure metni üretildiği gibi.");
  await page.click(`${panel} #crud-schema-drift`);
  assert.equal(await waitText(page, `${panel} #crud-drift-result`, /sütunları/), "Tablonun sütunları üretildiği gibi.");
  await page.fill(`${panel} #crud-drift-sql`, first.replace("INSERT INTO", "INSERT  INTO"));
  await page.click(`${panel} #crud-text-drift`);
  await waitText(page, `${panel} #crud-drift-result`, /değiştirilmiş/);

  // Opened in a query tab, not run; nothing exists until the user runs it.
  const tabs = await page.locator(`${activeSession} .tab-title`).count();
  await page.click(`${panel} .crud-open[data-text="crud-rollback"]`);
  await waitUntil(page, "the rollback text's new tab", (n) => document.querySelectorAll(".session.active .tab-title").length > n, tabs);
  assert.equal(await page.getAttribute(activePanel, "data-kind"), "query");
  assert.match(await editorText(page), /^DROP PROCEDURE IF EXISTS /);
  assert.equal(await page.textContent(`${activePanel} .query-status`), "");
  assert.equal(routines(), "0");
  return script;
}

async function cursorWizard(page, panel) {
  await page.click(`${activeSession} .tab-title >> text=Prosedürler: ${table}`);
  await page.check(`${panel} #procgen-mode-cursor`);
  await page.fill(`${panel} #cursor-name`, "e2e_pg");
  await page.fill(`${panel} #cursor-select`, `SELECT id, body FROM ${table}`);
  await page.fill(`${panel} #cursor-variables`, "id INT\nbody TEXT");
  await page.fill(`${panel} #cursor-body`, `UPDATE ${table} SET body = v_body WHERE id = v_id;`);
  await page.click(`${panel} #cursor-preview`);
  const statement = await page.locator(`${panel} #cursor-statement`).inputValue({ timeout: 30000 });
  assert.match(statement, /^CREATE PROCEDURE `sp_cursor_e2e_pg`\(\)\nSQL SECURITY INVOKER\n/);
  assert.match(statement, /FETCH cursor_rows INTO `v_id`, `v_body`;/);
  const setBased = await page.locator(`${panel} #cursor-set-based`).inputValue();
  assert.match(setBased, /^-- Set tabanlı eşdeğer: satır satır UPDATE yerine tek JOIN\n/);
  assert.equal(await page.locator(`${panel} #cursor-chunked`).count(), 0);
  assert.equal(await page.locator(`${panel} .cursor-warning`).count(), 6);

  // "Çalıştır" with the cursor on a line inside the body makes the whole procedure.
  const opened = await openAndRun(page, panel, `.cursor-open[data-text="cursor-statement"]`, async (query) => {
    await page.locator(`${query} .cm-line`, { hasText: "DECLARE v_errno INT;" }).click();
    await page.click(`${query} .run-query`);
  });
  assert.match(opened.text, /^DELIMITER \/\/\nCREATE PROCEDURE `sp_cursor_e2e_pg`/);
  assert.equal(opened.error, "");
  assert.deepEqual(kept("sp_cursor_e2e_pg"), written([statement]));
  await page.click(`${activeSession} .tab-title >> text=Prosedürler: ${table}`);

  await page.fill(`${panel} #cursor-type-of`, "x */ y");
  await page.click(`${panel} #cursor-preview`);
  assert.equal(await waitText(page, `${panel} #procgen-error`, /TYPE OF/), "TYPE OF bağlaması '*/' içeremez.");
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  mariadb(`CREATE TABLE ${table} (id INT AUTO_INCREMENT PRIMARY KEY, body TEXT NOT NULL, deleted_at DATETIME NULL)`);
  await connectServer(page, "e2e prosedür MariaDB", "mysql", my);
  const panel = await openFromTree(page);
  const script = await crud(page, panel);

  // The script run in a query tab as the user would run it, then the CALLs.
  const ran = await openAndRun(page, panel, `.crud-open[data-text="crud-script"]`, (query) => page.click(`${query} .run-script`));
  assert.match(ran.text, /^DELIMITER \/\/\n-- dravolin:kind=crud_procedure;/);
  assert.equal(ran.error, "");
  assert.match(ran.status, /^10 ifade çalıştı, /);
  assert.equal(routines(), "10");
  assert.deepEqual(kept(`sp_${table}%`), written(script.split(/;\n\n/)));
  mariadb(`CALL sp_${table}_insert('ilk not')`);
  mariadb(`CALL sp_${table}_delete(1)`);
  assert.equal(mariadb(`SELECT deleted_at IS NOT NULL FROM ${table}`), "1");
  mariadb(`CALL sp_${table}_purge_batch(NULL)`);
  assert.equal(mariadb(`SELECT COUNT(*) FROM ${table}`), "0");

  await cursorWizard(page, panel);
  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: CRUD procedures and the cursor wizard against MariaDB");
} catch (e) {
  await screenshot(studio.page, "failure-studio-procgen").catch(() => undefined);
  console.error("error line:", await studio.page.textContent("#procgen-error").catch(() => ""));
  throw e;
} finally {
  try {
    for (const kind of ["insert", "insert_full", "upsert", "upsert_full", "update", "patch", "get", "delete", "list", "purge_batch"])
      mariadb(`DROP PROCEDURE IF EXISTS sp_${table}_${kind}`);
    mariadb("DROP PROCEDURE IF EXISTS sp_cursor_e2e_pg");
    mariadb(`DROP TABLE IF EXISTS ${table}`);
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
