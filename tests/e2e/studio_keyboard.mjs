// Browser test at 1366x768 on a SQLite file, by the keyboard alone once the
// table is made: the tree walked with the arrows and a table opened with
// Enter into its grid; cells set to NULL with Alt+N, from the menu Shift+F10
// and the menu key bring up, and in a cell's editor; Ctrl+S applying the
// table's pending edits; the settings, the profile form and the path box
// holding the focus and closing on Escape; a long tab strip with "+ Sorgu"
// and both ends in reach, tabs opened with the key a browser leaves to the page.
//   node studio_keyboard.mjs <path to dravolin>
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  activeSession,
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

// Where the focus is: the element's class and text, for the messages.
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return { cls: e?.className ?? "", text: e?.textContent?.trim() ?? "", id: e?.id ?? "" };
  });

async function pressUntil(page, key, want, what, limit = 20) {
  for (let i = 0; i < limit; i++) {
    if (want(await focused(page))) return;
    await page.keyboard.press(key);
  }
  assert.fail(`${what}: not reached with ${key} (${JSON.stringify(await focused(page))})`);
}

// Ctrl+Shift+P, the action's name, Enter.
async function palette(page, name) {
  await page.keyboard.press("Control+Shift+P");
  await page.locator("#palette-input").waitFor();
  await page.keyboard.type(name);
  await page.keyboard.press("Enter");
}

// The tree by the arrows, the table by Enter: the keys go on in its grid.
async function treeToGrid(page, file) {
  await page.locator(`.object-tree li[data-database="${file}"] .tree-db`).focus();
  await page.keyboard.press("ArrowRight");
  await page.locator(`.object-tree li[data-database="${file}"] li[data-table="kisi"]`).waitFor();
  assert.equal(await page.getAttribute(`.object-tree li[data-database="${file}"] .tree-db`, "aria-expanded"), "true");
  await page.keyboard.press("ArrowRight"); // to "Tablolar"
  assert.match((await focused(page)).text, /Tablolar/);
  await page.keyboard.press("ArrowDown");
  assert.equal((await focused(page)).text, "kisi");
  // left goes up to the group, left again closes it, right opens it again
  await page.keyboard.press("ArrowLeft");
  assert.match((await focused(page)).text, /Tablolar/);
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.isVisible('.object-tree li[data-table="kisi"]'), false, "the group closed");
  await page.keyboard.press("ArrowRight");
  await page.locator('.object-tree li[data-table="kisi"]').waitFor();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  assert.match((await focused(page)).text, /Görünümler/);
  await page.keyboard.press("ArrowUp");
  assert.equal((await focused(page)).text, "kisi");
  await page.keyboard.press("Enter");
  await waitUntil(page, "the kisi table's status", (p) => /^kisi: /.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), tablePanel);
  await waitUntil(page, "the focus on the table's grid", (p) => document.activeElement === document.querySelector(`${p} .grid`), tablePanel);
  await screenshot(page, "keyboard-tree-grid");
}

// NULL three ways, then Ctrl+S: the file holds them.
async function nullsAndSave(page, file) {
  const menuFocus = async () => (await focused(page)).text;
  await page.keyboard.press("ArrowRight"); // row 0, "ad"
  await page.keyboard.press("Alt+N");
  await waitUntil(page, "one pending change on the apply button", (p) => document.querySelector(`${p} .changes-apply`)?.textContent?.trim() === "Uygula (1)", tablePanel);

  // Shift+F10: the cell's menu, its items by the arrows
  await page.keyboard.press("ArrowDown"); // row 1, "ad"
  await page.keyboard.press("Shift+F10");
  await page.locator(".context-menu").waitFor();
  await inView(page, ".context-menu", "the cell's menu");
  await pressUntil(page, "ArrowDown", (f) => /^NULL yap/.test(f.text), "NULL yap in the menu");
  assert.match(await menuFocus(), /Alt\+N/, "the menu names the key");
  await screenshot(page, "keyboard-cell-menu");
  await page.keyboard.press("Enter");
  await page.locator(".context-menu").waitFor({ state: "detached" });
  await waitUntil(page, "the focus back on the grid", (p) => document.activeElement === document.querySelector(`${p} .grid`), tablePanel);

  // the menu key opens it too; Escape closes it and the keys stay in the grid
  await page.keyboard.press("ContextMenu");
  await page.locator(".context-menu").waitFor();
  await page.keyboard.press("Escape");
  await page.locator(".context-menu").waitFor({ state: "detached" });
  await waitUntil(page, "the focus back on the grid", (p) => document.activeElement === document.querySelector(`${p} .grid`), tablePanel);

  // in the cell's editor: Alt+N sets the edited cell
  await page.keyboard.press("ArrowDown"); // row 2, "ad"
  await page.keyboard.press("ArrowRight"); // row 2, "sehir"
  await page.keyboard.press("F2");
  await page.locator(`${tablePanel} .cell-editor`).waitFor();
  assert.match(await page.getAttribute(`${tablePanel} .set-null`, "title"), /Alt\+N/);
  await page.keyboard.press("Alt+N");
  await page.locator(`${tablePanel} .cell-editor`).waitFor({ state: "detached" });
  await waitUntil(page, "three pending changes on the apply button", (p) => document.querySelector(`${p} .changes-apply`)?.textContent?.trim() === "Uygula (3)", tablePanel);
  assert.equal(sqliteClient(file, "SELECT count(*) FROM kisi WHERE ad IS NULL OR sehir IS NULL"), "0", "nothing written yet");

  await page.keyboard.press("Control+s");
  await waitUntil(page, "the three changed rows in the table status", (p) => /^3 satır değişti/.test(document.querySelector(`${p} .table-status`)?.textContent ?? ""), tablePanel);
  assert.equal(await page.textContent(`${tablePanel} .changes-apply`), "Uygula (0)");
  assert.equal(sqliteClient(file, "SELECT id, ad IS NULL, sehir IS NULL FROM kisi ORDER BY id"), "1|1|0\n2|1|0\n3|0|1");
  await screenshot(page, "keyboard-applied");
}

// Tab and Shift+Tab go round the dialog's fields, never behind it; Escape
// closes it.
async function holdsFocus(page, dialog, what) {
  for (const key of ["Tab", "Shift+Tab"]) {
    for (let i = 0; i < 45; i++) {
      await page.keyboard.press(key);
      const inside = await page.evaluate((d) => document.querySelector(d)?.contains(document.activeElement) ?? false, dialog);
      assert.ok(inside, `${what}: ${key} ×${i + 1} left the dialog for ${JSON.stringify(await focused(page))}`);
    }
  }
  await inView(page, dialog, what);
  await page.keyboard.press("Escape");
  await page.locator(dialog).waitFor({ state: "detached" });
}

async function dialogs(page) {
  await palette(page, "Ayarlar");
  await page.locator("#settings").waitFor();
  await screenshot(page, "keyboard-settings");
  await holdsFocus(page, "#settings", "Ayarlar");

  await palette(page, "Yeni profil");
  await page.locator("#profile-form").waitFor();
  await inView(page, "#profile-test", "Bağlantıyı sına");
  await inView(page, "#profile-save", "Kaydet");
  await screenshot(page, "keyboard-profile-form");
  await holdsFocus(page, "#profile-form", "the profile form");

  await palette(page, "Dosya aç");
  await page.locator("#local-path-input").waitFor();
  assert.equal((await focused(page)).id, "local-path-input", "the path box takes the keys");
  await screenshot(page, "keyboard-path-box");
  await holdsFocus(page, "#local-path", "the path box");
}

// Ten query tabs more by Alt+T: "+ Sorgu" and either end of the strip in reach.
async function longStrip(page) {
  const before = await page.locator(`${activeSession} .tab`).count();
  for (let i = 0; i < 10; i++) await page.keyboard.press("Alt+T");
  assert.equal(await page.locator(`${activeSession} .tab`).count(), before + 10, "Alt+T opens query tabs");
  assert.match(await page.getAttribute(`${activeSession} .tab-new`, "title"), /Alt\+T/, "the button names the key");
  await inView(page, `${activeSession} .tab-new`, "+ Sorgu");
  const within = (sel) =>
    page.evaluate(
      ([s, t]) => {
        const strip = document.querySelector(`${s} .tabs`).getBoundingClientRect();
        const tab = document.querySelector(t).getBoundingClientRect();
        return tab.left >= strip.left - 1 && tab.right <= strip.right + 1;
      },
      [activeSession, sel],
    );
  assert.ok(await within(`${activeSession} .tab.on`), "the new tab is in view");
  await page.locator(`${activeSession} .tab.on .tab-title`).focus();
  await page.keyboard.press("Home");
  await waitUntil(page, "the first tab marked", (s) => document.querySelector(`${s} .tab`)?.classList.contains("on"), activeSession);
  await cameIntoView(page, `${activeSession} .tab:first-child .tab-title`, "the first tab");
  assert.ok(await within(`${activeSession} .tab:first-child`), "the first tab is in view");
  await inView(page, `${activeSession} .tab:first-child .tab-title`, "the first tab");
  await screenshot(page, "keyboard-strip-start");
  await page.keyboard.press("End");
  await cameIntoView(page, `${activeSession} .tab:last-child .tab-title`, "the last tab");
  assert.ok(await within(`${activeSession} .tab:last-child`), "the last tab is in view");
  await inView(page, `${activeSession} .tab-new`, "+ Sorgu at the end");
  await screenshot(page, "keyboard-strip-end");

  // the palette names both keys
  await page.keyboard.press("Control+Shift+P");
  await page.keyboard.type("Yeni sorgu");
  assert.match(await page.textContent("#palette .palette-list li.on"), /Ctrl\+T, Alt\+T/);
  await page.keyboard.press("Escape");
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize(LAPTOP);
  const file = join(studio.homeDir, "tuslar.sqlite");
  assert.equal(await openLocalFile(page, file, { create: true }), "");
  assert.equal((await runSql(page, "CREATE TABLE kisi(id INTEGER PRIMARY KEY, ad TEXT, sehir TEXT)")).error, "");
  assert.equal((await runSql(page, "INSERT INTO kisi VALUES (1, 'Ayşe', 'İzmir'), (2, 'Can', 'Van'), (3, 'Ece', 'Muş')")).error, "");
  await refreshTree(page);

  await treeToGrid(page, file);
  await nullsAndSave(page, file);
  await dialogs(page);
  await longStrip(page);

  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], other.join("\n"));
} finally {
  await studio.stop();
}
console.log("studio_keyboard: ok");
