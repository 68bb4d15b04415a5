// The keyboard's main road in the studio's own window (WebKitGTK on Xvfb at
// 1366x768, keys sent by WebKitWebDriver as a keyboard sends them) on a
// SQLite file: Alt+1 to the tree, its first letters to a table, Enter to
// open it, Alt+3 to its grid, Alt+2 to the tab strip, Alt+1 back at the node
// last used, a cell edited by typing, and Enter in the export dialog's path
// field writing the file.
//   node studio_window_keys.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { attachDriver, keys } from "../../bench/page/webdriver.mjs";
import { activePanel, activeSession, programArgs } from "./support/studio.mjs";
import { click, fillScript, startWindow, startXvfb } from "./support/window.mjs";

const [binary] = programArgs("<dravolin>");

// Where the focus is, in words the messages can show.
const focusedScript = `
const e = document.activeElement;
return {
  cls: String(e?.className ?? ""),
  text: e?.textContent?.trim().slice(0, 60) ?? "",
  place: e?.closest(".object-tree") ? "tree" : e?.closest(".tabs") ? "tabs" : e?.closest(".tab-panel.active") ? "work" : "",
  grid: !!e?.classList.contains("grid"),
  id: e?.id ?? "",
};`;

async function waitFocus(wd, test, what) {
  const until = Date.now() + 10000;
  for (;;) {
    const f = await wd.execute(focusedScript);
    if (test(f)) return f;
    if (Date.now() > until) assert.fail(`${what}: the focus is on ${JSON.stringify(f)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const x = await startXvfb("1366x768x24");
let studio = null;
let wd = null;
try {
  studio = await startWindow(binary, x.display);
  const file = join(studio.homeDir, "pencere.sqlite");
  execFileSync("sqlite3", [
    file,
    [
      ...Array.from({ length: 20 }, (_, i) => `CREATE TABLE a${String(i).padStart(2, "0")}(id INTEGER PRIMARY KEY);`),
      "CREATE TABLE dvfix(id INTEGER PRIMARY KEY, ad TEXT);",
      "INSERT INTO dvfix VALUES (1, 'Mert'), (2, 'Ali'), (3, 'Zeki');",
    ].join(""),
  ]);
  wd = await attachDriver(studio.inspector);
  const step = (what) => console.error(`studio_window_keys: ${what}`);
  await wd.waitFor(`document.querySelector("#product-name")?.textContent === "Dravolin"`);
  const ua = await wd.execute("return navigator.userAgent;");
  assert.match(ua, /AppleWebKit/, "the window's own engine");
  // The window's "Dosya aç" asks with the desktop's own file chooser: the
  // file is opened through a profile instead.
  await wd.execute(click("#profile-new"));
  await wd.waitFor(`document.querySelector("#profile-name") !== null`);
  await wd.execute(fillScript, [[["#profile-name", "pencere"], ["#profile-engine", "sqlite"]]]);
  await wd.waitFor(`document.querySelector("#profile-database") !== null`);
  await wd.execute(fillScript, [[["#profile-database", file]]]);
  await wd.execute(click("#profile-save"));
  const item = `[...document.querySelectorAll("#profile-list li")].find((li) => li.textContent.includes("pencere"))`;
  await wd.waitFor(`${item} !== undefined`);
  await wd.execute(`${item}.querySelector("button.connect").click();`);
  await wd.waitFor(`document.querySelector(${JSON.stringify(`${activeSession} .connection-state[data-connected="true"]`)}) !== null`);
  await wd.waitFor(`document.querySelector('.object-tree li[data-database="${file}"]') !== null`);

  step("the file opened");
  // Alt+1, the database opened, "dv" to the table, Enter.
  await wd.press(keys.alt, "1");
  await waitFocus(wd, (f) => f.place === "tree", "Alt+1");
  await wd.press(keys.arrowRight);
  await wd.waitFor(`document.querySelector('.object-tree li[data-table="dvfix"]') !== null`);
  await wd.type("dv");
  await waitFocus(wd, (f) => f.text === "dvfix", "typing the first letters finds the table");
  await wd.press(keys.enter);
  await waitFocus(wd, (f) => f.grid, "Enter opens the table's grid");
  await wd.waitFor(`/^dvfix: /.test(document.querySelector(${JSON.stringify(`${activePanel} .table-status`)})?.textContent ?? "")`);

  step("the table opened");
  // The three keys, and the node last used.
  await wd.press(keys.alt, "2");
  await waitFocus(wd, (f) => f.place === "tabs" && /tab-title/.test(f.cls), "Alt+2");
  await wd.press(keys.alt, "1");
  await waitFocus(wd, (f) => f.place === "tree" && f.text === "dvfix", "Alt+1 back at the node last used");
  await wd.press(keys.alt, "3");
  await waitFocus(wd, (f) => f.grid, "Alt+3 on a table tab");

  step("the three keys");
  // A cell typed into, then undone.
  await wd.press(keys.arrowRight);
  await wd.type("Z");
  await wd.waitFor(`document.querySelector(${JSON.stringify(`${activePanel} .cell-editor`)}) !== null`);
  await wd.press(keys.enter);
  await wd.waitFor(`document.querySelector(${JSON.stringify(`${activePanel} .changes-apply`)})?.textContent?.trim() === "Uygula (1)"`);
  await wd.press(keys.control, "z");
  await wd.waitFor(`document.querySelector(${JSON.stringify(`${activePanel} .changes-apply`)})?.textContent?.trim() === "Uygula (0)"`);

  step("the cell edited");
  // Enter in the export dialog's path field writes the file.
  await wd.press(keys.control, keys.shift, "p");
  await wd.type("Dışa aktar");
  await wd.press(keys.enter);
  await wd.waitFor(`document.querySelector("#export-dialog") !== null`);
  for (let i = 0; i < 40 && (await wd.execute("return document.activeElement?.id ?? '';")) !== "export-path"; i++) {
    await wd.press(keys.tab);
  }
  await waitFocus(wd, (f) => f.id === "export-path", "Tab to the path field");
  const path = join(studio.homeDir, "dvfix.csv");
  await wd.type(path);
  await wd.press(keys.enter);
  await wd.waitFor(`(document.querySelector("#export-status")?.textContent ?? "") !== ""`, 30000);
  assert.equal(await wd.execute(`return document.querySelector("#export-error")?.textContent ?? "";`), "");
  assert.ok(existsSync(path), "Enter wrote the file");
  assert.match(readFileSync(path, "utf8"), /Zeki/);
  await wd.press(keys.escape);
  await wd.waitFor(`document.querySelector("#export-dialog") === null`);
} finally {
  await wd?.close();
  await studio?.stop();
  await x.stop();
}
console.log("studio_window_keys: ok");
