// Browser test of daily work on a SQLite file: a cell edited from the
// keyboard alone (F2, Enter or a typed key open a focused editor, Escape
// cancels, Enter commits, Tab moves on), a new row brought into view and
// edited, a row deleted by its number; scripts run statement by statement
// with each result in its own tab, the first failure marked and "Devam et"
// going on, Ctrl+Enter running the statement under the cursor; an INSERT's
// row count; a table's indexes; the questions asked before edits or texts
// are lost; and a reload that takes the sessions, tabs and texts back,
// showing a session whose connection went as lost; the file among the recent
// ones on the first screen. No inline style anywhere.
//   node studio_daily.mjs <path to dravolin>
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  disconnect,
  gridText,
  openLocalFile,
  openTable,
  programArgs,
  queryDone,
  runSql,
  screenshot,
  startStudioPage,
  typeSql,
  sqliteClient,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

const sqlite3 = sqliteClient;
const focusedClass = (page) => page.evaluate(() => document.activeElement?.className ?? "");
const cell = (panel, row, col) => `${panel} .grid .row[data-row="${row}"] .cell[data-col="${col}"]`;

async function pendingIs(page, panel, n) {
  await waitUntil(page, `the apply button to count ${n}`, ([p, text]) => document.querySelector(`${p} .changes-apply`)?.textContent === text, [
    panel,
    `Uygula (${n})`,
  ]);
}

// The editor opens focused whichever way it is asked for, and the keys go to it.
async function keyboardEditing(page, panel, file) {
  await page.click(cell(panel, 0, 1));
  for (const [how, open] of [
    ["F2", () => page.keyboard.press("F2")],
    ["Enter", () => page.keyboard.press("Enter")],
  ]) {
    await open();
    await page.locator(`${panel} .cell-editor`).waitFor();
    assert.match(await focusedClass(page), /cell-editor/, `${how} focuses the editor`);
    await page.keyboard.type(" değişmedi");
    await page.keyboard.press("Escape");
    await page.locator(`${panel} .cell-editor`).waitFor({ state: "detached" });
    assert.match(await focusedClass(page), /grid/, `Escape gives the focus back to the grid (${how})`);
  }
  assert.equal(await page.textContent(cell(panel, 0, 1)), "Track 1", "Escape changed nothing");
  assert.equal(await page.textContent(`${panel} .changes-apply`), "Uygula (0)");

  // A typed key starts the edit with itself; Enter commits; Tab commits and
  // edits the next cell of the row.
  await page.keyboard.type("Y");
  await page.locator(`${panel} .cell-editor`).waitFor();
  await page.keyboard.type("eni ad");
  await page.keyboard.press("Tab");
  await waitUntil(page, "the focus in the next cell's editor", (p) => document.activeElement?.matches(`${p} .cell-editor`), panel);
  assert.equal(await page.inputValue(`${panel} .cell-editor`), "1", "Tab opened the next cell, AlbumId");
  await page.keyboard.press("Control+A");
  await page.keyboard.type("2");
  await page.keyboard.press("Enter");
  await pendingIs(page, panel, 1);
  assert.deepEqual((await gridText(page, panel))[0].slice(0, 3), ["1", "Yeni ad", "2"]);

  // A number box refuses letters: the cell is not opened by one.
  await page.click(cell(panel, 1, 2));
  await page.keyboard.type("x");
  assert.equal(await page.locator(`${panel} .cell-editor`).count(), 0, "a letter opens no number editor");

  // "Satır ekle": the new row comes into view with its first cell edited.
  await page.click(`${panel} .row-add`);
  await waitUntil(page, "the focus in the new row's editor", (p) => document.activeElement?.matches(`${p} .cell-editor`), panel);
  const row = await page.evaluate((p) => document.querySelector(`${p} .grid .row.insert`)?.dataset.row, panel);
  assert.equal(row, "300");
  const box = await page.locator(`${panel} .cell-editor`).boundingBox();
  const grid = await page.locator(`${panel} .grid`).boundingBox();
  assert.ok(box && box.y >= grid.y && box.y + box.height <= grid.y + grid.height, "the new row's editor is in view");
  await page.keyboard.type("9001");
  await page.keyboard.press("Tab");
  await page.keyboard.type("Eklenen");
  await page.keyboard.press("Tab");
  await page.keyboard.type("1");
  await page.keyboard.press("Tab");
  await page.keyboard.type("1");
  await page.keyboard.press("Enter");
  await pendingIs(page, panel, 2);

  // "Satırı sil" on a row chosen by its number.
  await page.keyboard.press("Control+Home");
  await page.click(`${panel} .grid .row[data-row="1"] .gutter`);
  await page.click(`${panel} .row-delete`);
  await page.locator(`${panel} .grid .row.delete[data-row="1"]`).waitFor();
  await pendingIs(page, panel, 3);
  await screenshot(page, "daily-keyboard-edits");

  await page.click(`${panel} .changes-apply`);
  await waitUntil(page, "the three changed rows in the table status", (p) => /^3 satır değişti/.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), panel);
  assert.equal(sqlite3(file, "SELECT Name, AlbumId FROM Track WHERE TrackId = 1"), "Yeni ad|2");
  assert.equal(sqlite3(file, "SELECT Name FROM Track WHERE TrackId = 9001"), "Eklenen");
  assert.equal(sqlite3(file, "SELECT count(*) FROM Track WHERE TrackId = 2"), "0");
}

async function indexesShown(page, panel) {
  await page.click(`${panel} .show-definition`);
  const names = await page.locator(`${panel} .def-indexes tbody tr td:first-child`).allTextContents();
  assert.deepEqual(names, ["IFK_TrackAlbumId", "IFK_TrackGenreId", "IFK_TrackMediaTypeId"]);
  await screenshot(page, "daily-table-indexes");
  await page.click(`${panel} .show-data`);
}

async function scripts(page, file) {
  await page.locator(`${activeSession} .tab-title`, { hasText: "Sorgu 1" }).click();
  // A semicolon in a string, a comment and an empty statement do not split.
  const script =
    "INSERT INTO Note VALUES (1, 'bir; iki');\n" +
    "-- yorum; bu satır bir ifade değil\n" +
    "SELECT n, t FROM Note;;\n" +
    "INSERT INTO Yok VALUES (1);\n" +
    "INSERT INTO Note VALUES (2, 'sonra');\n" +
    "SELECT count(*) AS c FROM Note";
  await typeSql(page, script);
  await page.keyboard.press("Alt+X");
  const stopped = await queryDone(page);
  assert.match(stopped.error, /^3\. ifadede durdu: .*Yok/);
  assert.deepEqual(await page.locator(`${activePanel} .result-tab`).allTextContents(), [
    "INSERT INTO Note VALUES (1, 'bir; iki')",
    "SELECT n, t FROM Note",
    "INSERT INTO Yok VALUES (1)",
  ]);
  const marked = await page.locator(`${activePanel} .cm-failed-statement`).allTextContents();
  assert.equal(marked.join(""), "INSERT INTO Yok VALUES (1)");
  assert.equal(sqlite3(file, "SELECT group_concat(t, '|') FROM Note"), "bir; iki", "the run stopped at the failure");
  await page.click(`${activePanel} .result-tab >> nth=1`);
  assert.deepEqual(await gridText(page), [["1", "bir; iki"]]);
  await page.click(`${activePanel} .result-tab >> nth=0`);
  assert.match(await page.textContent(`${activePanel} .result-message`), /^1 satır etkilendi/);
  await screenshot(page, "daily-script-stopped");

  await page.click(`${activePanel} .run-resume`);
  // the status counts the whole script: the statements before the stop and the failure too
  await waitUntil(page, "the script's count of four statements and one error", (p) => /^4 ifade çalıştı, 1 hata, /.test(document.querySelector(`${p} .query-status`)?.textContent ?? ""), activePanel);
  assert.equal(await page.locator(`${activePanel} .result-tab`).count(), 5);
  assert.deepEqual(await gridText(page), [["2"]], "the last result is in front");
  assert.equal(await page.locator(`${activePanel} .run-resume`).count(), 0);

  // Ctrl+Enter: only the statement under the cursor.
  await typeSql(page, "SELECT 'birinci' AS a;\nSELECT 'ikinci' AS a;\nSELECT 'üçüncü' AS a;");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("End");
  await page.keyboard.press("Control+Enter");
  assert.equal((await queryDone(page)).error, "");
  assert.deepEqual(await gridText(page), [["ikinci"]]);

  // An INSERT run as a query answers the rows it changed.
  const inserted = await runSql(page, "INSERT INTO Note VALUES (3, 'a'), (4, 'b')");
  assert.match(inserted.status, /^2 satır etkilendi/);

  // A failed query leaves no rows of the one before under its error.
  await runSql(page, "SELECT n FROM Note");
  assert.ok((await gridText(page)).length > 0);
  const failed = await runSql(page, "SELECT * FROM Yok");
  assert.match(failed.error, /Yok/);
  assert.deepEqual(await gridText(page), []);
}

// The page asks before a tab with edits closes, before a session with
// edits or texts is disconnected, and before the page is left with edits.
async function questionsFirst(page, panel) {
  await page.click(cell(panel, 0, 1));
  await page.keyboard.type("Z");
  await page.keyboard.press("Enter");
  await pendingIs(page, panel, 1);
  const tabClose = page.locator(`${activeSession} .tab[data-kind="table"] .tab-close`);

  const dismissed = question(page, false);
  await tabClose.click();
  assert.match(await dismissed, /uygulanmamış 1 değişiklik/);
  assert.equal(await tabClose.count(), 1, "a no keeps the tab");

  const notNow = question(page, false);
  await page.click(`${activeSession} .disconnect`);
  assert.match(await notNow, /1 uygulanmamış değişiklik ve 1 kaydedilmemiş sorgu metni/);
  assert.equal(await page.locator(".session").count(), 1, "a no keeps the session");

  // Leaving the page with edits: the browser's own question (stayed).
  const leave = new Promise((resolve) =>
    page.once("dialog", (d) => {
      resolve(d.type());
      void d.dismiss();
    }),
  );
  void page.evaluate(() => location.reload()).catch(() => undefined);
  assert.equal(await leave, "beforeunload");
  assert.equal(await page.locator(".session").count(), 1, "the page stayed");

  const yes = question(page, true);
  await tabClose.click();
  await yes;
  await tabClose.waitFor({ state: "detached" });
}

// The next question the page asks, answered yes or no; its text.
function question(page, answer) {
  return new Promise((resolve) =>
    page.once("dialog", (d) => {
      resolve(d.message());
      void (answer ? d.accept() : d.dismiss());
    }),
  );
}

async function reloads(page, file, studio) {
  // A second query tab with its own text, and a second session on the file.
  await page.click(`${activeSession} .tab-new`);
  await typeSql(page, "SELECT 'ikinci sekme'");
  assert.equal(await openLocalFile(page, file), "");
  await typeSql(page, "SELECT 'öteki oturum'");
  const handles = await page.evaluate(() => JSON.parse(sessionStorage.getItem("dravolin.workspace") ?? "null"));
  assert.ok(handles, "the workspace is kept");
  // The text is kept a moment after typing stops.
  await waitUntil(page, "the other session's text kept in the workspace",
    () => (sessionStorage.getItem("dravolin.workspace") ?? "").includes("öteki oturum"),
    undefined,
    { timeout: 10000 },
  );

  // The second session's connection goes behind the page's back.
  const saved = await page.evaluate(() => JSON.parse(sessionStorage.getItem("dravolin.workspace")));
  const gone = saved.sessions[1].handle;
  const refused = await page.evaluate(
    async ([key, handle]) => {
      const r = await fetch("/invoke/disconnect", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Invoke-Key": key },
        body: JSON.stringify({ handle }),
      });
      return r.status;
    },
    [decodeURIComponent(studio.encodedKey), gone],
  );
  assert.equal(refused, 200);

  await page.reload();
  await waitUntil(page, "the page's product name after the reload", () => document.querySelector("#product-name")?.textContent === "Dravolin");
  await waitUntil(page, "both sessions back after the reload", () => document.querySelectorAll(".session").length === 2);
  await page.locator('.session[data-lost="true"]').waitFor();
  const lost = await page.locator(".session-list li").evaluateAll((items) => items.map((i) => [i.textContent, i.dataset.lost]));
  assert.equal(lost.length, 2);
  assert.equal(lost[0][1], "false", "the first session's connection lives");
  assert.equal(lost[1][1], "true", "the disconnected one is shown as lost");

  await page.click(".session-list li >> nth=0 >> .session-pick");
  assert.deepEqual(await page.locator(`${activeSession} .tab-title`).allTextContents(), ["Sorgu 1", "Sorgu 2"]);
  await page.locator(`${activeSession} .tab-title`, { hasText: "Sorgu 2" }).click();
  assert.equal(await page.textContent(`${activePanel} .cm-content`), "SELECT 'ikinci sekme'");
  // The kept connection still answers, on its old handle.
  await page.click(`${activePanel} .cm-content`);
  await page.keyboard.press("Control+Enter");
  assert.equal((await queryDone(page)).error, "");
  assert.deepEqual(await gridText(page), [["ikinci sekme"]]);

  await page.click(".session-list li >> nth=1 >> .session-pick");
  assert.equal(await page.textContent(`${activePanel} .cm-content`), "SELECT 'öteki oturum'");
  await screenshot(page, "daily-after-reload");
  await page.click(`${activeSession} .reconnect-lost`);
  await page.locator(`${activeSession}[data-lost="false"]`).waitFor();
  await disconnect(page);
  await disconnect(page);

  // The first screen offers the file again.
  await page.locator("#recent-files .recent-open", { hasText: "gunluk.sqlite" }).click();
  await page.locator(`${activeSession} .connection-state[data-connected="true"]`).waitFor();
  await screenshot(page, "daily-recent-file");
  await disconnect(page);
  assert.equal(await page.locator("#recent-files li").count(), 1, "one file, listed once");
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  // Every refusal of the CSP is an error of the page, from the first script on.
  await page.addInitScript(() =>
    document.addEventListener("securitypolicyviolation", (e) =>
      console.error(`CSP refused ${e.violatedDirective} at ${e.sourceFile}:${e.lineNumber}`),
    ),
  );
  await page.reload();
  const file = join(studio.homeDir, "gunluk.sqlite");
  sqlite3(
    file,
    "CREATE TABLE Album (AlbumId INTEGER PRIMARY KEY, Title TEXT);" +
      "CREATE TABLE Track (TrackId INTEGER PRIMARY KEY, Name TEXT NOT NULL, AlbumId INTEGER REFERENCES Album, " +
      "MediaTypeId INTEGER NOT NULL, GenreId INTEGER);" +
      "CREATE INDEX IFK_TrackAlbumId ON Track (AlbumId);" +
      "CREATE INDEX IFK_TrackGenreId ON Track (GenreId);" +
      "CREATE INDEX IFK_TrackMediaTypeId ON Track (MediaTypeId);" +
      "INSERT INTO Album VALUES (1, 'Bir'), (2, 'İki');" +
      "CREATE TABLE Note (n INTEGER PRIMARY KEY, t TEXT);" +
      "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 300) " +
      "INSERT INTO Track SELECT n, 'Track ' || n, 1, 1, NULL FROM s;",
  );
  assert.equal(await openLocalFile(page, file), "");
  // Connected: the editor has the focus, not the button.
  assert.match(await page.evaluate(() => document.activeElement?.className ?? ""), /sql-editor/);
  // The shell's demonstration is not part of the studio.
  assert.equal(await page.locator("#shell-demo").count(), 0);

  const panel = await openTable(page, file, "Track");
  // all 300 rows on one page (the settings' page size is 100)
  await page.selectOption(`${panel} .page-size`, "500");
  await waitUntil(page, "Track's 300 rows in the table status", (p) => /^Track: 300 satır/.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), panel);
  await keyboardEditing(page, panel, file);
  await indexesShown(page, panel);
  await scripts(page, file);
  await page.locator(`${activeSession} .tab-title`, { hasText: "Track" }).click();
  await questionsFirst(page, panel);
  await reloads(page, file, studio);

  // Nothing else went wrong: no script error, no inline style the CSP
  // refused. The 422s are the core's answers to the lost session's handle.
  const other = unexpectedProblems(studio.problems, /^Failed to load resource: the server responded with a status of 422\b/);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: daily work on a SQLite file");
} catch (e) {
  await screenshot(studio.page, "failure-studio-daily").catch(() => undefined);
  throw e;
} finally {
  await studio.stop();
}
