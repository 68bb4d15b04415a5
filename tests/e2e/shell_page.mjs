// Browser test: a dravolin started without a display prints its address; from
// the page it serves a command answers, a command's error comes back, an
// event goes round the socket, and a request without the key is refused. On the
// studio's screen a SQLite profile is saved, connected, written to through
// the editor and read back in the grid and from the object tree; a table's
// cell is edited and applied, a profile duplicated and deleted. "Dosya aç"
// refuses a path that is not there and creates nothing; "Yeni SQLite
// veritabanı" creates the file, which "Dosya aç" then opens.
//   node shell_page.mjs <path to dravolin>
import { existsSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  connect,
  disconnect,
  gridHead,
  gridText,
  openLocalFile,
  openTable,
  programArgs,
  runSql,
  saveProfile,
  screenshot,
  startStudio,
  unexpectedProblems,
  waitUntil,
  within,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

async function shellWorks(page, encodedKey) {
  assert.equal(decodeURIComponent(encodedKey).length, 20);
  await waitUntil(page, "the page's product name", () => document.querySelector("#product-name")?.textContent === "Dravolin");
  assert.equal(await page.textContent("#product-version"), "v1.0.0");

  // The shell's transport from the page's own origin: a command, its
  // refusal of missing arguments, and an event sent and received back
  // over the socket (each step with a deadline of its own: page.evaluate has none).
  const answered = await page.evaluate(async (ms) => {
    const within = (what, promise) =>
      Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`waited ${ms / 1000} s for ${what}`)), ms))]);
    const key = new URLSearchParams(location.hash.slice(1)).get("key");
    const post = async (path, args) => {
      const r = await fetch(path, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Invoke-Key": key },
        body: JSON.stringify(args),
      });
      return { status: r.status, body: await r.json() };
    };
    const socket = new WebSocket(`ws://${location.host}/events?key=${encodeURIComponent(key)}`);
    await within(
      "the event socket to open",
      new Promise((resolve, reject) => {
        socket.onopen = resolve;
        socket.onerror = () => reject(new Error("the event socket failed"));
      }),
    );
    const event = new Promise((resolve) => {
      socket.onmessage = (m) => {
        const e = JSON.parse(m.data);
        if (e.event === "page-ping") resolve(e.payload);
      };
    });
    const emitted = await post("/shell/event/emit", { event: "page-ping", payload: { n: 7 } });
    const received = await within("the page-ping event back on the socket", event);
    socket.close();
    return {
      greet: await post("/invoke/greet", { name: "Playwright" }),
      invalid: await post("/invoke/greet", {}),
      emitted: emitted.status,
      received,
    };
  }, 10000);
  assert.equal(answered.greet.status, 200);
  assert.match(answered.greet.body, /^Hello, Playwright! /);
  assert.equal(answered.invalid.status, 422);
  assert.match(answered.invalid.body, /^invalid args `name` for command `greet`: /);
  assert.equal(answered.emitted, 200);
  assert.deepEqual(answered.received, { n: 7 });

  // confirm() answers through a promise; without a window the browser's own
  // box asks (accepted here).
  page.once("dialog", (d) => void d.accept());
  const confirmed = await within(
    "confirm()'s answer",
    page.evaluate(async () => {
      const answer = window.confirm("Devam edilsin mi?");
      return { promise: answer instanceof Promise, value: await answer };
    }),
    10000,
  );
  assert.deepEqual(confirmed, { promise: true, value: true });

  const refused = await within(
    "the refusals of calls without the key",
    page.evaluate(async () => {
      const post = (headers) =>
        fetch("/invoke/greet", { method: "POST", headers, body: JSON.stringify({ name: "x" }) }).then((r) => r.status);
      return {
        none: await post({ "Content-Type": "application/json" }),
        wrong: await post({ "Content-Type": "application/json", "X-Invoke-Key": "00000000000000000000" }),
      };
    }),
    10000,
  );
  assert.deepEqual(refused, { none: 401, wrong: 401 });
}

async function studioWorks(page, file) {
  const item = await saveProfile(page, { name: "e2e yerel", engine: "sqlite", values: { "#profile-database": file } });
  await connect(page, item);
  assert.match(await page.textContent(".session.active .route"), /doğrudan/);

  const written = await runSql(page, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT); INSERT INTO t VALUES (1, 'bir')", {
  });
  assert.equal(written.error, "");
  // the selection runs as the script it is: both statements
  assert.match(written.status, /^2 ifade çalıştı/);

  const read = await runSql(page, "SELECT a, b FROM t");
  assert.equal(read.error, "");
  assert.deepEqual(await gridText(page), [["1", "bir"]]);
  assert.deepEqual(await gridHead(page), ["a", "b"]);
  await screenshot(page, "sqlite-query");

  // The core's own text, next to the editor.
  const failed = await runSql(page, "SELECT * FROM yok_boyle_tablo");
  assert.match(failed.error, /yok_boyle_tablo/);

  // The tree lists the table; opening it pages its rows into the grid. A cell
  // edited there is pending until applied, then in the file.
  // SQLite lists its one database by the file's path.
  const panel = await openTable(page, file, "t");
  assert.deepEqual(await gridText(page, panel), [["1", "bir"]]);
  await page.dblclick(`${panel} .grid .row[data-row="0"] .cell[data-col="1"]`);
  await page.fill(`${panel} .cell-editor`, "iki");
  await page.keyboard.press("Enter");
  assert.equal(await page.textContent(`${panel} .changes-apply`), "Uygula (1)");
  await page.click(`${panel} .changes-apply`);
  await waitUntil(page, "the applied edit's status", (p) => /^1 satır değişti/.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), panel);
  assert.deepEqual(await gridText(page, panel), [["1", "iki"]]);
  await page.click(`${panel} .show-definition`);
  await page.locator(`${panel} .def-columns td`, { hasText: "b" }).first().waitFor();
  await screenshot(page, "sqlite-table-definition");

  await page.locator(".session.active .tab-title", { hasText: "Sorgu 1" }).click();
  await runSql(page, "SELECT b FROM t");
  assert.deepEqual(await gridText(page, activePanel), [["iki"]]);

  // Duplicating saves a second profile; deleting asks first (the browser's box here, accepted).
  await item.locator("button.duplicate").click();
  const copy = page.locator("#profile-list li", { hasText: "e2e yerel (kopya)" });
  await copy.waitFor();
  for (const it of [copy, item]) {
    page.once("dialog", (d) => void d.accept());
    await it.locator("button.delete").click();
    await it.waitFor({ state: "detached" });
  }
}

async function localFilesWork(page, dir) {
  const missing = join(dir, "yok.sqlite");
  const refused = await openLocalFile(page, missing);
  assert.equal(refused, `Bağlantı kurulamadı: SQLite dosyası bulunamadı: ${missing}`);
  assert.equal(existsSync(missing), false);
  assert.equal(await page.locator(".session").count(), 0);

  const made = join(dir, "yeni.sqlite");
  assert.equal(await openLocalFile(page, made, { create: true }), "");
  assert.equal(existsSync(made), true);
  const created = await runSql(page, "CREATE TABLE kalan(a INTEGER)");
  assert.equal(created.error, "");
  await disconnect(page);

  assert.equal(await openLocalFile(page, made), "");
  await runSql(page, "SELECT name FROM sqlite_master");
  assert.deepEqual(await gridText(page), [["kalan"]]);
  await disconnect(page);
}

const studio = await startStudio(binary);
try {
  const { page } = studio;
  await page.goto(studio.address);
  await shellWorks(page, studio.encodedKey);
  await localFilesWork(page, studio.homeDir);
  await studioWorks(page, join(studio.homeDir, "e2e.sqlite"));

  // Nothing else went wrong in the page: no script error, no resource the
  // CSP refused. The 422 and the two 401s above were asked for.
  const asked = /^Failed to load resource: the server responded with a status of (401|422)\b/;
  const other = unexpectedProblems(studio.problems, asked);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log(`e2e: page on port ${studio.port} answered`);
} catch (e) {
  await screenshot(studio.page, "failure-shell-page").catch(() => undefined);
  throw e;
} finally {
  const end = await studio.stop();
  assert.deepEqual(end, { code: 0, signal: null }, `dravolin ended with ${JSON.stringify(end)}`);
}
