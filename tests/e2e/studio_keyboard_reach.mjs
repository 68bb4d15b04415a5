// Browser test at 1366x768 on a SQLite file, by the keyboard alone once the
// tables are made: the tree, the tab strip and the front tab's work each
// reached by a key of its own (named in the palette and the F1 list), the
// tree one Tab stop with type-ahead and back at its node last used; the
// focus where the next key belongs after a reload, "Devam et" and a closed
// tab (its transaction question answered); the focused cell clear of the
// sticky "#" column after scrolling right; column heads sorted by the keys;
// Enter in the export dialog's path field; the key count from page load to
// the first edited cell.
//   node studio_keyboard_reach.mjs <path to dravolin>
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
  answering,
  LAPTOP,
  openLocalFile,
  programArgs,
  refreshTree,
  runSql,
  screenshot,
  sqliteClient,
  startStudioPage,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";
import { assertInView as inView, cameIntoView } from "./support/in_view.mjs";

const [binary] = programArgs("<dravolin>");
const tablePanel = `${activePanel}[data-kind="table"]`;
const queryPanel = `${activePanel}[data-kind="query"]`;

// Where the focus is, in words the messages can show.
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return {
      cls: e?.className ?? "",
      text: e?.textContent?.trim().slice(0, 60) ?? "",
      node: e?.dataset?.node ?? "",
      place: e?.closest(".object-tree") ? "tree" : e?.closest(".tabs") ? "tabs" : e?.closest(".tab-panel.active") ? "work" : "",
      editor: !!e?.classList.contains("sql-editor"),
      grid: !!e?.classList.contains("grid"),
    };
  });

// Every key the user presses on the way is counted.
function counter(page) {
  let n = 0;
  return {
    get count() {
      return n;
    },
    async press(key, times = 1) {
      for (let i = 0; i < times; i++) {
        n++;
        await page.keyboard.press(key);
      }
    },
    async type(text) {
      for (const ch of text) await this.press(ch);
    },
  };
}

async function waitFocus(page, want, what) {
  await waitUntil(page, `the focus on ${what}`,
    (w) => {
      const e = document.activeElement;
      if (w === "editor") return !!e?.classList.contains("sql-editor");
      if (w === "grid") return !!e?.classList.contains("grid");
      return !!e?.closest(w);
    },
    want,
    { timeout: 5000 },
  ).catch(async () => assert.fail(`${what}: the focus is on ${JSON.stringify(await focused(page))}`));
}

// The focused grid cell wholly in the grid's view, right of its "#" column.
async function cellClear(page, panel, what) {
  const r = await page.evaluate((p) => {
    const grid = document.querySelector(`${p} .grid`).getBoundingClientRect();
    const gutter = document.querySelector(`${p} .grid .corner`).getBoundingClientRect();
    const cell = document.querySelector(`${p} .grid .cell.focus`)?.getBoundingClientRect();
    return { grid: grid.right, gutter: gutter.right, cell: cell ? { left: cell.left, right: cell.right } : null };
  }, panel);
  assert.ok(r.cell, `${what}: the focused cell is drawn`);
  assert.ok(r.cell.left >= r.gutter - 1, `${what}: the cell starts under the "#" column (${JSON.stringify(r)})`);
  assert.ok(r.cell.right <= r.grid + 1, `${what}: the cell ends past the grid (${JSON.stringify(r)})`);
}

// From page load to the first edited cell: the tree by its key, the table
// by its first letters, the cell typed into.
async function firstEdit(page, file) {
  await page.reload();
  await waitUntil(page, "the page's product name after the reload", () => document.querySelector("#product-name")?.textContent === "Dravolin");
  await page.locator(`${activeSession} .connection-state[data-connected="true"]`).waitFor();
  await page.locator(`.object-tree li[data-database="${file}"]`).waitFor();
  const keys = counter(page);
  await keys.press("Alt+1");
  await waitFocus(page, ".object-tree", "Alt+1");
  assert.equal(await page.locator('.object-tree button[tabindex="0"]').count(), 1, "the tree is one Tab stop");
  await keys.press("ArrowRight");
  await page.locator('.object-tree li[data-table="dvfix"]').waitFor();
  await keys.type("dv");
  assert.equal((await focused(page)).text, "dvfix", "typing the first letters finds the table");
  await keys.press("Enter");
  await waitFocus(page, "grid", "the table's grid");
  await waitUntil(page, "the dvfix table's status", (p) => /^dvfix: /.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), tablePanel);
  await keys.press("ArrowRight"); // "ad"
  await keys.type("Z");
  await page.locator(`${tablePanel} .cell-editor`).waitFor();
  await keys.press("Enter");
  await waitUntil(page, "one pending change on the apply button", (p) => document.querySelector(`${p} .changes-apply`)?.textContent?.trim() === "Uygula (1)", tablePanel);
  console.log(`studio_keyboard_reach: ${keys.count} keys from page load to the first edited cell`);
  assert.ok(keys.count <= 24, `${keys.count} keys to the first edited cell`);
  await page.keyboard.press("Control+z");
  await waitUntil(page, "no pending change on the apply button", (p) => document.querySelector(`${p} .changes-apply`)?.textContent?.trim() === "Uygula (0)", tablePanel);
  await screenshot(page, "reach-first-edit");
}

// The three keys, from anywhere, and the tree's node last used.
async function placeKeys(page) {
  await page.keyboard.press("Alt+1");
  await waitFocus(page, ".object-tree", "Alt+1 from the grid");
  assert.equal((await focused(page)).text, "dvfix", "back at the node last used");
  await page.keyboard.press("Alt+2");
  await waitFocus(page, ".tabs", "Alt+2");
  assert.match((await focused(page)).cls, /tab-title/);
  await page.keyboard.press("Alt+3");
  await waitFocus(page, "grid", "Alt+3 on a table tab");

  // Shift+Tab from the grid leaves the tree in one step, at its one stop
  await page.keyboard.press("Alt+1");
  await page.keyboard.press("Tab");
  assert.notEqual((await focused(page)).place, "tree", "one Tab leaves the tree");
  await page.keyboard.press("Shift+Tab");
  assert.equal((await focused(page)).text, "dvfix", "Shift+Tab comes back to the same node");

  // type-ahead goes on to the next match and comes round
  const focusText = (re, what) =>
    waitUntil(page, `the focus on ${what}`, (r) => new RegExp(r).test(document.activeElement?.textContent?.trim() ?? ""), re.source, { timeout: 5000 })
      .catch(async () => assert.fail(`${what}: the focus is on ${JSON.stringify(await focused(page))}`));
  // A pause, not a wait: past the tree's 800 ms between letters each one starts a new search.
  await page.waitForTimeout(900);
  await page.keyboard.type("a");
  await focusText(/^a00$/, "a first letter comes round to the first match");
  await page.waitForTimeout(900);
  await page.keyboard.type("a");
  await focusText(/^a01$/, "the same letter again goes to the next node");

  // named in the palette and in F1's list
  for (const [name, key] of [
    ["Nesne ağacına git", "Alt+1"],
    ["Sekmelere git", "Alt+2"],
    ["Editöre ya da tabloya git", "Alt+3"],
  ]) {
    await page.keyboard.press("Control+Shift+P");
    await page.locator("#palette-input").waitFor();
    await page.keyboard.type(name);
    assert.match(await page.textContent("#palette .palette-list li.on"), new RegExp(key.replace("+", "\\+")));
    await page.keyboard.press("Escape");
  }
  await page.keyboard.press("F1");
  const list = await page.textContent("#key-list");
  for (const key of ["Alt+1", "Alt+2", "Alt+3"]) assert.ok(list.includes(key), `F1 names ${key}`);
  await screenshot(page, "reach-keys");
  await page.keyboard.press("Escape");

  // the palette's action puts the focus in the tree too
  await page.keyboard.press("Alt+3");
  await page.keyboard.press("Control+Shift+P");
  await page.keyboard.type("Nesne ağacına");
  await page.keyboard.press("Enter");
  await waitFocus(page, ".object-tree", "the palette's action");
}

// After a reload the focus is where it was; after "Devam et" in the
// editor; after a closed tab in the one now in front.
async function focusKept(page) {
  await page.keyboard.press("Alt+1");
  await page.reload();
  await waitUntil(page, "the page's product name after the reload", () => document.querySelector("#product-name")?.textContent === "Dravolin");
  await waitFocus(page, ".object-tree", "the tree after a reload");
  await page.keyboard.press("Alt+3");
  await page.reload();
  await waitUntil(page, "the page's product name after the reload", () => document.querySelector("#product-name")?.textContent === "Dravolin");
  await waitFocus(page, "grid", "the grid after a reload");

  // a query tab by Alt+T; a script stopping at its failure, "Devam et" from the palette
  await page.keyboard.press("Alt+T");
  await waitFocus(page, "editor", "a new query tab");
  await page.keyboard.insertText("SELECT 1;\nSELECT * FROM yok;\nSELECT 2;");
  await page.keyboard.press("Alt+X");
  await page.locator(`${queryPanel} .run-resume`).waitFor();
  // the stopped script's status leaves "Kaydet…" on the toolbar's line
  const tops = await page.evaluate((p) => [".run-query", ".text-save"].map((b) => document.querySelector(`${p} ${b}`).getBoundingClientRect().top), queryPanel);
  await screenshot(page, "reach-script-stopped");
  assert.equal(tops[1], tops[0], '"Kaydet…" wrapped to a second line');
  await page.keyboard.press("Control+Shift+P");
  await page.keyboard.type("Devam et");
  await page.keyboard.press("Enter");
  await page.locator(`${queryPanel} .run-resume`).waitFor({ state: "detached" });
  await waitFocus(page, "editor", 'after "Devam et"');
  // the editor lets the place keys through
  await page.keyboard.press("Alt+1");
  await waitFocus(page, ".object-tree", "Alt+1 from the editor");
  await page.keyboard.press("Alt+3");
  await waitFocus(page, "editor", "Alt+3 back to the editor");

  // an open transaction: the question, then the focus in the tab now in front
  await page.keyboard.press("Control+a");
  await page.keyboard.insertText("BEGIN");
  await page.keyboard.press("Control+Enter");
  await page.locator(`${queryPanel} .open-transaction`).waitFor();
  await page.keyboard.press("Alt+2");
  await page.keyboard.press("Tab");
  assert.match((await focused(page)).cls, /tab-close/, "the tab's close button follows its title");
  const { questions } = await answering(page, true, async () => {
    await page.keyboard.press("Enter");
    await waitUntil(page, "the query tab to close", () => !document.querySelector('.session.active .tab-panel[data-kind="query"].active'));
  });
  assert.equal(questions.length, 1, "asked about the open transaction");
  await waitFocus(page, "grid", "the table tab in front after the close");
  await screenshot(page, "reach-closed-tab");
}

// A table wider than the grid: the focused cell and a new row's editor stay
// clear of the "#" column.
async function wideGrid(page, file) {
  // the reloads closed the tree: its first node, opened
  await page.keyboard.press("Alt+1");
  assert.match((await focused(page)).cls, /tree-db/);
  await page.keyboard.press("ArrowRight");
  await page.locator('.object-tree li[data-table="genis"]').waitFor();
  await page.keyboard.type("genis");
  assert.equal((await focused(page)).text, "genis");
  await page.keyboard.press("Enter");
  await waitFocus(page, "grid", "the wide table");
  await waitUntil(page, "the genis table's status", (p) => /^genis: /.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), tablePanel);
  await page.keyboard.press("End");
  await cameIntoView(page, `${tablePanel} .grid .cell.focus`, "the focused cell after End");
  await cellClear(page, tablePanel, "End");
  for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowLeft");
  await cameIntoView(page, `${tablePanel} .grid .cell.focus`, "the focused cell after Left");
  await cellClear(page, tablePanel, "Left after End");
  await page.keyboard.press("Control+Home");
  await cameIntoView(page, `${tablePanel} .grid .cell.focus`, "the focused cell after Ctrl+Home");
  await cellClear(page, tablePanel, "Ctrl+Home");
  await screenshot(page, "reach-wide-home");

  // scrolled right again, then a new row from the palette
  await page.keyboard.press("End");
  await page.keyboard.press("Control+Shift+P");
  await page.keyboard.type("Satır ekle");
  await page.keyboard.press("Enter");
  await page.locator(`${tablePanel} .cell-editor`).waitFor();
  await cameIntoView(page, `${tablePanel} .grid .editor`, "the new row's editor");
  const r = await page.evaluate((p) => {
    const gutter = document.querySelector(`${p} .grid .corner`).getBoundingClientRect();
    const editor = document.querySelector(`${p} .grid .editor`).getBoundingClientRect();
    return { gutter: gutter.right, editor: editor.left };
  }, tablePanel);
  assert.ok(r.editor >= r.gutter - 1, `the new row's editor is drawn over the "#" column (${JSON.stringify(r)})`);
  await screenshot(page, "reach-wide-new-row");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+Shift+P");
  await page.keyboard.type("Değişikliklerden vazgeç");
  await page.keyboard.press("Enter");
  assert.equal(sqliteClient(file, "SELECT count(*) FROM genis"), "3");
}

// The heads by the keys: up from the first row, along, Enter sorts, down
// goes back to the cells.
async function headsByKeys(page) {
  await page.keyboard.press("Alt+1");
  await page.keyboard.type("dvfix");
  await page.keyboard.press("Enter");
  await waitFocus(page, "grid", "dvfix's grid");
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("ArrowUp");
  await waitFocus(page, ".head-cell", "ArrowUp from the first row");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.col), "0");
  await page.keyboard.press("ArrowRight");
  await waitUntil(page, "the focus on the second column", () => document.activeElement?.dataset.col === "1");
  const firstAd = () => page.textContent(`${tablePanel} .grid .row[data-row="0"] .cell[data-col="1"]`);
  for (const [dir, want] of [
    ["▲", "Ali"],
    ["▼", "Zeki"],
  ]) {
    await page.keyboard.press("Enter");
    await waitUntil(page, `the second column sorted ${dir}`,
      ([p, d]) => document.querySelector(`${p} .head-cell[data-col="1"] .sort`)?.textContent === d,
      [tablePanel, dir],
    );
    await waitUntil(page, `${want} first in the sorted column`, ([p, w]) => document.querySelector(`${p} .grid .row[data-row="0"] .cell[data-col="1"]`)?.textContent === w, [tablePanel, want]);
    assert.equal(await firstAd(), want, `sorted ${dir}`);
    await waitFocus(page, ".head-cell", `the head keeps the focus after ${dir}`);
  }
  await screenshot(page, "reach-sorted");
  await page.keyboard.press("ArrowDown");
  await waitFocus(page, "grid", "down from the heads");
}

// Enter in the path field writes the file.
async function exportByEnter(page, dir) {
  const path = join(dir, "dvfix.csv");
  await page.keyboard.press("Control+Shift+P");
  await page.keyboard.type("Dışa aktar");
  await page.keyboard.press("Enter");
  await page.locator("#export-dialog").waitFor();
  await page.focus("#export-path");
  await page.keyboard.insertText(path);
  await page.keyboard.press("Enter");
  await waitUntil(page, "the export's status", () => (document.querySelector("#export-status")?.textContent ?? "") !== "", undefined, { timeout: 20000 });
  assert.equal(await page.textContent("#export-error"), "");
  assert.ok(existsSync(path), "Enter wrote the file");
  assert.match(readFileSync(path, "utf8"), /Zeki/);
  await inView(page, "#export-status", "the export's status");
  await page.keyboard.press("Escape");
  await page.locator("#export-dialog").waitFor({ state: "detached" });
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize(LAPTOP);
  const file = join(studio.homeDir, "erisim.sqlite");
  assert.equal(await openLocalFile(page, file, { create: true }), "");
  // twenty tables before the one edited, a wide one
  const setup = [
    ...Array.from({ length: 20 }, (_, i) => `CREATE TABLE a${String(i).padStart(2, "0")}(id INTEGER PRIMARY KEY)`),
    "CREATE TABLE dvfix(id INTEGER PRIMARY KEY, ad TEXT)",
    "INSERT INTO dvfix VALUES (1, 'Mert'), (2, 'Ali'), (3, 'Zeki')",
    `CREATE TABLE genis(id INTEGER PRIMARY KEY, ${Array.from({ length: 30 }, (_, i) => `kolon_uzun_adi_${i} TEXT`).join(", ")})`,
    "INSERT INTO genis(id) VALUES (1), (2), (3)",
  ];
  for (const sql of setup) assert.equal((await runSql(page, sql)).error, "", sql);
  await refreshTree(page);

  await firstEdit(page, file);
  await placeKeys(page);
  await focusKept(page);
  await wideGrid(page, file);
  await headsByKeys(page);
  await exportByEnter(page, studio.homeDir);

  // the script's failing statement is the core's refusal
  const other = unexpectedProblems(studio.problems, /^Failed to load resource: the server responded with a status of 422\b/);
  assert.deepEqual(other, [], other.join("\n"));
} finally {
  await studio.stop();
}
console.log("studio_keyboard_reach: ok");
