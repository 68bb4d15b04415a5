// Browser test of "Nesneler" on the real MariaDB: a view, an event and a
// function made from their forms, each statement shown before it runs and
// read back with the engine's own client, then dropped after the question;
// a database made with a character set and dropped.
//   node studio_objects.mjs <path to dravolin>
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

const tag = `e2e_obj_${runSuffix}`;
const mariadb = (sql) => mariadbClient(my, sql);

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await connectServer(page, "e2e nesneler MariaDB", "mysql", my);
  const tool = await openTool(page, "objects");

  // The statement the core wrote for the form, in the editable box.
  async function ddlIs(want) {
    await waitUntil(page, "the form's statement in the DDL box", ([p, w]) => document.querySelector(`${p} #objects-ddl`)?.value === w, [tool, want], { timeout: 10000 })
      .catch(async (e) => {
        assert.equal(await page.inputValue(`${tool} #objects-ddl`), want);
        throw e;
      });
  }
  async function createAndList(name) {
    await page.click(`${tool} #objects-create`);
    await waitUntil(page, "the object's creation status", (p) => document.querySelector(`${p} #objects-status`)?.textContent === "Oluşturuldu", tool);
    assert.equal(await page.textContent(`${tool} #objects-error`), "");
    await page.locator(`${tool} #objects-list tr[data-name="${name}"]`).waitFor();
  }
  async function dropAfterQuestion(name, question) {
    page.once("dialog", (d) => {
      assert.equal(d.message(), question);
      void d.accept();
    });
    await page.click(`${tool} #objects-list tr[data-name="${name}"] .objects-drop`);
    await waitUntil(page, `the status of ${name} dropped`, ([p, n]) => document.querySelector(`${p} #objects-status`)?.textContent === `${n} silindi`, [tool, name]);
    assert.equal(await page.locator(`${tool} #objects-list tr[data-name="${name}"]`).count(), 0);
  }
  await page.selectOption(`${tool} #objects-database`, my.database);

  // A view.
  const view = `${tag}_v`;
  await page.fill(`${tool} #objects-view-name`, view);
  await page.selectOption(`${tool} #objects-view-security`, "invoker");
  await page.fill(`${tool} #objects-view-body`, "SELECT 1 AS one");
  await ddlIs(`CREATE SQL SECURITY INVOKER VIEW \`${view}\` AS\nSELECT 1 AS one`);
  await createAndList(view);
  assert.equal(mariadb(`SELECT SECURITY_TYPE FROM information_schema.VIEWS WHERE TABLE_NAME = '${view}'`), "INVOKER");
  await dropAfterQuestion(view, `${view} silinsin mi?`);
  assert.equal(mariadb(`SELECT count(*) FROM information_schema.VIEWS WHERE TABLE_NAME = '${view}'`), "0");

  // An event, its schedule edited in the form.
  const event = `${tag}_e`;
  await page.click(`${tool} .objects-part[data-part="events"]`);
  await page.fill(`${tool} #objects-event-name`, event);
  await page.fill(`${tool} #objects-event-every`, "2");
  await page.fill(`${tool} #objects-event-interval`, "hour");
  await page.selectOption(`${tool} #objects-event-status`, "disable");
  await page.fill(`${tool} #objects-event-comment`, "it's nightly");
  await page.fill(`${tool} #objects-event-body`, "DO 1");
  await ddlIs(
    `CREATE EVENT \`${event}\`\n  ON SCHEDULE\n    EVERY 2 HOUR\n  ON COMPLETION NOT PRESERVE\n  DISABLE\n  COMMENT 'it''s nightly'\n  DO DO 1`,
  );
  await createAndList(event);
  assert.equal(
    mariadb(`SELECT CONCAT(INTERVAL_VALUE, ' ', INTERVAL_FIELD, ' ', STATUS, ' ', EVENT_COMMENT) FROM information_schema.EVENTS WHERE EVENT_NAME = '${event}'`),
    "2 HOUR DISABLED it's nightly",
  );
  await dropAfterQuestion(event, `${event} silinsin mi?`);

  // A function with a parameter; the box's text is what runs.
  const fn = `${tag}_f`;
  await page.click(`${tool} .objects-part[data-part="routines"]`);
  await page.fill(`${tool} #objects-routine-name`, fn);
  await page.selectOption(`${tool} #objects-routine-kind`, "function");
  await page.fill(`${tool} #objects-routine-returns`, "INT");
  await page.click(`${tool} #objects-add-param`);
  await page.fill(`${tool} .objects-param[data-index="0"] .param-name`, "n");
  await page.fill(`${tool} .objects-param[data-index="0"] .param-type`, "INT");
  await page.fill(`${tool} #objects-routine-body`, "RETURN n * 2");
  await ddlIs(`CREATE FUNCTION \`${fn}\`(IN \`n\` INT)\nRETURNS INT\nRETURN n * 2`);
  await page.fill(`${tool} #objects-ddl`, `CREATE FUNCTION \`${fn}\`(IN \`n\` INT)\nRETURNS INT\nRETURN n * 3`);
  await createAndList(fn);
  assert.equal(mariadb(`SELECT \`${fn}\`(4)`), "12");
  await dropAfterQuestion(fn, `${fn} silinsin mi?`);
  assert.equal(mariadb(`SELECT count(*) FROM information_schema.ROUTINES WHERE ROUTINE_NAME = '${fn}'`), "0");

  // A database with a character set, dropped after the question.
  const db = `${tag}_db`;
  await page.click(`${tool} .objects-part[data-part="databases"]`);
  await page.fill(`${tool} #objects-database-name`, db);
  await page.fill(`${tool} #objects-database-charset`, "latin1");
  await page.click(`${tool} #objects-create`);
  await waitUntil(page, `the status of ${db} created`, ([p, n]) => document.querySelector(`${p} #objects-status`)?.textContent === `${n} oluşturuldu`, [tool, db]);
  await page.locator(`${tool} #objects-list tr[data-name="${db}"]`).waitFor();
  assert.equal(mariadb(`SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '${db}'`), "latin1");
  await dropAfterQuestion(db, `${db} veritabanı silinsin mi?`);
  assert.equal(mariadb(`SELECT count(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '${db}'`), "0");

  await disconnect(page);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: a view, an event, a function and a database made from their forms and dropped");
} catch (e) {
  await screenshot(studio.page, "failure-studio-objects").catch(() => undefined);
  throw e;
} finally {
  try {
    mariadb(
      `DROP VIEW IF EXISTS \`${tag}_v\`; DROP EVENT IF EXISTS \`${tag}_e\`; DROP FUNCTION IF EXISTS \`${tag}_f\`; DROP DATABASE IF EXISTS \`${tag}_db\``,
    );
  } catch {
    // The server may be what failed.
  }
  await studio.stop();
}
