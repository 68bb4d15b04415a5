// Browser test of "Ayarlar" on a laptop screen: a value out of its field's
// bounds or form is refused beside the field with a Turkish reason, never
// written, and breaks nothing (Ctrl+Enter still runs the query); a value
// stored before the screen checked it is not applied; the grid's NULL text
// and row height take effect at once and after a reload.
//   node studio_settings.mjs <path to dravolin>
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  assertBesideField,
  LAPTOP,
  openLocalFile,
  programArgs,
  queryDone,
  screenshot,
  setSetting,
  startStudioPage,
  typeSql,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

const settingsFile = (studio) => join(studio.homeDir, "config", "com.dravolin.studio", "settings.json");
const stored = (studio) => {
  try {
    return JSON.parse(readFileSync(settingsFile(studio), "utf8"));
  } catch {
    return null;
  }
};

let runs = 0;

// Ctrl+Enter in the editor runs its text: the grid shows its two rows,
// under a head named for this run.
async function runsByKeys(page, what) {
  const mark = `kosu${++runs}`;
  await typeSql(page, `SELECT NULL AS bos, 'dolu' AS metin, 1 AS ${mark} UNION ALL SELECT 2, NULL, 2`);
  await page.keyboard.press("Control+Enter");
  await waitUntil(page, `${what}: the run's result under its head`, ([p, m]) => [...document.querySelectorAll(`${p} .grid .head-cell .name`)].some((n) => n.textContent === m), [activePanel, mark], { timeout: 10000 })
    .catch(() => assert.fail(`${what}: Ctrl+Enter ran nothing`));
  const done = await queryDone(page);
  assert.equal(done.error, "", what);
  await page.locator(`${activePanel} .grid .row[data-row="1"]`).waitFor();
}

const cellText = (page, row, col) => page.textContent(`${activePanel} .grid .row[data-row="${row}"] .cell[data-col="${col}"]`);
const rowBox = (page, row) => page.locator(`${activePanel} .grid .row[data-row="${row}"]`).boundingBox();

async function refusals(page, studio) {
  const before = stored(studio);
  await page.click("#settings-open");
  await page.locator("#settings").waitFor();
  for (const [key, typed, reason] of [
    ["editor_font_size", "1000", /^Kabul edilmedi: 8 ile 48 arasında olmalı/],
    ["editor_font_size", "14.5", /^Kabul edilmedi: Bir tam sayı olmalı \(8 ile 48 arasında\)/],
    ["grid_page_size", "0", /^Kabul edilmedi: 1 ile 100\.000 arasında olmalı/],
    ["grid_row_height", "-3", /^Kabul edilmedi: Bir tam sayı olmalı \(16 ile 64 arasında\)/],
    ["grid_row_height", "200", /^Kabul edilmedi: 16 ile 64 arasında olmalı/],
    ["null_color", "kırmızı", /^Kabul edilmedi: Renk #rrggbb ya da #rgb biçiminde olmalı/],
    ["accent_color", "#12345", /^Kabul edilmedi: Renk #rrggbb/],
    ["shortcut_run_query", "Ctrl+Blah+X", /^Kabul edilmedi: "Blah" bir değiştirici tuş değil/],
    ["shortcut_run_query", "Ctrl+Yukarı", /^Kabul edilmedi: "Yukarı" bilinen bir tuş değil/],
    ["shortcut_new_query", "Shift+T", /^Kabul edilmedi: Bir harf ya da işaret tuşu Ctrl, Alt ya da Meta ile birlikte olmalı/],
    ["shortcut_format_sql", "Ctrl+", /^Kabul edilmedi: Kısayol bir tuşla bitmeli/],
  ]) {
    const field = `#setting-${key}`;
    await page.fill(field, typed);
    await page.press(field, "Tab");
    const error = `#settings .setting[data-setting="${key}"] .setting-error`;
    await page.locator(error).waitFor();
    const text = await page.textContent(error);
    assert.match(text, reason, `${key} ${typed}`);
    assert.doesNotMatch(text, /invalid|expected/, `${key}: the reason is the page's own`);
    await page.locator(error).scrollIntoViewIfNeeded();
    await assertBesideField(page, field, error);
    assert.equal(await page.inputValue(field), typed, `${key}: what was typed stays to be put right`);
  }
  await screenshot(page, "settings-refusals");
  assert.deepEqual(stored(studio), before, "nothing refused was written");

  // Put right, the reason goes; a shortcut is kept in its one spelling.
  await page.fill("#setting-shortcut_run_query", "ctrl+enter");
  await page.press("#setting-shortcut_run_query", "Tab");
  await page.locator('#settings .setting[data-setting="shortcut_run_query"] .setting-error').waitFor({ state: "detached" });
  assert.equal(await page.inputValue("#setting-shortcut_run_query"), "Ctrl+Enter");
  assert.equal(stored(studio).shortcut_run_query, "Ctrl+Enter");
  await page.keyboard.press("Escape");
  await page.locator("#settings").waitFor({ state: "detached" });
  await runsByKeys(page, "Ctrl+Enter after the refusals");
}

// The grid reads NULL as the setting says and its rows are as tall, at
// once and after a reload.
async function gridSettings(page) {
  assert.equal(await cellText(page, 0, 0), "(NULL)");
  assert.equal((await rowBox(page, 0)).height, 24);
  await setSetting(page, "null_text", "∅ yok");
  assert.equal(await cellText(page, 0, 0), "∅ yok");
  assert.equal(await cellText(page, 1, 1), "∅ yok");
  assert.equal(await cellText(page, 0, 1), "dolu", "a text is not NULL");
  await setSetting(page, "grid_row_height", 40);
  await waitUntil(page, "the grid's rows 40 px high", (p) => document.querySelector(`${p} .grid .row[data-row="1"]`)?.getBoundingClientRect().height === 40, activePanel);
  const [first, second] = [await rowBox(page, 0), await rowBox(page, 1)];
  assert.equal(second.y - first.y, 40, "each row as tall as the setting");
  const cell = await page.locator(`${activePanel} .grid .row[data-row="1"] .cell[data-col="1"]`).boundingBox();
  assert.equal(cell.height, 40);
  await screenshot(page, "settings-grid");
}

// A file written before the screen checked: the bad values are not applied.
async function storedBadValues(page, studio) {
  const now = stored(studio);
  writeFileSync(
    settingsFile(studio),
    JSON.stringify({ ...now, editor_font_size: 1000, shortcut_run_query: "Ctrl+Blah+X", grid_row_height: 0, null_color: "kırmızı" }),
  );
  await page.reload();
  await waitUntil(page, "the page's product name after the reload", () => document.querySelector("#product-name")?.textContent === "Dravolin");
  await page.locator('.session.active .connection-state[data-connected="true"]').waitFor();
}

const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize(LAPTOP);
  const file = join(studio.homeDir, "ayarlar.sqlite");
  assert.equal(await openLocalFile(page, file, { create: true }), "");
  await runsByKeys(page, "Ctrl+Enter at first");

  await refusals(page, studio);
  await gridSettings(page);

  await storedBadValues(page, studio);
  await page.locator(`${activePanel} .cm-content`).waitFor();
  await runsByKeys(page, "Ctrl+Enter with a broken stored shortcut");
  assert.equal(await page.$eval(`${activePanel} .cm-content`, (e) => getComputedStyle(e).fontSize), "14px");
  assert.equal((await rowBox(page, 0)).height, 24, "a stored height out of bounds is not applied");
  assert.equal(await cellText(page, 0, 0), "∅ yok", "the stored NULL text after a reload");
  assert.deepEqual(unexpectedProblems(studio.problems), []);
} finally {
  await studio.stop();
}
