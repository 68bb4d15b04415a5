// Browser test at 1366x768 on the real MariaDB and PostgreSQL: tables
// completed after "database." (icons drawn as letters); a tool's database
// list following the session's for a database made in a query tab, and
// saying so when it takes another; the Turkish texts of a wrong port, the
// process list's heads, PostgreSQL's version, two tabs of one table name;
// the settings' few values offered; the sidebar's profile list scrolled with
// four sessions; a console free of errors throughout.
//   node studio_keyboard_servers.mjs <path to dravolin>
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  connect,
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
  runSql,
  runSuffix,
  saveProfile,
  screenshot,
  startStudioPage,
  typeSql,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";
import { assertInView as inView } from "./support/in_view.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);

const mariadb = (sql) => mariadbClient(my, sql);
const psql = (sql) => psqlClient(pg, sql);
const first = `e2e_kb_a_${runSuffix}`;
const second = `e2e_kb_b_${runSuffix}`;
const made = `e2e_kb_new_${runSuffix}`;
const pgMade = `e2e_kb_pg_${runSuffix}`;

// "Chinook.Al" and Ctrl+Space: the database's table among the options,
// each icon a letter the page's fonts draw.
async function databaseDotCompletion(page) {
  await typeSql(page, `SELECT * FROM ${first}.Al`);
  await page.keyboard.press("Control+Space");
  const list = page.locator(`${activePanel} .sql-editor >> .cm-tooltip-autocomplete li`);
  await list.first().waitFor();
  const labels = await list.evaluateAll((li) => li.map((l) => l.querySelector(".cm-completionLabel")?.textContent ?? ""));
  assert.ok(labels.includes("Album"), `Album offered after "${first}.": ${labels.join(", ")}`);
  const icons = await list.evaluateAll((li) =>
    li.map((l) => getComputedStyle(l.querySelector(".cm-completionIcon"), "::after").content),
  );
  for (const icon of icons) assert.match(icon, /^"[A-Z]"$/, `an icon drawn as a letter: ${icon}`);
  await screenshot(page, "kbs-completion");
  await page.keyboard.press("Escape");
}

// The history tells a statement past a second in seconds, a short one in
// milliseconds.
async function historySeconds(page) {
  assert.equal((await runSql(page, "SELECT SLEEP(1.2)")).error, "");
  assert.equal((await runSql(page, "SELECT 1")).error, "");
  await page.click(`${activePanel} .history-open`);
  const metas = await page.$$eval(`${activePanel} .history-meta`, (m) => m.slice(0, 2).map((x) => x.textContent));
  assert.match(metas[0], / · \d+ ms · /, "a short statement in milliseconds");
  assert.match(metas[1], / · 1,\d+ sn · /, "a statement past a second in seconds");
  await page.click(`${activePanel} .history-open`);
}

// A database made in a query tab appears in "SQL dökümü" once the tree is
// refreshed, and the list says when it took another database.
async function dumpFollows(page) {
  const panel = await openTool(page, "dump");
  await page.locator("#dump-database option").first().waitFor({ state: "attached" });
  const options = () => page.$$eval("#dump-database option", (o) => o.map((x) => x.value));
  assert.ok(!(await options()).includes(made));
  // made in a query tab of the same session
  await page.keyboard.press("Alt+T");
  assert.equal((await runSql(page, `CREATE DATABASE ${made}`)).error, "");
  await refreshTree(page);
  await page.locator(`${activeSession} .tab`, { hasText: "SQL dökümü" }).locator(".tab-title").click();
  await waitUntil(page, `the dump's database list to hold ${made}`, (d) => [...document.querySelectorAll("#dump-database option")].some((o) => o.value === d), made);
  await page.selectOption("#dump-database", made);

  // dropped with the client: the list follows when opened and says which it took
  mariadb(`DROP DATABASE ${made}`);
  await page.focus("#dump-database");
  await waitUntil(page, `the dump's database list to lose ${made}`, (d) => ![...document.querySelectorAll("#dump-database option")].some((o) => o.value === d), made);
  const note = await page.textContent("#dump-database-note");
  assert.match(note, new RegExp(`"${made}" veritabanı listede yok: ".+" seçildi`));
  await inView(page, "#dump-database-note", "the note beside the list");
  await screenshot(page, "kbs-dump-note");
  void panel;
}

// Nothing at that port: the Turkish sentence beside the client's words.
async function wrongPort(page) {
  const item = await saveProfile(page, {
    name: `kb-port-${runSuffix}`,
    engine: "mysql",
    values: { "#profile-host": "127.0.0.1", "#profile-port": "1", "#profile-user": my.user, "#profile-password": my.password },
  });
  await item.locator("button.connect").click();
  await waitUntil(page, "the session's connection error", () => document.querySelector("#session-error")?.textContent);
  const text = await page.textContent("#session-error");
  assert.match(text, /^Bağlantı kurulamadı: 127\.0\.0\.1:1 adresinde yanıt veren bir sunucu yok \(sunucu çalışmıyor ya da port yanlış olabilir\); istemcinin iletisi: Can't connect/);
  await inView(page, "#session-error", "the refusal");
  await screenshot(page, "kbs-wrong-port");
}

async function processHeads(page) {
  await openTool(page, "server");
  await page.click('.server-tool [data-part="processes"]');
  await page.locator("#server-processes").waitFor();
  const heads = await page.$$eval("#server-processes thead th", (th) => th.map((t) => t.textContent.trim()).filter(Boolean));
  assert.deepEqual(heads, ["No", "Kullanıcı", "İstemci", "Veritabanı", "Komut", "Süre (sn)", "Durum", "İfade"]);
}

// Two tabs of a table "big", one from each database, tell their databases.
async function sameNamedTabs(page) {
  for (const db of [first, second]) {
    await refreshTree(page);
    await page.click(`.object-tree li[data-database="${db}"] .tree-db`);
    await page.click(`.object-tree li[data-database="${db}"] li[data-table="big"] button`);
    await page.locator(`${activePanel}[data-kind="table"] .table-status`).waitFor();
  }
  const titles = await page.$$eval(`${activeSession} .tab[data-kind="table"] .tab-title`, (t) => t.map((x) => x.textContent.trim()));
  assert.deepEqual(titles, [`big · ${first}`, `big · ${second}`]);
  await screenshot(page, "kbs-two-big");
}

async function settingsChoices(page) {
  await page.click("#settings-open");
  await page.locator("#settings").waitFor();
  for (const [key, values] of [
    ["language", ["tr"]],
    ["log_level", ["error", "warn", "info", "debug", "trace"]],
  ]) {
    assert.equal(await page.evaluate((k) => document.querySelector(`#setting-${k}`)?.tagName, key), "SELECT", `${key} offers its values`);
    assert.deepEqual(await page.$$eval(`#setting-${key} option`, (o) => o.map((x) => x.value)), values);
  }
  await page.selectOption("#setting-log_level", "debug");
  await waitUntil(page, "the log level taken without an error", () => !document.querySelector('[data-setting="log_level"] .setting-error'));
  await page.keyboard.press("Escape");
  await page.locator("#settings").waitFor({ state: "detached" });
}

// The diagram migration's "Hedef veritabanı" shows a PostgreSQL database
// made while it stood open, without switching "Hedef oturum" away and back.
async function migrationTargetFollows(page) {
  await page.locator("#sessions .session-pick", { hasText: `kb-maria-${runSuffix}` }).first().click();
  const panel = await openTool(page, "diagram");
  await page.selectOption(`${panel} #diagram-database`, first);
  await page.click(`${panel} #diagram-load`);
  await waitUntil(page, "the migration's target database", (p) => document.querySelector(`${p} #diagram-target-database`)?.value, panel);
  psql(`CREATE DATABASE ${pgMade}`);
  await page.focus(`${panel} #diagram-target-database`);
  await waitUntil(page, `the target database list to hold ${pgMade}`,
    ([p, d]) => [...document.querySelectorAll(`${p} #diagram-target-database option`)].some((o) => o.value === d),
    [panel, pgMade],
  );
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize(LAPTOP);
  for (const db of [first, second]) {
    mariadb(`CREATE DATABASE ${db}; CREATE TABLE ${db}.Album (id INT PRIMARY KEY); CREATE TABLE ${db}.big (id INT PRIMARY KEY)`);
  }

  await connectServer(page, `kb-maria-${runSuffix}`, "mysql", my);
  await refreshTree(page);
  await databaseDotCompletion(page);
  await historySeconds(page);
  await dumpFollows(page);
  await sameNamedTabs(page);
  await processHeads(page);
  await settingsChoices(page);

  // PostgreSQL: the version as its first words; a database made meanwhile
  // in the diagram migration's target list without switching sessions
  await connectServer(page, `kb-pg-${runSuffix}`, "postgres", pg);
  const state = await page.textContent(`${activeSession} .connection-state`);
  assert.match(state, /— PostgreSQL \d+\.\d+/);
  assert.doesNotMatch(state, /compiled by| on x86/, "the compiler's words only on hover");
  assert.match(await page.getAttribute(`${activeSession} .connection-state`, "title"), /compiled by/);

  await migrationTargetFollows(page);

  // four sessions: the profile list scrolls on its own, its last one in reach
  await wrongPort(page);
  for (let i = 0; i < 2; i++) await connect(page, page.locator("#profile-list li", { hasText: `kb-maria-${runSuffix}` }));
  const last = page.locator("#profile-list li").last();
  await last.scrollIntoViewIfNeeded();
  await inView(page, "#profile-list li:last-child .profile-label", "the last profile");
  await screenshot(page, "kbs-four-sessions");

  const other = unexpectedProblems(studio.problems, /Bağlantı kurulamadı/);
  assert.deepEqual(other, [], other.join("\n"));
} finally {
  await studio.stop();
  for (const db of [first, second, made]) mariadb(`DROP DATABASE IF EXISTS ${db}`);
  psql(`DROP DATABASE IF EXISTS ${pgMade}`);
}
console.log("studio_keyboard_servers: ok");
