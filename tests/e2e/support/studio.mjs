// Shared by the browser tests and the page benchmark: a dravolin started
// without a display (profiles in a folder of the run), Debian's Chromium on
// its address, and the steps a user takes on the studio's screen.
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const sourceDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");

// The test servers' addresses (build/test-servers.env of this checkout).
export function serverValue(key) {
  const path = process.env.DV_TEST_SERVERS_ENV ?? join(process.env.DV_SOURCE_DIR ?? sourceDir, "build", "test-servers.env");
  if (!existsSync(path)) return undefined;
  for (const line of readFileSync(path, "utf8").split("\n")) {
    const i = line.indexOf("=");
    if (i > 0 && line.slice(0, i) === key) return line.slice(i + 1);
  }
  return undefined;
}

// A server the test needs: in CI its absence fails the test, elsewhere it is skipped.
export function requireServer(key) {
  const v = serverValue(key);
  if (v === undefined && process.env.CI === "true") throw new Error(`test server missing: ${key}`);
  return v;
}

// ctest's SKIP_RETURN_CODE of the programs that need the test servers.
export const SKIP = 77;

// Ends the program as skipped, which CI counts as a failure (a missing
// server there is a fault of the run, not a reason to pass).
export function skip(why) {
  if (process.env.CI === "true") {
    console.error(`e2e: ${why}; a failure in CI`);
    process.exit(1);
  }
  console.log(`e2e: ${why}, skipped`);
  process.exit(SKIP);
}

// The program's arguments (the dravolin binary first); exit 2 with the usage
// when one is missing.
export function programArgs(usage) {
  const args = process.argv.slice(2);
  const wanted = usage.split(" ").filter((w) => w.startsWith("<")).length;
  if (args.length < wanted || args.slice(0, wanted).some((a) => !a)) {
    console.error(`usage: node ${process.argv[1]?.split("/").pop()} ${usage}`);
    process.exit(2);
  }
  return args;
}

// A part of the program skipped: it ends as skipped unless something failed.
export function skipPart(why) {
  console.log(`e2e: ${why}, that part skipped`);
  if (process.env.CI === "true") {
    console.error("e2e: a skipped part is a failure in CI");
    process.exitCode = 1;
  } else if (!process.exitCode) process.exitCode = SKIP;
}

// Skips the program unless every server given has its host.
export function needServers(...servers) {
  if (servers.some((s) => !s.host)) skip("test servers not running");
}

// Names of this run, so checkouts sharing the servers do not meet.
export const runSuffix = `${process.pid.toString(36)}${Date.now().toString(36)}`;

// The one way these tests wait: each wait has a deadline of its own and,
// when it runs out, says what it waited for ("waited 30 s for X"), so a
// stuck run names its step instead of meeting ctest's limit in silence.
export const WAIT_MS = 30000;

export function waited(what, ms, cause) {
  return new Error(`waited ${ms / 1000} s for ${what}`, cause ? { cause } : undefined);
}

// Node's side: PROMISE (an exit, a line, an event) settled within MS.
export async function within(what, promise, ms = WAIT_MS) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(waited(what, ms)), ms);
  });
  try {
    return await Promise.race([promise, deadline]);
  } finally {
    clearTimeout(timer);
  }
}

// The page's side: PREDICATE(ARG), run in the page, truthy within the
// timeout; its value.
export async function waitUntil(page, what, predicate, arg, { timeout = WAIT_MS, polling } = {}) {
  try {
    return await page.waitForFunction(predicate, arg, polling === undefined ? { timeout } : { timeout, polling });
  } catch (e) {
    throw e?.name === "TimeoutError" ? waited(what, timeout, e) : e;
  }
}

// A check on node's side (a client's answer, a file) true within MS, asked
// every 100 ms.
export async function until(what, check, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw waited(what, ms);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// In the page before its own scripts: the answers its calls to the core got,
// counted by command once the page has taken each (its handlers, and the
// promises they resolve, done first: a task later).
function countAnswers() {
  const answered = (window.__dvAnswered = {});
  const names = new Map();
  const later = (name) => setTimeout(() => (answered[name] = (answered[name] ?? 0) + 1), 0);
  const head = (data) => {
    if (typeof data === "string") return data.slice(0, 200);
    const bytes = ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(data);
    return new TextDecoder().decode(bytes.subarray(0, 200));
  };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    const m = /^\{"(?:invoke|shell)":"([^"]*)","id":(\d+)/.exec(head(data));
    if (m) names.set(Number(m[2]), m[1]);
    return send.call(this, data);
  };
  window.WebSocket = class extends WebSocket {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (e) => {
        const m = /^\{"reply":(\d+)/.exec(head(e.data));
        const name = m && names.get(Number(m[1]));
        if (name) later(name);
      });
    }
  };
  const fetch = window.fetch;
  window.fetch = function (input, init) {
    const m = /\/(?:invoke|shell)\/([^?#]+)/.exec(typeof input === "string" ? input : input.url);
    const reply = fetch.call(this, input, init);
    if (m) void reply.then((r) => r.clone().arrayBuffer()).then(() => later(decodeURIComponent(m[1])), () => later(decodeURIComponent(m[1])));
    return reply;
  };
}

// Runs ACT and waits until a call of COMMAND ("preflight_ddl_plan", or a
// shell call's "group/operation") that the page makes meanwhile is answered
// and taken: for a step whose answer may change nothing on the screen. The
// studio was started with { answers: true }.
export async function callAnswered(page, command, act, { timeout = WAIT_MS } = {}) {
  const count = (c) => window.__dvAnswered?.[c] ?? 0;
  const before = await page.evaluate(count, command);
  await act();
  await waitUntil(page, `the page's call of ${command} to be answered`,
    ([c, n]) => (window.__dvAnswered?.[c] ?? 0) > n, [command, before], { timeout });
}

function firstLine(stream, ms) {
  return within("the studio's address line", new Promise((resolve) => createInterface({ input: stream }).once("line", resolve)), ms);
}

// Debian's Chromium as the tests and the page's benchmark run it.
export const chromiumPath = "/usr/bin/chromium";
export const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--enable-precise-memory-info",
];

// knownHosts: a known-hosts file the studio's SSH sessions check (under the
// run's HOME); answers: the page counts its calls' answers (callAnswered).
export async function startStudio(binary, { knownHosts, answers = false } = {}) {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.DRAVOLIN_PORT;
  const homeDir = mkdtempSync(join(tmpdir(), "dravolin-e2e-home-"));
  env.XDG_CONFIG_HOME = join(homeDir, "config");
  env.XDG_DATA_HOME = join(homeDir, "data");
  if (knownHosts) {
    env.HOME = homeDir;
    mkdirSync(join(homeDir, ".ssh"), { mode: 0o700 });
    copyFileSync(knownHosts, join(homeDir, ".ssh", "known_hosts"));
  }
  const child = spawn(binary, [], { env, stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  let m, context;
  const userDataDir = mkdtempSync(join(tmpdir(), "dravolin-e2e-"));
  try {
    const line = await firstLine(child.stdout, 20000);
    m = /^Dravolin: (http:\/\/127\.0\.0\.1:(\d+)\/#key=([A-Za-z0-9%._~-]+))$/.exec(line);
    assert.ok(m, `unexpected address line: ${line}`);
    context = await launchChromium(userDataDir, { width: 1400, height: 900 });
    if (answers) await context.addInitScript(countAnswers);
  } catch (e) {
    child.kill("SIGKILL");
    rmSync(userDataDir, { recursive: true, force: true });
    rmSync(homeDir, { recursive: true, force: true });
    throw e;
  }
  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(msg.text());
  });
  page.on("pageerror", (err) => problems.push(String(err)));
  return {
    address: m[1],
    pid: child.pid,
    port: m[2],
    encodedKey: m[3],
    homeDir,
    page,
    problems,
    async stop() {
      await within("Chromium to close", context.close(), 20000).catch(() => undefined);
      rmSync(userDataDir, { recursive: true, force: true });
      rmSync(homeDir, { recursive: true, force: true });
      return endStudio(child, exited);
    },
  };
}

// Chromium on USERDATA with a window of VIEWPORT; Playwright's own deadline
// for the start is ctest's whole limit.
export async function launchChromium(userData, viewport) {
  try {
    return await chromium.launchPersistentContext(userData, {
      executablePath: chromiumPath,
      headless: true,
      viewport,
      args: chromiumArgs,
      timeout: 60000,
    });
  } catch (e) {
    throw e?.name === "TimeoutError" ? waited("Chromium to start", 60000, e) : e;
  }
}

// SIGTERM to a studio started here, and its end ({code, signal}) as EXITED
// gives it; one that has not ended in 20 s is killed and the wait fails.
export async function endStudio(child, exited) {
  child.kill("SIGTERM");
  try {
    return await within("dravolin to end after SIGTERM", exited, 20000);
  } catch (e) {
    child.kill("SIGKILL");
    throw e;
  }
}

// Screens kept as artifacts of the run (build/e2e-screens, not committed).
export async function screenshot(page, name) {
  const dir = process.env.DV_E2E_SCREENS ?? join(sourceDir, "build", "e2e-screens");
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `${name}.png`) });
}

export const activeSession = ".session.active";
export const activePanel = ".session.active .tab-panel.active";

export async function saveProfile(page, fields) {
  await page.click("#profile-new");
  await page.fill("#profile-name", fields.name);
  await page.selectOption("#profile-engine", fields.engine);
  for (const [id, value] of Object.entries(fields.select ?? {})) await page.selectOption(id, value);
  for (const [id, value] of Object.entries(fields.values ?? {})) await page.fill(id, String(value));
  await page.click("#profile-save");
  await page.locator("#profile-form").waitFor({ state: "detached" });
  const item = page.locator("#profile-list li", { hasText: fields.name });
  await item.waitFor();
  return item;
}

// Connects a listed profile; the new session comes to the front.
export async function connect(page, item) {
  const before = await page.locator(".session").count();
  await item.locator("button.connect").click();
  await waitUntil(
    page,
    "the profile's session or its error",
    (n) => document.querySelectorAll(".session").length > n || document.querySelector("#session-error")?.textContent,
    before,
  );
  const failed = await page.textContent("#session-error");
  assert.equal(failed, "", `connect failed: ${failed}`);
  await page.locator(`${activeSession} .connection-state[data-connected="true"]`).waitFor();
}

export async function typeSql(page, sql, panel = activePanel) {
  const content = page.locator(`${panel} .cm-content`);
  await content.click();
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Delete");
  await page.keyboard.insertText(sql);
}

// Runs the text of the query tab and waits for its status or error. The
// text is selected, so "Çalıştır" sends it whole, as one statement.
export async function runSql(page, sql, { button = ".run-query", panel = activePanel, wait = true } = {}) {
  await typeSql(page, sql, panel);
  await page.keyboard.press("Control+A");
  await page.click(`${panel} ${button}`);
  if (!wait) return undefined;
  return queryDone(page, panel);
}

export async function queryDone(page, panel = activePanel, timeout = 60000) {
  await waitUntil(
    page,
    "the query's status or error",
    (p) => {
      const status = document.querySelector(`${p} .query-status`);
      const error = document.querySelector(`${p} .query-error`)?.textContent ?? "";
      return error !== "" || (status && status.dataset.running === "false" && status.textContent !== "");
    },
    panel,
    { timeout },
  );
  return {
    status: await page.textContent(`${panel} .query-status`),
    error: await page.textContent(`${panel} .query-error`),
  };
}

// "Bağlantıyı kes" on the session in front, saying yes when the page asks
// first (query texts or edits would be lost), until the session is gone.
export async function disconnect(page) {
  const before = await page.locator(".session").count();
  await answering(page, true, async () => {
    await page.click(`${activeSession} .disconnect`);
    await waitUntil(page, "the session to close", (n) => document.querySelectorAll(".session").length < n, before);
  });
}

// The cells drawn in a grid, by row, in column order on screen.
export async function gridText(page, panel = activePanel) {
  return page.$$eval(`${panel} .grid .row`, (rows) =>
    rows
      .sort((a, b) => Number(a.dataset.row) - Number(b.dataset.row))
      .map((r) =>
        [...r.querySelectorAll(".cell")]
          .sort((a, b) => parseFloat(a.style.left) - parseFloat(b.style.left))
          .map((c) => c.textContent),
      ),
  );
}

export async function gridHead(page, panel = activePanel) {
  return page.$$eval(`${panel} .grid .head-cell .name`, (cells) => cells.map((c) => c.textContent));
}

// Opens a table from the tree (its database first when closed).
export async function openTable(page, database, table) {
  const db = page.locator(`.object-tree li[data-database="${database}"]`);
  if (!(await db.evaluate((e) => e.classList.contains("open")))) await db.locator(".tree-db").click();
  await db.locator(`li[data-table="${table}"] button.tree-table`).click();
  const panel = `${activePanel}[data-kind="table"]`;
  await waitUntil(
    page,
    `the rows of table ${table} or its error`,
    ([p, t]) => {
      const s = document.querySelector(`${p} .table-status`)?.textContent ?? "";
      const e = document.querySelector(`${p} .table-error`)?.textContent ?? "";
      return e !== "" || s.startsWith(`${t}: `);
    },
    [panel, table],
  );
  return panel;
}

// Anything that went wrong in the page besides the failures a test asked for.
export function unexpectedProblems(problems, asked = /^$/) {
  return problems.filter((p) => !asked.test(p));
}

// "Yeni SQLite veritabanı" (create) or "Dosya aç" through the page's own path
// input (no window, so no native dialog); answers the session error shown, ""
// when a session opened.
export async function openLocalFile(page, path, { create = false } = {}) {
  const before = await page.locator(".session").count();
  await page.click(create ? "#sqlite-new" : "#sqlite-open");
  await page.fill("#local-path-input", path);
  await page.click("#local-path button[type=submit]");
  await waitUntil(
    page,
    `the session of ${path} or its error`,
    (n) => document.querySelectorAll(".session").length > n || document.querySelector("#session-error")?.textContent,
    before,
  );
  const error = await page.textContent("#session-error");
  if (error === "") await page.locator(`${activeSession} .connection-state[data-connected="true"]`).waitFor();
  return error;
}

// The test servers' addresses by engine, each member undefined when the
// server is not running (its host fails the run in CI).
export function mariadbServer() {
  return {
    host: requireServer("DV_MARIADB_HOST"),
    port: serverValue("DV_MARIADB_PORT"),
    user: serverValue("DV_MARIADB_USER"),
    password: serverValue("DV_MARIADB_PASSWORD"),
    database: serverValue("DV_MARIADB_DATABASE"),
    rootPassword: serverValue("DV_MARIADB_ROOT_PASSWORD"),
  };
}

// The SSH server with its password login and a known-hosts file holding its key.
export function sshServer() {
  return {
    host: requireServer("DV_SSH_HOST"),
    port: serverValue("DV_SSH_PORT"),
    user: serverValue("DV_SSH_USER"),
    password: serverValue("DV_SSH_PASSWORD"),
    knownHosts: serverValue("DV_SSH_KNOWN_HOSTS"),
  };
}

export function postgresServer() {
  return {
    host: requireServer("DV_POSTGRES_HOST"),
    port: serverValue("DV_POSTGRES_PORT"),
    user: serverValue("DV_POSTGRES_USER"),
    password: serverValue("DV_POSTGRES_PASSWORD"),
    database: serverValue("DV_POSTGRES_DATABASE"),
  };
}

export function firebirdServer() {
  return {
    host: requireServer("DV_FIREBIRD_HOST"),
    port: serverValue("DV_FIREBIRD_PORT"),
    user: serverValue("DV_FIREBIRD_USER"),
    password: serverValue("DV_FIREBIRD_PASSWORD"),
    database: serverValue("DV_FIREBIRD_DATABASE"),
    dir: serverValue("DV_FIREBIRD_DIR"),
  };
}

// The engines' own clients, for what the page changed (one result, tab-separated).
export function mariadbClient(my, sql, { user = my.user, password = my.password } = {}) {
  return execFileSync("mariadb", ["-h", my.host, "-P", my.port, "-u", user, `-p${password}`, "-N", "-B", my.database, "-e", sql], {
    encoding: "utf8",
  }).trim();
}

export function psqlClient(pg, sql) {
  return execFileSync("psql", ["-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", pg.database, "-Atc", sql], {
    encoding: "utf8",
    env: { ...process.env, PGPASSWORD: pg.password, PGOPTIONS: "-c client_min_messages=warning" },
  }).trim();
}

export function sqliteClient(file, sql) {
  return execFileSync("sqlite3", [file, sql], { encoding: "utf8" }).trim();
}

// isql-fb with the main server's client settings (its wire encryption).
export function isqlFb(fb, sql) {
  return execFileSync("isql-fb", ["-q", "-user", fb.user, "-password", fb.password, `${fb.host}/${fb.port}:${fb.database}`], {
    input: `SET HEADING OFF;\n${sql}\n`,
    encoding: "utf8",
    env: { ...process.env, FIREBIRD: join(fb.dir, "main"), ISC_USER: "", ISC_PASSWORD: "" },
  }).trim();
}

// A table tab's cell edited in its editor (pending until applied).
export async function editCell(page, panel, row, col, text) {
  await page.dblclick(`${panel} .grid .row[data-row="${row}"] .cell[data-col="${col}"]`);
  await page.fill(`${panel} .cell-editor`, text);
  await page.keyboard.press("Enter");
}

// "Uygula": the pending edits in one call; the status or the core's refusal.
export async function applyEdits(page, panel) {
  await page.click(`${panel} .changes-apply`);
  await waitUntil(
    page,
    "the edits' status or refusal",
    (p) =>
      /^\d+ satır değişti/.test(document.querySelector(`${p} .table-status`)?.textContent ?? "") ||
      (document.querySelector(`${p} .table-error`)?.textContent ?? "") !== "",
    panel,
  );
  return { status: await page.textContent(`${panel} .table-status`), error: await page.textContent(`${panel} .table-error`) };
}

// A profile of a test server (host, port, user, password, database) saved in
// the form and connected; user and password may be another account's, and
// select and values set more of the form (a route's block).
export async function connectServer(
  page,
  name,
  engine,
  server,
  { user = server.user, password = server.password, select = {}, values = {} } = {},
) {
  const item = await saveProfile(page, {
    name,
    engine,
    select,
    values: {
      "#profile-host": server.host,
      "#profile-port": server.port,
      "#profile-user": user,
      "#profile-password": password,
      "#profile-database": server.database,
      ...values,
    },
  });
  await connect(page, item);
  return item;
}

// The studio with its page loaded and named.
export async function startStudioPage(binary, options) {
  const studio = await startStudio(binary, options);
  await studio.page.goto(studio.address);
  await waitUntil(studio.page, "the page's product name", () => document.querySelector("#product-name")?.textContent === "Dravolin");
  return studio;
}

// "Yenile" on the tree, waiting until the list is loaded again (a refresh
// replaces every node, so an opened one would close under the click).
export async function refreshTree(page) {
  const before = Number(await page.getAttribute(".objects", "data-loads"));
  await page.click(".tree-refresh");
  await waitUntil(page, "the tree to load again", (n) => Number(document.querySelector(".objects")?.dataset.loads) > n, before);
}

// One of the session's tools ("Dışa aktar…" aside), from its "Araçlar"
// menu: its tab, in front.
export async function openTool(page, id) {
  await page.click(`${activeSession} .tools-menu`);
  await page.click(`${activeSession} .tool-open[data-tool="${id}"]`);
  const panel = `${activePanel}[data-kind="tool"]`;
  await page.locator(`${panel} .${id}-tool`).waitFor();
  return panel;
}

// "Dışa aktar…" of a result or table panel: its dialog, open.
export async function openExport(page, panel) {
  await page.click(`${panel} .export-open`);
  await page.locator("#export-dialog").waitFor();
}

// "Kaydet" in the open export dialog, to PATH: the status or the error it shows.
export async function saveExport(page, path, { timeout } = {}) {
  await page.fill("#export-path", path);
  await page.click("#export-save");
  await waitUntil(
    page,
    "the export's status or error",
    () => (document.querySelector("#export-status")?.textContent ?? "") !== "" || (document.querySelector("#export-error")?.textContent ?? "") !== "",
    null,
    { timeout },
  );
  return { status: await page.textContent("#export-status"), error: await page.textContent("#export-error") };
}

// The viewport of a laptop screen, the smallest the studio is laid out for.
export const LAPTOP = { width: 1366, height: 768 };

// A text shown where a person filling in a field looks: on the screen, right
// below the field (nothing between them), not off at the foot of a form.
export async function assertBesideField(page, field, text) {
  const f = await page.locator(field).boundingBox();
  const t = await page.locator(text).boundingBox();
  const { height } = page.viewportSize();
  assert.ok(f && t, `${field} and ${text} drawn`);
  assert.ok(t.y >= f.y + f.height - 1 && t.y - (f.y + f.height) < 24, `${text} at y ${t.y}, ${field} ends at ${f.y + f.height}`);
  assert.ok(t.y + t.height <= height, `${text} within the screen (${t.y + t.height} of ${height})`);
}

// What `act` put on the clipboard, emptied first so a copy that never came
// fails. waitForFunction takes a predicate's Promise for a truthy answer at
// once, so the clipboard is read from here, a frame apart, until it holds text.
export async function copied(page, act, timeout = 10000) {
  await page.evaluate(() => navigator.clipboard.writeText(""));
  await act();
  const deadline = Date.now() + timeout;
  for (;;) {
    const text = await page.evaluate(() => navigator.clipboard.readText());
    if (text !== "") return text;
    if (Date.now() > deadline) throw waited("text on the clipboard", timeout);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  }
}

// Runs `act` answering yes (accept) or no to every question the page asks
// meanwhile; returns the questions with act's answer.
export async function answering(page, accept, act) {
  const questions = [];
  const reply = (d) => {
    questions.push(d.message());
    void (accept ? d.accept() : d.dismiss());
  };
  page.on("dialog", reply);
  try {
    return { result: await act(), questions };
  } finally {
    page.off("dialog", reply);
  }
}

// A setting changed in "Ayarlar" as a user does, the dialog closed again.
export async function setSetting(page, key, value) {
  await page.click("#settings-open");
  await page.locator("#settings").waitFor();
  await page.fill(`#setting-${key}`, String(value));
  await page.press(`#setting-${key}`, "Tab");
  await waitUntil(
    page,
    `the setting ${key} taken`,
    ([k, v]) => document.querySelector(`#setting-${k}`)?.value === v && !document.querySelector(`[data-setting="${k}"] .setting-error`),
    [key, String(value)],
  );
  await page.click("#settings .settings-close");
  await page.locator("#settings").waitFor({ state: "detached" });
}
