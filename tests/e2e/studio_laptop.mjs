// Browser test at 1366x768 on the real MariaDB and PostgreSQL: the profile
// form in view once there are profiles, its test result beside its button;
// engines, settings, designer types and report headers by the names a user
// knows (a design read from the database compares equal to it); the server
// tool's buttons clear of each other and of the process list's columns;
// each session's tree kept as it was left; "Tam yedek" following the
// session's databases, its result in view below a long list; and, after
// the studio is started again under the open page, the first "Yeniden
// bağlan" reconnecting, with the page left open and after a reload.
//   node studio_laptop.mjs <path to dravolin>
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  connectServer,
  LAPTOP,
  mariadbClient,
  mariadbServer,
  needServers,
  openTool,
  postgresServer,
  programArgs,
  psqlClient,
  refreshTree,
  runSuffix,
  screenshot,
  startStudioPage,
  unexpectedProblems,
  endStudio,
  launchChromium,
  waitUntil,
  within,
} from "./support/studio.mjs";
import { assertInView as inView, cameIntoView } from "./support/in_view.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);
const mariadb = (sql) => mariadbClient(my, sql);

const base = `e2e_lap_${runSuffix}`;
const many = Array.from({ length: 14 }, (_, i) => `${base}_${String(i).padStart(2, "0")}`);
const late = `${base}_late`;
const table = `lap_${runSuffix}`;

// No two of the boxes overlap.
function apart(boxes, what) {
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const [a, b] = [boxes[i], boxes[j]];
      const overlap = a.x < b.x + b.w - 1 && b.x < a.x + a.w - 1 && a.y < b.y + b.h - 1 && b.y < a.y + a.h - 1;
      assert.ok(!overlap, `${what}: ${a.name} and ${b.name} overlap (${JSON.stringify([a, b])})`);
    }
}

async function profileForm(page) {
  // profiles are listed already: the new form opens in sight, its test answers beside its button
  await page.click("#profile-new");
  await page.locator("#profile-form").waitFor();
  await inView(page, "#profile-name", "the new profile's name");
  await page.fill("#profile-name", "sınama");
  await page.selectOption("#profile-engine", "mysql");
  for (const [id, v] of [["#profile-host", my.host], ["#profile-port", my.port], ["#profile-user", my.user], ["#profile-password", my.password]])
    await page.fill(id, String(v));
  await page.click("#profile-test");
  await page.locator('#profile-test-result[data-ok="true"]').waitFor();
  await inView(page, "#profile-test-result", "the test's result");
  await screenshot(page, "laptop-profile-test");
  await page.keyboard.press("Escape");
  await page.locator("#profile-form").waitFor({ state: "detached" });
}

async function names(page) {
  const engines = await page.$$eval(".session-list li .muted", (l) => l.map((e) => e.textContent.trim()));
  assert.deepEqual(engines, ["MySQL / MariaDB", "PostgreSQL"]);
  const profiles = await page.$$eval("#profile-list li .muted", (l) => l.map((e) => e.textContent.trim()));
  assert.deepEqual(profiles, ["MySQL / MariaDB", "PostgreSQL"]);

  await page.click("#settings-open");
  await page.locator("#settings").waitFor();
  const shown = await page.$eval("#setting-startup_behavior", (s) => s.options[s.selectedIndex]?.textContent);
  assert.equal(shown, "Oturum yöneticisi");
  assert.doesNotMatch(await page.$eval("#settings", (d) => d.innerText), /session_manager/);
  await page.keyboard.press("Escape");
  await page.locator("#settings").waitFor({ state: "detached" });
}

// The designer reads the table in the dialect's names, and its design is the database's.
async function designerTypes(page, sessionIndex, database, want) {
  await page.locator(".session-pick").nth(sessionIndex).click();
  const panel = await openTool(page, "designer");
  await waitUntil(page, "the designer's databases", (p) => (document.querySelector(`${p} #designer-database`)?.options.length ?? 0) > 0, panel);
  await page.selectOption(`${panel} #designer-database`, database);
  await page.fill(`${panel} #designer-only`, table);
  await page.click(`${panel} #designer-read`);
  await page.locator(`${panel} .designer-table[data-table="${table}"]`).click();
  await waitUntil(page, `the columns of ${table} in the designer`, (p) => document.querySelectorAll(`${p} .column-name`).length > 0, panel);
  const types = await page.$$eval(`${panel} .column-type`, (l) => l.map((i) => i.value.toLowerCase()));
  assert.deepEqual(types, want);
  await page.check(`${panel} #designer-mode-diff`);
  await page.click(`${panel} #designer-diff`);
  await page.locator(`${panel} #designer-diff-plan .plan-same, ${panel} #designer-diff-plan .plan-steps`).first().waitFor();
  const steps = await page.$$eval(`${panel} #designer-diff-plan .plan-steps .step`, (l) => l.map((s) => s.textContent));
  assert.deepEqual(steps.filter((s) => s.includes(table)), [], "the design read is the database's");
  await screenshot(page, `laptop-designer-${sessionIndex}`);
  await page.click(`${activeSession} .tab.on .tab-close`);
}

async function reportHeader(page) {
  await page.locator(".session-pick").first().click();
  const panel = await openTool(page, "reports");
  const item = page.locator(`${panel} .report-item`).first();
  const command = await item.getAttribute("data-command");
  await item.click();
  const title = await page.textContent("#report-title");
  assert.ok(!title.includes(command) && !/\([a-z_]+\)/.test(title), `no command name in "${title}"`);
  await page.click(`${activeSession} .tab.on .tab-close`);
}

async function serverTool(page) {
  await page.locator(".session-pick").first().click();
  // a client whose statement is long and still running
  const sleeper = spawn("mariadb", ["-h", my.host, "-P", my.port, "-u", my.user, `-p${my.password}`, "-e",
    `SELECT SLEEP(60), '${"uzun bir açıklama ".repeat(12)}' AS ${table}`], { stdio: "ignore" });
  try {
    const panel = await openTool(page, "server");
    await page.locator(`${panel} .server-user`).first().waitFor();
    const users = await page.$$eval(`${panel} #server-user-list button`, (l) =>
      l.map((b) => ({ name: b.textContent.trim(), ...(({ x, y, width: w, height: h }) => ({ x, y, w, h }))(b.getBoundingClientRect()) })),
    );
    assert.ok(users.length >= 3, "users listed");
    apart(users, "the user buttons");
    await screenshot(page, "laptop-server-users");

    await page.click(`${panel} .server-part[data-part="processes"]`);
    await page.locator(`${panel} #server-processes`).waitFor();
    // (not async: a predicate's Promise is a truthy answer at once)
    await waitUntil(page, "the long client's row in the process list", (t) => {
      const row = [...document.querySelectorAll("#server-processes tbody tr")].find((r) => r.textContent.includes(t));
      if (row) return true;
      document.querySelector("#server-processes-refresh")?.click();
      return false;
    }, table, { polling: 500, timeout: 20000 });
    const cells = await page.evaluate((t) => {
      const row = [...document.querySelectorAll("#server-processes tbody tr")].find((r) => r.textContent.includes(t));
      return [...row.children].map((c, i) => ({ name: `cell ${i} ${c.textContent.slice(0, 20)}`, ...(({ x, y, width: w, height: h }) => ({ x, y, w, h }))(c.getBoundingClientRect()) }));
    }, table);
    apart(cells, "the process row's cells and buttons");
    const info = await page.evaluate((t) => {
      // the heads read Turkish; the server's own column name is their title
      const heads = [...document.querySelectorAll("#server-processes thead th")].map((h) => (h.title || h.textContent).trim().toLowerCase());
      const row = [...document.querySelectorAll("#server-processes tbody tr")].find((r) => r.textContent.includes(t));
      const cell = row.children[heads.indexOf("info")];
      const r = cell.getBoundingClientRect();
      const hit = document.elementFromPoint(Math.min(r.x + 20, innerWidth - 5), r.y + r.height / 2);
      return { visible: r.x < innerWidth, top: hit === cell || cell.contains(hit) };
    }, table);
    assert.ok(info.visible && info.top, "the Info column shows, no button over it");
    await screenshot(page, "laptop-server-processes");
    await page.click(`${activeSession} .tab.on .tab-close`);
  } finally {
    sleeper.kill("SIGTERM");
  }
}

// Each session's tree as it was left: its database and groups open.
async function trees(page) {
  await page.locator(".session-pick").first().click();
  await refreshTree(page);
  const db = page.locator(`.object-tree li[data-database="${many[0]}"]`);
  await db.locator(".tree-db").click();
  await db.locator('li[data-group="views"] .tree-group').click();
  await db.locator('li[data-group="routines"] .tree-group').click();
  await page.locator(`.object-tree li[data-database="${many[0]}"] li[data-table="${table}"]`).waitFor();
  // the groups opened are read once they have loaded (their counts shown)
  for (const group of ["views", "routines"])
    await db.locator(`li[data-group="${group}"] .tree-group`).filter({ hasText: /\(\d+\)/ }).waitFor();
  const state = () =>
    page.$$eval(".object-tree [aria-expanded]", (l) => l.map((b) => `${b.textContent.trim()}=${b.getAttribute("aria-expanded")}`).filter((t) => t.endsWith("true")));
  const left = await state();
  assert.ok(left.length >= 4, left.join(", "));
  await page.locator(".session-pick").nth(1).click();
  await page.locator(".object-tree li[data-database]").first().waitFor();
  await page.locator(".object-tree li[data-database] .tree-db").first().click();
  await page.locator(".session-pick").first().click();
  await page.locator(`.object-tree li[data-database="${many[0]}"] li[data-table="${table}"]`).waitFor({ timeout: 5000 });
  assert.deepEqual(await state(), left, "the first session's tree as it was left");
  await screenshot(page, "laptop-tree-kept");
}

async function fullBackup(page, dir) {
  await page.locator(".session-pick").first().click();
  const panel = await openTool(page, "fullbackup");
  await page.locator(`${panel} .fullbackup-database[data-name="${many[0]}"]`).waitFor();
  assert.equal(await page.locator(`${panel} .fullbackup-database[data-name="${late}"]`).count(), 0);
  await page.check(`${panel} .fullbackup-database[data-name="${many[0]}"]`);
  // made and dropped meanwhile: the list follows after a refresh, the choice kept
  mariadb(`CREATE DATABASE ${late}`);
  mariadb(`DROP DATABASE ${many[13]}`);
  await page.keyboard.press("F5");
  await page.locator(`${panel} .fullbackup-database[data-name="${late}"]`).waitFor();
  await page.locator(`${panel} .fullbackup-database[data-name="${many[13]}"]`).waitFor({ state: "detached" });
  assert.equal(await page.isChecked(`${panel} .fullbackup-database[data-name="${many[0]}"]`), true);
  mariadb(`DROP DATABASE ${late}`);
  await page.click(`${panel} #fullbackup-refresh`);
  await page.locator(`${panel} .fullbackup-database[data-name="${late}"]`).waitFor({ state: "detached" });

  await page.fill(`${panel} #fullbackup-path`, join(dir, "tam.dbpack"));
  await page.click(`${panel} #fullbackup-run`);
  await page.locator(`${panel} #fullbackup-outcome`).waitFor({ timeout: 60000 });
  assert.equal(await page.getAttribute(`${panel} #fullbackup-outcome`, "data-status"), "completed", await page.textContent(`${panel} #fullbackup-outcome`));
  // scrolled into view a frame after it is drawn
  await cameIntoView(page, `${panel} #fullbackup-outcome`, "the full backup's result");
  await screenshot(page, "laptop-fullbackup");
  await page.click(`${activeSession} .tab.on .tab-close`);
}

// A studio on a port of its own, started again on it under the same page.
function startOn(port, home) {
  const env = { ...process.env, DRAVOLIN_PORT: String(port), XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data") };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const child = spawn(binary, [], { env, stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  const started = new Promise((resolve, reject) => {
    child.on("error", reject);
    createInterface({ input: child.stdout }).once("line", (line) =>
      resolve({ address: line.replace(/^Dravolin: /, ""), stop: () => endStudio(child, exited) }),
    );
  });
  return within(`the address line of the studio on port ${port}`, started, 20000);
}

async function restarted() {
  const home = mkdtempSync(join(tmpdir(), "dravolin-e2e-restart-"));
  const userData = mkdtempSync(join(tmpdir(), "dravolin-e2e-"));
  const port = 20000 + (process.pid % 20000);
  let studio = await startOn(port, home);
  const context = await launchChromium(userData, LAPTOP);
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    const loaded = () => waitUntil(page, "the page's product name", () => document.querySelector("#product-name")?.textContent === "Dravolin");
    await page.goto(studio.address);
    await loaded();
    await connectServer(page, "yeniden", "mysql", my);
    for (const reload of [false, true]) {
      await studio.stop();
      studio = await startOn(port, home);
      // the new address differs only in its key: the open page goes on (or is reloaded)
      await page.goto(studio.address);
      if (reload) await page.reload();
      await loaded();
      await page.locator(`${activeSession} .connection-state`).waitFor();
      // A reloaded page first asks whether its sessions live: a reconnect
      // while that answer is on its way would be marked lost by it.
      if (reload) await waitUntil(page, "the restored session found lost", (s) => document.querySelector(`${s} .session-message`)?.textContent === "Bağlantı kayıp", activeSession);
      await page.click(`${activeSession} .reconnect`);
      await waitUntil(page, "the reconnect to end", (s) => !document.querySelector(`${s} .reconnect`)?.disabled, activeSession);
      assert.equal(await page.textContent(`${activeSession} .session-message`), "Yeniden bağlandı", reload ? "after a reload" : "page left open");
      assert.equal(await page.getAttribute(activeSession, "data-lost"), "false");
      await page.locator(".object-tree li[data-database]").first().waitFor();
      await screenshot(page, `laptop-reconnected-${reload ? "reload" : "open"}`);
    }
  } finally {
    await context.close().catch(() => undefined);
    await studio.stop();
    rmSync(userData, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  }
}

for (const d of many) mariadb(`CREATE DATABASE ${d}`);
mariadb(`CREATE TABLE ${many[0]}.${table} (id INT PRIMARY KEY, n BIGINT, f DOUBLE, d DATETIME, b BOOLEAN, s VARCHAR(40))`);
psqlClient(pg, `CREATE TABLE ${table} (id integer PRIMARY KEY, n bigint, f double precision, d timestamp, b boolean, s varchar(40))`);
const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize(LAPTOP);
  await connectServer(page, "mdb", "mysql", my);
  await connectServer(page, "pg", "postgres", pg);
  await profileForm(page);
  await names(page);
  await designerTypes(page, 0, many[0], ["int", "bigint", "double", "datetime", "boolean", "varchar(40)"]);
  await designerTypes(page, 1, pg.database, ["integer", "bigint", "double precision", "timestamp without time zone", "boolean", "varchar(40)"]);
  await reportHeader(page);
  await serverTool(page);
  await trees(page);
  await fullBackup(page, studio.homeDir);
  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], other.join("\n"));
} catch (e) {
  await screenshot(studio.page, "failure-studio-laptop").catch(() => undefined);
  throw e;
} finally {
  await studio.stop();
  for (const d of [...many, late]) mariadb(`DROP DATABASE IF EXISTS ${d}`);
  psqlClient(pg, `DROP TABLE IF EXISTS ${table}`);
}
await restarted();
if (!existsSync(binary)) throw new Error("binary gone");
console.log("studio_laptop: ok");
