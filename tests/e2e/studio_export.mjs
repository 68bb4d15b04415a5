// Browser test of "Dışa aktar…" on a SQLite file: a table tab's rows as CSV
// read back by python's csv module and by sqlite3's .import, as CSV with
// another delimiter, line ending and encoding (windows-1254), as SQL INSERTs
// loaded by sqlite3 into an empty copy of the table; a query result as
// Markdown; columns masked (the preview and the file show the masks, the
// table keeps its values) and the masking UPDATE opened in a query tab
// without running it; an existing file kept or replaced as answered, the
// focus kept in the dialog after "Kaydet" so Escape closes it; the path's
// extension following the format; a relative path, a folder and a link to a
// device refused with the core's text beside the path field; a table tab's
// export of the whole table, filtered and ordered as the tab. At 1366x768.
//   node studio_export.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { lstatSync, readFileSync, symlinkSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import {
  activePanel,
  answering,
  assertBesideField,
  LAPTOP,
  openExport,
  openLocalFile,
  openTable,
  programArgs,
  runSql,
  saveExport,
  screenshot,
  sqliteClient,
  startStudioPage,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");

const sqlite3 = sqliteClient;
// python's csv module on a file: its records as JSON.
const pythonCsv = (file, { delimiter = ",", encoding = "utf-8" } = {}) =>
  JSON.parse(
    execFileSync(
      "python3",
      ["-c", "import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding=sys.argv[3]), delimiter=sys.argv[2]))))", file, delimiter, encoding],
      { encoding: "utf8", maxBuffer: 1 << 28 },
    ),
  );

const ROWS = [
  [1, "Ayşe Yılmaz", "12345678901", "ayse@ornek.com", "virgül, \"tırnak\" ve\nsatır"],
  [2, "Çağrı Öz", "10987654321", "cagri@ornek.com", null],
  [3, "Şule İnce", "11122233344", "sule@ornek.com", "düz"],
];
const CREATE = "CREATE TABLE kisi (id INTEGER PRIMARY KEY, ad TEXT, tckn TEXT, eposta TEXT, notlar TEXT)";
// rows of a table longer than the page its tab shows (500) and than the
// pages the export reads it by
const BIG = 100500;
const lit = (v) => (v === null ? "NULL" : typeof v === "number" ? String(v) : `'${v.replaceAll("'", "''")}'`);

async function previewHas(page, text) {
  await waitUntil(page, `the export preview to show ${text}`, (t) => (document.querySelector("#export-preview")?.textContent ?? "").includes(t), text);
}

const studio = await startStudioPage(binary);
try {
  const { page, homeDir } = studio;
  await page.setViewportSize(LAPTOP);
  const file = join(homeDir, "disa.sqlite");
  sqlite3(
    file,
    `${CREATE}; INSERT INTO kisi VALUES ${ROWS.map((r) => `(${r.map(lit).join(", ")})`).join(", ")};` +
      `CREATE TABLE sayi (n INTEGER PRIMARY KEY, ad TEXT);` +
      `WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < ${BIG}) INSERT INTO sayi SELECT n, 'sayı ' || n FROM s;`,
  );
  assert.equal(await openLocalFile(page, file), "");
  const panel = await openTable(page, file, "kisi");

  // CSV as it comes: python and sqlite3 read back every field, the NULL as the text chosen.
  await openExport(page, panel);
  await previewHas(page, "id,ad,tckn,eposta,notlar");
  await page.fill("#export-null", "");
  const csv = join(homeDir, "kisi.csv");
  const saved = await saveExport(page, csv);
  assert.equal(saved.error, "");
  assert.equal(saved.status, `3 satır yazıldı: ${csv}`);
  const expected = ROWS.map((r) => r.map((v) => (v === null ? "" : String(v))));
  assert.deepEqual(pythonCsv(csv), [["id", "ad", "tckn", "eposta", "notlar"], ...expected]);
  const loaded = join(homeDir, "yuklenen.sqlite");
  sqlite3(loaded, CREATE);
  execFileSync("sqlite3", [loaded, `.import --csv --skip 1 ${csv} kisi`]);
  assert.equal(
    sqlite3(loaded, "SELECT group_concat(id || '|' || ad || '|' || notlar, ';') FROM kisi"),
    `1|Ayşe Yılmaz|${ROWS[0][4]};2|Çağrı Öz|;3|Şule İnce|düz`,
  );
  await screenshot(page, "export-csv");

  // Semicolons, CRLF, every field quoted, written in windows-1254.
  await page.selectOption("#export-delimiter", ";");
  await page.selectOption("#export-line-ending", "\r\n");
  await page.check("#export-quote-all");
  await page.selectOption("#export-encoding", "windows-1254");
  await previewHas(page, '"id";"ad"');
  const turkish = join(homeDir, "kisi-1254.csv");
  assert.equal((await saveExport(page, turkish)).error, "");
  const bytes = readFileSync(turkish);
  assert.ok(bytes.includes(Buffer.from([0xde, 0x75, 0x6c, 0x65])), "Şule in windows-1254 (DE)");
  assert.ok(bytes.includes(Buffer.from('"\r\n"1"')), "CRLF between quoted records");
  assert.deepEqual(pythonCsv(turkish, { delimiter: ";", encoding: "cp1254" }).slice(1), expected.map((r) => r.map((v) => v.replaceAll("\n", "\n"))));

  // Onto the existing kisi.csv: asked first, then kept or replaced as answered.
  const first = readFileSync(csv);
  for (const [accept, status, contents] of [
    [false, "Dosya değiştirilmedi", first],
    [true, `3 satır yazıldı: ${csv}`, bytes],
  ]) {
    const { result, questions } = await answering(page, accept, () => saveExport(page, csv));
    assert.deepEqual(questions, [`${csv} zaten var. Üzerine yazılsın mı?`]);
    assert.deepEqual(result, { status, error: "" }, `answered ${accept ? "yes" : "no"}`);
    assert.ok(readFileSync(csv).equals(contents), `the file after a ${accept ? "yes" : "no"}`);
  }

  // The focus stays in the dialog after "Kaydet", so Escape closes it and
  // gives the focus back to the button that opened it.
  assert.ok(await page.evaluate(() => document.querySelector("#export-dialog").contains(document.activeElement)), "focus in the dialog");
  await page.keyboard.press("Escape");
  await page.locator("#export-dialog").waitFor({ state: "detached" });
  assert.ok(await page.evaluate((p) => document.activeElement === document.querySelector(`${p} .export-open`), panel));
  await openExport(page, panel);
  await page.keyboard.press("Escape");
  await page.locator("#export-dialog").waitFor({ state: "detached" });
  await openExport(page, panel);

  // A path named for a format follows the format chosen, as the suggested
  // name does; a name of another extension is the user's and stays.
  for (const [typed, format, shown] of [
    ["kisi.csv", "sql", "kisi.sql"],
    ["kisi.sql", "html", "kisi.html"],
    ["kisi.html", "xml", "kisi.xml"],
    ["kisi.xml", "markdown", "kisi.md"],
    ["kisi.md", "wiki", "kisi.wiki"],
    ["kisi.wiki", "csv", "kisi.csv"],
    ["kisi.CSV", "markdown", "kisi.md"],
    ["kisi.txt", "sql", "kisi.txt"],
  ]) {
    await page.fill("#export-path", join(homeDir, typed));
    await page.selectOption("#export-format", format);
    assert.equal(await page.inputValue("#export-path"), join(homeDir, shown), `${typed} as ${format}`);
    const suggested = `kisi.${{ markdown: "md" }[format] ?? format}`;
    assert.equal(await page.getAttribute("#export-path", "placeholder"), `/tam/yol/${suggested}`);
  }

  // SQL INSERTs into a named table, run by sqlite3 on an empty copy.
  await page.selectOption("#export-format", "sql");
  await page.fill("#export-table", "kisi");
  await page.selectOption("#export-encoding", "utf-8");
  await previewHas(page, "INSERT INTO");
  const inserts = join(homeDir, "kisi.sql");
  assert.equal((await saveExport(page, inserts)).error, "");
  const copy = join(homeDir, "kopya.sqlite");
  sqlite3(copy, CREATE);
  execFileSync("sqlite3", [copy], { input: readFileSync(inserts) });
  assert.equal(
    sqlite3(copy, "SELECT group_concat(quote(id) || quote(ad) || quote(tckn) || quote(eposta) || quote(notlar), ';') FROM kisi"),
    sqlite3(file, "SELECT group_concat(quote(id) || quote(ad) || quote(tckn) || quote(eposta) || quote(notlar), ';') FROM kisi"),
  );

  // A relative path, a folder and a link to a device are the core's refusal,
  // shown below the path field, and nothing is written.
  const device = join(homeDir, "aygit.sql");
  symlinkSync("/dev/null", device);
  for (const [target, refusal] of [
    ["kisi.csv", /yol mutlak olmalı/],
    [homeDir, /düzenli bir dosya değil/],
    [device, /düzenli bir dosya değil/],
  ]) {
    const refused = await saveExport(page, target);
    assert.match(refused.error, refusal, target);
    assert.equal(refused.status, "");
    await assertBesideField(page, "#export-path", "#export-error");
  }
  assert.ok(lstatSync(device).isSymbolicLink() && lstatSync("/dev/null").isCharacterDevice());
  await screenshot(page, "export-refused");

  // Masks: the preview and the file show them, the table keeps its values.
  await page.selectOption("#export-format", "csv");
  await page.selectOption("#export-delimiter", ",");
  await page.selectOption("#export-line-ending", "\n");
  await page.uncheck("#export-quote-all");
  await page.locator("#export-dialog details.masks summary").click();
  // A preview shown once the section is open leaves it open.
  for (const [delimiter, header] of [[";", "id;ad;tckn"], [",", "id,ad,tckn"]]) {
    await page.selectOption("#export-delimiter", delimiter);
    await previewHas(page, header);
  }
  assert.ok(await page.locator("#export-dialog details.masks").evaluate((d) => d.open), "the masks stay open");
  await page.selectOption('.export-mask[data-column="tckn"]', "tckn");
  await page.selectOption('.export-mask[data-column="eposta"]', "email");
  await page.selectOption('.export-mask[data-column="ad"]', "name");
  await previewHas(page, "123******01");
  await screenshot(page, "export-masked");
  const masked = join(homeDir, "maskeli.csv");
  assert.equal((await saveExport(page, masked)).error, "");
  assert.deepEqual(
    pythonCsv(masked).slice(1).map((r) => r.slice(0, 4)),
    [
      ["1", "A*** Y*****", "123******01", "a***e@ornek.com"],
      ["2", "Ç**** Ö*", "109******21", "c***i@ornek.com"],
      ["3", "Ş*** İ***", "111******44", "s***e@ornek.com"],
    ],
  );
  assert.equal(sqlite3(file, "SELECT tckn FROM kisi WHERE id = 1"), "12345678901");

  // The masking UPDATE goes to a query tab, never run, marked as a template to complete.
  assert.match(await page.textContent("#export-mask-update"), /şablonu \(tamamlanacak\)/);
  await page.click("#export-mask-update");
  await page.locator("#export-dialog").waitFor({ state: "detached" });
  await page.locator(`${activePanel}[data-kind="query"] .cm-content`).waitFor();
  const text = await page.textContent(`${activePanel} .cm-content`);
  assert.match(text, /^-- Şablon: yer tutucuları doldurup/);
  assert.match(text, /UPDATE `kisi` SET `tckn` = CASE 'tckn'/);
  assert.match(text, /UPDATE `kisi` SET `eposta` = CASE 'email'/);
  assert.equal(sqlite3(file, "SELECT eposta FROM kisi WHERE id = 2"), "cagri@ornek.com");

  // A query's result as Markdown.
  const r = await runSql(page, "SELECT id, ad FROM kisi WHERE id < 3 ORDER BY id");
  assert.equal(r.error, "");
  await openExport(page, activePanel);
  await page.selectOption("#export-format", "markdown");
  await previewHas(page, "| id | ad |");
  const md = join(homeDir, "sonuc.md");
  assert.equal((await saveExport(page, md)).error, "");
  assert.match(readFileSync(md, "utf8"), /\| 2 \| Çağrı Öz \|/);
  await page.click("#export-close");

  // A table tab exports the table, not the page it shows: every row its
  // filter keeps, in its order.
  const big = await openTable(page, file, "sayi");
  const all = Array.from({ length: BIG }, (_, i) => i + 1);
  for (const [where, order, ids] of [
    ["", "", all],
    ["n % 3 = 0", "n DESC", all.filter((n) => n % 3 === 0).reverse()],
  ]) {
    await page.fill(`${big} .table-where`, where);
    await page.fill(`${big} .table-order`, order);
    await page.press(`${big} .table-where`, "Enter");
    await waitUntil(page, "the filtered table's row count",
      ([p, tail]) => (document.querySelector(`${p} .table-status`)?.textContent ?? "").includes(tail),
      [big, ` / ${ids.length})`],
    );
    await openExport(page, big);
    await page.selectOption("#export-format", "csv");
    assert.ok((await page.textContent("#export-dialog h2")).includes(`(${ids.length.toLocaleString("tr-TR")} satır)`), "the table's count");
    const out = join(homeDir, `sayi-${ids.length}.csv`);
    const done = await saveExport(page, out);
    assert.equal(done.error, "");
    assert.equal(done.status, `${ids.length.toLocaleString("tr-TR")} satır yazıldı: ${out}`);
    assert.deepEqual(pythonCsv(out), [["n", "ad"], ...ids.map((n) => [String(n), `sayı ${n}`])], `where "${where}", order "${order}"`);
    await page.click("#export-close");
  }

  // The refused path was asked for (its POST answered 422); nothing else went wrong.
  const other = unexpectedProblems(studio.problems, /^Failed to load resource: the server responded with a status of 422\b/);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: export of a SQLite table and a query result");
} catch (e) {
  await screenshot(studio.page, "failure-studio-export").catch(() => undefined);
  throw e;
} finally {
  await studio.stop();
}
