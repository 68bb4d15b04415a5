// Browser test of "Yedekler" on the real MariaDB and OpenSSH: the client
// dump's options in the form, an analysis, a run with four tables two at a
// time that fails in its second batch (the fourth table's part file cannot
// be written) and, run again, goes on after the two finished tables and says
// so; the file restored by the mariadb client holds every row; a large
// database's backup waiting on a locked table while a backup in a second
// window ends there alone, then one cancelled from the page; an SSH dump the
// analysis finds unfit, started only once the question is answered yes; a
// backup by a path template whose older file retention removes, its findings
// shown before it starts, its file, size and digest checked and its folder
// revealed; the SSH dump through the test SSH server, restored.
//   node studio_backup.mjs <path to dravolin>
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  connect,
  connectServer,
  disconnect,
  mariadbClient,
  mariadbServer,
  needServers,
  openTool,
  programArgs,
  runSuffix,
  screenshot,
  skipPart,
  sshServer,
  startStudioPage,
  unexpectedProblems,
  until,
  waitUntil,
} from "./support/studio.mjs";

const [binary] = programArgs("<dravolin>");
const my = mariadbServer();
needServers(my);
const ssh = sshServer();

const db = `e2e_bk_${runSuffix}`;
const back = `${db}_back`;
const big = `${db}_big`;
const sshBack = `${db}_ssh`;
const target = mkdtempSync(join(tmpdir(), "dravolin-e2e-backup-"));
const mariadb = (sql) => mariadbClient(my, sql);
const restore = (database, file) =>
  execFileSync("mariadb", ["-h", my.host, "-P", my.port, "-u", my.user, `-p${my.password}`, database], {
    input: execFileSync("gzip", ["-dc", file], { maxBuffer: 1 << 28 }),
  });
mariadb(`CREATE DATABASE ${db} CHARACTER SET utf8mb4`);
for (const t of ["t1", "t2", "t3", "t4"]) {
  mariadb(`CREATE TABLE ${db}.${t} (id INT PRIMARY KEY, ad VARCHAR(40))`);
  mariadb(`INSERT INTO ${db}.${t} SELECT seq, CONCAT('${t} satır ', seq) FROM seq_1_to_2500`);
}
mariadb(`CREATE DATABASE ${big}; CREATE TABLE ${big}.t (id INT PRIMARY KEY, pad VARCHAR(200));
         INSERT INTO ${big}.t SELECT seq, REPEAT('x', 200) FROM seq_1_to_400000`);

// "Klasörü göster" starts xdg-open: this one only writes down what it was given.
const revealed = join(target, "revealed.txt");
const bin = join(target, "bin");
mkdirSync(bin);
writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${revealed}'\n`);
chmodSync(join(bin, "xdg-open"), 0o755);
process.env.PATH = `${bin}:${process.env.PATH}`;

// Starts a backup from the page and waits for its outcome or its error.
async function runBackup(page, tool) {
  await page.click(`${tool} #backup-start`);
  await waitUntil(page, "the backup's outcome or error",
    (p) => document.querySelector(`${p} #backup-outcome`) || document.querySelector(`${p} #backup-error`)?.textContent,
    tool,
    { timeout: 60000 },
  );
  return { files: await outcome(page, tool), error: await page.textContent(`${tool} #backup-error`) };
}

// The files of the outcome as the page lists them.
function outcome(page, tool) {
  return page.$$eval(`${tool} #backup-outcome .backup-file`, (items) =>
    items.map((li) => ({
      database: li.dataset.database,
      text: li.textContent,
      path: li.querySelector(".backup-path").textContent,
      bytes: Number(li.querySelector(".backup-size").dataset.bytes),
      sha256: li.querySelector(".backup-sha256").textContent,
    })),
  );
}

// The file as listed is on disk with that size and digest, its manifest beside it.
function checkFile(file) {
  assert.equal(statSync(file.path).size, file.bytes);
  assert.equal(file.sha256, execFileSync("sha256sum", [file.path], { encoding: "utf8" }).split(" ")[0]);
  const manifest = JSON.parse(readFileSync(`${file.path}.manifest.json`, "utf8"));
  assert.equal(manifest.sha256, file.sha256);
  execFileSync("gzip", ["-t", file.path]);
}

// the client holding the large table locked, ended in any case
let holder;
const studio = await startStudioPage(binary, ssh.host ? { knownHosts: ssh.knownHosts } : undefined);
try {
  const { page } = studio;
  await connectServer(page, "e2e yerel yedek MariaDB", "mysql", my);
  const tool = await openTool(page, "backup");
  assert.equal(await page.textContent(`${tool} h2`), "Yedekler");
  // A MySQL session is offered the two MySQL strategies only.
  assert.deepEqual(await page.$$eval(`${tool} #backup-strategy option`, (o) => o.map((e) => e.value)), ["m1ClientDump", "m2SshDump"]);
  await page.locator(`${tool} #backup-database option[value="${db}"]`).waitFor({ state: "attached" });
  await page.selectOption(`${tool} #backup-database`, db);
  await page.fill(`${tool} #backup-target`, target);
  await page.fill(`${tool} #backup-parallel`, "2");
  await page.fill(`${tool} #backup-chunk`, "1000");
  await page.click(`${tool} #backup-analyze`);
  await page.locator(`${tool} #backup-checks li`, { hasText: "Paralel Tablo Yedekleme" }).waitFor();

  // The fourth table's part file cannot be created: a folder stands there.
  const blocker = join(target, ".dravolin-resume", `${db}.sql.gz.part.3.tblpart`);
  mkdirSync(blocker, { recursive: true });
  const failed = await runBackup(page, tool);
  assert.match(failed.error, /^t4: Yedek dosyası oluşturulamadı/);
  rmSync(blocker, { recursive: true });

  const done = await runBackup(page, tool);
  assert.equal(done.error, "");
  assert.equal(await page.textContent(`${tool} #backup-skipped`), "Kaldığı yerden devam edildi; atlanan tablolar: t1, t2");
  assert.equal(done.files.length, 1);
  assert.match(done.files[0].text, new RegExp(`^${db}: 4 tablo`));
  await screenshot(page, "backup-resumed");
  mariadb(`CREATE DATABASE ${back}`);
  restore(back, done.files[0].path);
  for (const t of ["t1", "t2", "t3", "t4"])
    assert.equal(mariadb(`SELECT COUNT(*), SUM(id) FROM ${back}.${t}`), "2500\t3126250");
  // Nothing stays of a finished run, its lock file neither.
  assert.deepEqual(readdirSync(join(target, ".dravolin-resume")), []);

  // A large database's backup waiting on the table another client holds
  // locked while a backup in a second window ends: each completion goes to
  // every window, and each screen takes its own job's alone.
  holder = spawn("mariadb", ["-h", my.host, "-P", my.port, "-u", my.user, `-p${my.password}`, "-e",
                             `LOCK TABLES ${big}.t WRITE; SELECT SLEEP(120)`], { stdio: "ignore" });
  const held = () => mariadb(`SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(120)'`);
  await until("the other client's lock on the large table", held, 30000);
  const holderId = held();
  assert.match(holderId, /^\d+$/);
  await page.selectOption(`${tool} #backup-database`, big);
  await page.fill(`${tool} #backup-target`, mkdtempSync(join(tmpdir(), "dravolin-e2e-backup-big-")));
  await page.click(`${tool} #backup-start`);
  await page.locator(`${tool} #backup-cancel`).waitFor();
  const window2 = await page.context().newPage();
  await window2.goto(studio.address);
  await connect(window2, window2.locator("#profile-list li", { hasText: "e2e yerel yedek MariaDB" }));
  const window2Tool = await openTool(window2, "backup");
  await window2.locator(`${window2Tool} #backup-database option[value="${db}"]`).waitFor({ state: "attached" });
  await window2.selectOption(`${window2Tool} #backup-database`, db);
  await window2.fill(`${window2Tool} #backup-target`, mkdtempSync(join(tmpdir(), "dravolin-e2e-backup-other-")));
  const elsewhere = await runBackup(window2, window2Tool);
  assert.equal(elsewhere.error, "");
  assert.deepEqual(elsewhere.files.map((f) => f.database), [db]);
  await window2.close();
  assert.equal(await page.$(`${tool} #backup-outcome`), null);
  assert.equal(await page.textContent(`${tool} #backup-error`), "");
  mariadb(`KILL ${holderId}`);
  await page.locator(`${tool} #backup-outcome`).waitFor({ timeout: 120000 });
  assert.deepEqual((await outcome(page, tool)).map((f) => f.database), [big]);

  // Its backup cancelled as soon as its job runs: it stops at its next check.
  await page.fill(`${tool} #backup-target`, mkdtempSync(join(tmpdir(), "dravolin-e2e-backup-cancel-")));
  await page.click(`${tool} #backup-start`);
  await page.click(`${tool} #backup-cancel`);
  await page.locator(`${tool} #backup-error:not(:empty)`).waitFor({ timeout: 60000 });
  assert.match(await page.textContent(`${tool} #backup-error`), /[iİ]ptal edildi/);
  assert.equal(await page.$(`${tool} #backup-outcome`), null);

  // The SSH dump on a session without SSH settings: the analysis finds the
  // error, the page asks first, and the job ends with the dump's refusal.
  await page.selectOption(`${tool} #backup-strategy`, "m2SshDump");
  assert.equal(await page.textContent(`${tool} #backup-ssh`), "Bu oturumun profilinde SSH ayarı yok.");
  const questions = [];
  const answer = (yes) =>
    page.once("dialog", (d) => {
      questions.push(d.message());
      void (yes ? d.accept() : d.dismiss());
    });
  answer(false);
  await page.click(`${tool} #backup-start`);
  await page.locator(`${tool} #backup-refused`).waitFor();
  await page.locator(`${tool} #backup-start:enabled`).waitFor();
  assert.equal(await page.$(`${tool} #backup-cancel`), null);
  assert.equal(await page.textContent(`${tool} #backup-error`), "");
  answer(true);
  const refused = await runBackup(page, tool);
  assert.deepEqual(questions, ["Analiz hata buldu. Yedek yine de başlatılsın mı?", "Analiz hata buldu. Yedek yine de başlatılsın mı?"]);
  assert.equal(refused.error, "SSH yapılandırması bulunamadı");
  await page.locator(`${tool} #backup-checks li.error`, { hasText: "SSH Yapılandırması Eksik" }).waitFor();
  await page.selectOption(`${tool} #backup-strategy`, "m1ClientDump");

  // By a path template, keeping the last one: started without an analysis,
  // the page analyses the options first and shows the findings.
  const templated = join(target, "sablon");
  await page.selectOption(`${tool} #backup-database`, db);
  await page.fill(`${tool} #backup-target`, templated);
  await page.fill(`${tool} #backup-template`, "{db}/gunluk/{db}_{ts}");
  await page.fill(`${tool} #backup-parallel`, "1");
  for (const [id, n] of [["keep", 1], ["keep-daily", 3], ["keep-weekly", 2], ["keep-monthly", 1]])
    await page.fill(`${tool} #backup-${id}`, String(n));
  await page.locator(`${tool} #backup-stale`).waitFor();
  const first = await runBackup(page, tool);
  assert.equal(first.error, "");
  assert.equal(await page.$(`${tool} #backup-stale`), null);
  const checks = await page.$$eval(`${tool} #backup-checks li`, (l) => l.map((e) => e.textContent));
  assert.ok(checks.some((c) => c.startsWith("Disk Alanı: ")), checks.join("\n"));
  assert.ok(checks.every((c) => !c.includes("Paralel")), "the findings are those of the options started");
  assert.match(await page.textContent(`${tool} #backup-estimate`), /^\s*Tahmini boyut: .+, 4 tablo; hedefte boş alan: /);
  assert.equal(first.files.length, 1);
  const folder = join(templated, db, "gunluk");
  assert.match(first.files[0].path, new RegExp(`^${folder}/${db}_\\d{8}_\\d{6}\\.sql\\.gz$`));
  checkFile(first.files[0]);
  await screenshot(page, "backup-outcome");

  await page.click(`${tool} .backup-reveal`);
  await until("the folder the file manager was asked to show", () => existsSync(revealed));
  assert.equal(readFileSync(revealed, "utf8"), `${folder}\n`);

  // The next second's backup replaces it: only the last one is kept.
  await new Promise((r) => setTimeout(r, 1100)); // a pause, not a wait: the file's name is to the second
  const second = await runBackup(page, tool);
  assert.equal(second.error, "");
  checkFile(second.files[0]);
  assert.notEqual(second.files[0].path, first.files[0].path);
  assert.deepEqual(readdirSync(folder).sort(), [second.files[0].path.slice(folder.length + 1), `${second.files[0].path.slice(folder.length + 1)}.manifest.json`]);
  await disconnect(page);

  if (!ssh.host) {
    skipPart("the test SSH server is not running");
  } else {
    // The SSH dump: the session's own SSH settings, gzip only.
    await connectServer(page, "e2e yerel yedek SSH", "mysql", my, {
      select: { "#profile-net": "sshtunnel" },
      values: {
        "#profile-ssh-host": ssh.host,
        "#profile-ssh-port": ssh.port,
        "#profile-ssh-user": ssh.user,
        "#profile-ssh-password": ssh.password,
      },
    });
    const sshTool = await openTool(page, "backup");
    await page.selectOption(`${sshTool} #backup-strategy`, "m2SshDump");
    assert.equal(await page.textContent(`${sshTool} #backup-ssh`), `SSH sunucusu: ${ssh.user}@${ssh.host}:${ssh.port} (parola)`);
    assert.ok(await page.isDisabled(`${sshTool} #backup-compression`));
    assert.equal(await page.inputValue(`${sshTool} #backup-compression`), "gzip");
    await page.locator(`${sshTool} #backup-database option[value="${db}"]`).waitFor({ state: "attached" });
    await page.selectOption(`${sshTool} #backup-database`, db);
    await page.fill(`${sshTool} #backup-target`, join(target, "ssh"));
    const dumped = await runBackup(page, sshTool);
    assert.equal(dumped.error, "");
    await page.locator(`${sshTool} #backup-checks li.ok`, { hasText: "SSH ve Araç Kontrolü" }).waitFor();
    assert.match(await page.textContent(`${sshTool} #backup-estimate`), /^\s*Tahmini boyut: (?!0 B).+, 4 tablo; hedefte boş alan: /);
    assert.match(dumped.files[0].path, new RegExp(`^${join(target, "ssh", db)}/.+\\.sql\\.gz$`));
    checkFile(dumped.files[0]);
    mariadb(`CREATE DATABASE ${sshBack}`);
    restore(sshBack, dumped.files[0].path);
    for (const t of ["t1", "t2", "t3", "t4"])
      assert.equal(mariadb(`SELECT COUNT(*), SUM(id) FROM ${sshBack}.${t}`), "2500\t3126250");
    await screenshot(page, "backup-ssh");
    await disconnect(page);
  }

  const other = unexpectedProblems(studio.problems);
  assert.deepEqual(other, [], `errors in the page: ${other.join("\n")}`);
  console.log("e2e: backups from the page resume, follow their template and retention, and restore whole");
} catch (e) {
  await screenshot(studio.page, "failure-studio-backup").catch(() => undefined);
  throw e;
} finally {
  holder?.kill();
  await studio.stop();
  for (const d of [db, back, big, sshBack]) {
    try {
      mariadb(`DROP DATABASE IF EXISTS ${d}`);
    } catch {
      // the server may be gone already
    }
  }
  rmSync(target, { recursive: true, force: true });
}
