// Browser test of "ER diyagramı"'s migration of a MariaDB schema with
// mixed-case table and column names to PostgreSQL, with "Adları küçük harfe
// çevir" ticked (as it starts) and then unticked: each run copies every row
// (psql counts them in the tables of either naming), and the outcome shows
// beside "Taşı" on a laptop's screen.
//   node studio_diagram_case.mjs <path to dravolin>
import assert from "node:assert/strict";
import {
  connectServer,
  mariadbClient,
  mariadbServer,
  needServers,
  openTool,
  postgresServer,
  programArgs,
  psqlClient,
  runSuffix,
  screenshot,
  startStudioPage,
  unexpectedProblems,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
const pg = postgresServer();
needServers(my, pg);

const db = `e2e_dgcase_${runSuffix}`;
const album = `Album_${runSuffix}`;
const track = `Track_${runSuffix}`;
const genre = `MediaGenre_${runSuffix}`;
const psql = (sql) => psqlClient(pg, sql);
const dropTargets = () =>
  psql(`DROP TABLE IF EXISTS "${track}", "${album}", "${genre}", ${track.toLowerCase()}, ${album.toLowerCase()}, ${genre.toLowerCase()}`);

// The migration from the loaded diagram, its end in sight beside the button.
async function migrate(page, panel) {
  await waitUntil(page, "the migration's target database", (p) => document.querySelector(`${p} #diagram-target-database`)?.value, panel);
  await page.selectOption(`${panel} #diagram-target-database`, pg.database);
  await page.click(`${panel} #diagram-migrate-ddl`);
  await page.locator(`${panel} #diagram-phases`).waitFor();
  await page.click(`${panel} #diagram-migrate`);
  await waitUntil(page, "the migration's end or error",
    (p) => document.querySelector(`${p} #diagram-migrate-done`) || document.querySelector(`${p} #diagram-migrate-error`),
    panel,
    { timeout: 60000 },
  );
  const error = page.locator(`${panel} #diagram-migrate-error`);
  assert.equal((await error.count()) > 0 ? await error.textContent() : "", "");
  const done = page.locator(`${panel} #diagram-migrate-done`);
  const shown = await done.boundingBox();
  const button = await page.locator(`${panel} #diagram-migrate`).boundingBox();
  const seen = (r) => r && r.x >= 0 && r.x + r.width <= 1366 && r.y >= 0 && r.y + r.height <= 768;
  assert.ok(seen(shown) && seen(button), JSON.stringify({ done: shown, button }));
  return done.textContent();
}

mariadbClient(my, `DROP DATABASE IF EXISTS ${db}; CREATE DATABASE ${db} CHARACTER SET utf8mb4`);
mariadbClient(
  { ...my, database: db },
  `CREATE TABLE ${album} (AlbumId INT PRIMARY KEY, Title VARCHAR(60) NOT NULL, ArtistName VARCHAR(60));` +
    `CREATE TABLE ${track} (TrackId INT AUTO_INCREMENT PRIMARY KEY, AlbumId INT, TrackName VARCHAR(60), UnitPrice DECIMAL(6,2),` +
    ` CONSTRAINT FK_Track_Album FOREIGN KEY (AlbumId) REFERENCES ${album} (AlbumId));` +
    `CREATE TABLE ${genre} (GenreId INT PRIMARY KEY, GenreName VARCHAR(30));` +
    `INSERT INTO ${album} VALUES (1, 'İlk', 'A'), (2, 'Second', NULL), (3, 'Üç', 'C');` +
    `INSERT INTO ${track} VALUES (10, 1, 'a', 0.99), (11, 1, 'b', 1.29), (12, 3, NULL, NULL), (13, NULL, 'd', 0), (14, 2, 'e', 2.5);` +
    `INSERT INTO ${genre} VALUES (1, 'Rock'), (2, 'Caz');`,
);
dropTargets();
const studio = await startStudioPage(binary);
try {
  const { page } = studio;
  await page.setViewportSize({ width: 1366, height: 768 });
  await connectServer(page, "e2e harf MariaDB", "mysql", my);
  await connectServer(page, "e2e harf PostgreSQL", "postgres", pg);
  await page.click(`.session-list li:has-text("e2e harf MariaDB") .session-pick`);
  const panel = await openTool(page, "diagram");
  await waitUntil(page, `the diagram's database list to hold ${db}`, ([p, d]) => [...(document.querySelector(`${p} #diagram-database`)?.options ?? [])].some((o) => o.value === d), [panel, db]);
  await page.selectOption(`${panel} #diagram-database`, db);
  await page.click(`${panel} #diagram-load`);
  await page.locator(`${panel} .table-box[data-table="${track}"]`).waitFor();

  // As the tool starts: names lower-cased, every row in the lower-cased tables.
  assert.equal(await page.isChecked(`${panel} #diagram-lower`), true);
  assert.equal(await migrate(page, panel), "Taşındı: 3 / 3 tablo doğrulandı");
  await screenshot(page, "diagram-case-lower");
  assert.equal(psql(`SELECT COUNT(*) FROM ${album.toLowerCase()}`), "3");
  assert.equal(psql(`SELECT COUNT(*), SUM(unitprice), COUNT(trackname) FROM ${track.toLowerCase()}`), "5|4.78|4");
  assert.equal(psql(`SELECT COUNT(*) FROM ${genre.toLowerCase()}`), "2");
  assert.equal(psql(`SELECT title FROM ${album.toLowerCase()} WHERE albumid = 1`), "İlk");
  dropTargets();

  // Unticked: the source's own names, every row there.
  await page.uncheck(`${panel} #diagram-lower`);
  assert.equal(await migrate(page, panel), "Taşındı: 3 / 3 tablo doğrulandı");
  assert.equal(psql(`SELECT COUNT(*) FROM "${album}"`), "3");
  assert.equal(psql(`SELECT COUNT(*), SUM("UnitPrice"), COUNT("TrackName") FROM "${track}"`), "5|4.78|4");
  assert.equal(psql(`SELECT COUNT(*) FROM "${genre}"`), "2");

  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: mixed-case names migrated from MariaDB to PostgreSQL, lower-cased and as they are");
} catch (e) {
  await screenshot(studio.page, "failure-studio-diagram-case").catch(() => undefined);
  throw e;
} finally {
  try {
    mariadbClient(my, `DROP DATABASE IF EXISTS ${db}`);
    dropTargets();
  } catch {
    // The servers may be what failed.
  }
  await studio.stop();
}
