// Browser test of every screen at 1366x768 on the real MariaDB and
// PostgreSQL and on a SQLite file: each tool of "Araçlar" (and each part of
// the server and object tools), the settings, the export dialog, "SQL üret",
// the palette and key list, the profile form with every route block open,
// and the query, history, table, definition and procedure tabs. On each,
// every shown button, field and list lies inside the window, or inside a
// scrolling box that brings it into view, and nothing pushes the page
// sideways. The main screens are written to build/e2e-screens.
//   node studio_screens.mjs <path to dravolin>
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  LAPTOP,
  activePanel,
  activeSession,
  connectServer,
  mariadbClient,
  mariadbServer,
  needServers,
  openExport,
  openLocalFile,
  openTable,
  openTool,
  postgresServer,
  programArgs,
  psqlClient,
  refreshTree,
  runSql,
  runSuffix,
  screenshot,
  sqliteClient,
  startStudioPage,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);

const table = `e2e_screen_${runSuffix}`;
const proc = `e2e_screen_p_${runSuffix}`;
// a name as long as the server allows, beside the table in the tree
const longTable = `e2e_screen_${runSuffix}_with_a_name_far_wider_than_the_side_part`.slice(0, 64);

// The controls of the page that a person cannot bring into view: each one is
// scrolled to as far as its boxes let it, then must lie whole inside every
// box that clips it and inside the window. Runs in the page.
function unreachable() {
  const faults = [];
  const root = document.scrollingElement;
  if (root.scrollWidth > root.clientWidth) faults.push(`the page is ${root.scrollWidth} px wide`);
  if (root.scrollHeight > root.clientHeight) faults.push(`the page is ${root.scrollHeight} px high`);
  // forms are read down, never sideways
  for (const box of document.querySelectorAll(".side-part, .dialog"))
    if (box.getClientRects().length > 0 && box.scrollWidth > box.clientWidth + 1)
      faults.push(`${box.id ? `#${box.id}` : box.className} scrolls sideways: ${box.scrollWidth} px in ${box.clientWidth}`);
  const label = (el) =>
    (el.id ? `#${el.id}` : `${el.tagName.toLowerCase()}.${[...el.classList].join(".")}`) +
    ` "${(el.textContent || el.getAttribute("placeholder") || el.getAttribute("title") || "").trim().slice(0, 40)}"`;
  for (const el of document.querySelectorAll("button, input, select, textarea")) {
    const style = getComputedStyle(el);
    if (el.getClientRects().length === 0 || style.visibility === "hidden" || el.closest("[inert]")) continue;
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    let view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX !== "visible" || s.overflowY !== "visible") {
        const b = a.getBoundingClientRect();
        const left = b.left + a.clientLeft;
        const top = b.top + a.clientTop;
        view = {
          left: Math.max(view.left, left),
          top: Math.max(view.top, top),
          right: Math.min(view.right, left + a.clientWidth),
          bottom: Math.min(view.bottom, top + a.clientHeight),
        };
      }
      if (s.position === "fixed") break;
    }
    // a box taller than its view shows from its top
    const bottom = r.height > view.bottom - view.top ? r.top + 1 : r.bottom;
    if (r.left < view.left - 1 || r.right > view.right + 1 || r.top < view.top - 1 || bottom > view.bottom + 1)
      faults.push(`${label(el)} at x ${Math.round(r.left)}..${Math.round(r.right)}, y ${Math.round(r.top)}..${Math.round(r.bottom)}`);
    else if (el.tagName === "BUTTON" && el.scrollWidth > el.clientWidth + 1) faults.push(`${label(el)} cut: ${el.scrollWidth} px in ${el.clientWidth}`);
  }
  return faults;
}

// Until the page has its answers: the requests it made are all back.
async function settled(page) {
  await waitUntil(page, "the page's requests to come back", () => window.__pending === 0);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

const faults = [];
async function check(page, screen, { shot } = {}) {
  await settled(page);
  if (shot) await screenshot(page, shot);
  for (const f of await page.evaluate(unreachable)) faults.push(`${screen}: ${f}`);
}

// A long statement in the server's process list leaves each row's stop
// buttons in sight, with no sideways scrolling first.
async function killInSight(page, panel, engine) {
  await page.locator(`${panel} #server-processes .process-kill`).first().waitFor();
  await settled(page);
  const out = await page.$eval(`${panel} .server-tool`, (tool) => {
    const view = tool.getBoundingClientRect();
    const right = view.left + tool.clientWidth;
    return [...tool.querySelectorAll(".process-cancel, .process-kill")]
      .map((b) => b.getBoundingClientRect())
      .filter((r) => r.left < view.left || r.right > right)
      .map((r) => `${Math.round(r.left)}..${Math.round(r.right)} of ${Math.round(view.left)}..${Math.round(right)}`);
  });
  assert.deepEqual(out, [], `${engine}: the process list's buttons`);
}

// Each tool this session offers, opened from "Araçlar", and each part of the
// tools that have parts; then its tab closed.
async function tools(page, engine, shots = []) {
  await page.click(`${activeSession} .tools-menu`);
  await check(page, `${engine} Araçlar`, { shot: engine === "MariaDB" ? "screens-tools-menu" : undefined });
  const offered = await page.$$eval(`${activeSession} .tool-open`, (b) => b.map((e) => ({ id: e.dataset.tool, off: e.disabled })));
  await page.keyboard.press("Escape");
  for (const { id, off } of offered) {
    if (off) continue;
    const panel = await openTool(page, id);
    await check(page, `${engine} ${id}`, { shot: shots.includes(id) ? `screens-${engine.toLowerCase()}-${id}` : undefined });
    for (const part of await page.$$eval(`${panel} .server-part, ${panel} .objects-part`, (b) => b.map((e) => e.dataset.part))) {
      await page.click(`${panel} [data-part="${part}"]`);
      if (part === "processes" && engine !== "SQLite") await killInSight(page, panel, engine);
      await check(page, `${engine} ${id} ${part}`, { shot: engine === "MariaDB" && part === "processes" ? "screens-server-processes" : undefined });
    }
    await page.click(`${activeSession} .tab.on .tab-close`);
  }
}

// The query tab with a result, its history, the export dialog over it.
async function queryScreens(page, engine) {
  const r = await runSql(page, `SELECT id, name, note FROM ${table}`);
  assert.equal(r.error, "", engine);
  await check(page, `${engine} query tab`, { shot: `screens-${engine.toLowerCase()}-query` });
  await page.click(`${activePanel} .history-open`);
  await check(page, `${engine} history`);
  await page.click(`${activePanel} .history-open`);
  await openExport(page, activePanel);
  await check(page, `${engine} export dialog`, { shot: "screens-export" });
  for (const format of await page.$$eval("#export-format option", (o) => o.map((e) => e.value))) {
    await page.selectOption("#export-format", format);
    await check(page, `${engine} export dialog ${format}`);
  }
  await page.click("#export-close");
  await page.locator("#export-dialog").waitFor({ state: "detached" });
}

// The table tab, "SQL üret" from its tree item (each generator's form), the
// definition and the call of a procedure.
async function objectScreens(page, engine, database) {
  await refreshTree(page);
  await openTable(page, database, table);
  await check(page, `${engine} table tab`, { shot: `screens-${engine.toLowerCase()}-table` });
  await page.click(`${activeSession} .tab.on .tab-close`);

  const db = page.locator(`.object-tree li[data-database="${database}"]`);
  await db.locator(`li[data-table="${table}"] button.tree-table`).click({ button: "right" });
  await check(page, `${engine} tree menu`);
  await page.locator(".context-menu button", { hasText: "SQL üret" }).click();
  await page.locator("#sqlgen-dialog .sqlgen-item").first().waitFor();
  for (const gen of await page.$$eval("#sqlgen-dialog .sqlgen-item", (b) => b.map((e) => e.dataset.gen))) {
    await page.click(`#sqlgen-dialog [data-gen="${gen}"]`);
    await check(page, `${engine} SQL üret ${gen}`, { shot: gen === "create_index" ? "screens-sqlgen" : undefined });
  }
  await page.click("#sqlgen-close");
  await page.locator("#sqlgen-dialog").waitFor({ state: "detached" });

  const group = db.locator('li[data-group="routines"]');
  await group.locator(".tree-group").click();
  await group.locator(`li[data-routine="${proc}"] button.tree-routine`).click();
  await page.locator(`${activePanel}[data-kind="routine"]`).waitFor();
  await check(page, `${engine} definition tab`);
  await page.click(`${activeSession} .tab.on .tab-close`);
  await group.locator(`li[data-routine="${proc}"] button.tree-call`).click();
  await page.locator(`${activePanel}[data-kind="procedure"]`).waitFor();
  await check(page, `${engine} procedure tab`, { shot: `screens-${engine.toLowerCase()}-procedure` });
  await page.click(`${activeSession} .tab.on .tab-close`);
}

// The screens of the page itself: settings, the palette, the keys, the
// profile form with its TLS, SSH and proxy blocks.
async function pageScreens(page) {
  await page.click("#settings-open");
  await page.locator("#settings").waitFor();
  await check(page, "settings", { shot: "screens-settings" });
  await page.keyboard.press("Escape");
  await page.locator("#settings").waitFor({ state: "detached" });

  await page.locator(`${activePanel} .cm-content`).click();
  await page.keyboard.press("Control+Shift+P");
  await page.locator("#palette").waitFor();
  await check(page, "palette", { shot: "screens-palette" });
  await page.keyboard.press("Escape");
  await page.keyboard.press("F1");
  await page.locator("#key-list").waitFor();
  await check(page, "key list");
  await page.keyboard.press("Escape");

  await page.click("#profile-new");
  await page.selectOption("#profile-engine", "mysql");
  await page.selectOption("#profile-ssl-mode", "required");
  await page.selectOption("#profile-net", "sshtunnel");
  await page.check("#profile-use-proxy");
  await check(page, "profile form", { shot: "screens-profile-form" });
  await page.click("#profile-cancel");
}

const studio = await startStudioPage(binary);
const { page, problems } = studio;
const file = join(studio.homeDir, "ekran.sqlite");
try {
  await page.setViewportSize(LAPTOP);
  await page.evaluate(() => {
    window.__pending = 0;
    const fetch0 = window.fetch;
    window.fetch = (...a) => {
      window.__pending++;
      return fetch0(...a).finally(() => window.__pending--);
    };
  });
  const wide = "x".repeat(300);
  mariadbClient(
    my,
    `CREATE TABLE ${table} (id INT PRIMARY KEY, name VARCHAR(40), note TEXT); ` +
      `INSERT INTO ${table} VALUES (1, 'bir', '${wide}'), (2, 'iki', NULL); ` +
      `CREATE TABLE ${longTable} (id INT); ` +
      `CREATE PROCEDURE ${proc}(IN a INT, OUT b VARCHAR(20), INOUT c INT) SET c = a + c`,
  );
  psqlClient(
    pg,
    `CREATE TABLE ${table} (id INT PRIMARY KEY, name VARCHAR(40), note TEXT); ` +
      `INSERT INTO ${table} VALUES (1, 'bir', '${wide}'), (2, 'iki', NULL); ` +
      `CREATE PROCEDURE ${proc}(IN a INT, INOUT c INT) LANGUAGE plpgsql AS $$ BEGIN c := a + c; END $$`,
  );
  sqliteClient(file, `CREATE TABLE ${table} (id INTEGER PRIMARY KEY, name TEXT, note TEXT); INSERT INTO ${table} VALUES (1, 'bir', '${wide}')`);

  await connectServer(page, `e2e ekran my ${runSuffix}`, "mysql", my);
  await check(page, "MariaDB session", { shot: "screens-mariadb-session" });
  await queryScreens(page, "MariaDB");
  await objectScreens(page, "MariaDB", my.database);
  await tools(page, "MariaDB", ["server", "designer", "diagram", "backup", "restore", "qb"]);
  await pageScreens(page);

  await connectServer(page, `e2e ekran pg ${runSuffix}`, "postgres", pg);
  await queryScreens(page, "PostgreSQL");
  await tools(page, "PostgreSQL", ["server", "diagram"]);

  assert.equal(await openLocalFile(page, file), "");
  await queryScreens(page, "SQLite");
  await tools(page, "SQLite");

  assert.deepEqual(faults, []);
  assert.deepEqual(unexpectedProblems(problems, /status of 422|Failed to load resource/), []);
  console.log("e2e: studio_screens passed");
} catch (e) {
  await screenshot(page, "screens-failure").catch(() => undefined);
  throw e;
} finally {
  await studio.stop();
  mariadbClient(my, `DROP PROCEDURE IF EXISTS ${proc}; DROP TABLE IF EXISTS ${table}, ${longTable}`);
  psqlClient(pg, `DROP PROCEDURE IF EXISTS ${proc}; DROP TABLE IF EXISTS ${table}`);
}
