// A mariadb-dump of about 1 MB (one INSERT per row) pasted into a query tab
// and run with "Betiği çalıştır", timed in the page from the click to the
// status that ends the run, against the mariadb client reading the same file
// (`mariadb db < dump`), the two in turn in each of RUNS runs. The paste is
// timed too, to the frame that draws it, and the renderer's busy time during
// the run. Prints the medians and their ratio. PROFILE=file: a CPU profile
// of the renderer during the last run.
//   node query_script.mjs <path to dravolin>
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { median } from "./first_paint.mjs";
import { activePanel, connectServer, mariadbServer, queryDone, startStudioPage } from "../../tests/e2e/support/studio.mjs";

const binary = process.argv[2];
const runs = Number(process.env.RUNS ?? 5);
const rows = Number(process.env.ROWS ?? 12000);
assert.ok(binary, "usage: node query_script.mjs <dravolin>, with the test servers running");

const my = mariadbServer();
const login = ["--no-defaults", "-h", my.host, "-P", my.port, "-u", my.user, `-p${my.password}`, "--skip-ssl", "--default-character-set=utf8mb4"];
const sql = (text, db = "") => execFileSync("mariadb", [...login, "-N", "-B", ...(db ? [db] : []), "-e", text], { encoding: "utf8" }).trim();
const [src, ours, theirs] = ["dv_bench_qsp_src", "dv_bench_qsp_ours", "dv_bench_qsp_theirs"];

const work = mkdtempSync(join(tmpdir(), "dv-bench-qsp-"));
const dumpFile = join(work, "dump.sql");
for (const db of [src, ours, theirs]) sql(`DROP DATABASE IF EXISTS ${db}; CREATE DATABASE ${db} CHARACTER SET utf8mb4`);
sql(
  `CREATE TABLE item (id INT PRIMARY KEY, name VARCHAR(40), note TEXT, price DECIMAL(10,2));
   INSERT INTO item SELECT seq, CONCAT('item-', seq), CONCAT('it''s a note; about row ', seq, ' çğış'), seq / 100 FROM seq_1_to_${rows}`,
  src,
);
writeFileSync(dumpFile, execFileSync("mariadb-dump", [...login, "--skip-extended-insert", "--routines", src], { maxBuffer: 1 << 28 }));
const dump = readFileSync(dumpFile, "utf8");
console.log(`dump: ${Buffer.byteLength(dump)} bytes, ${dump.match(/^INSERT/gm).length} INSERTs`);

function client() {
  const t0 = process.hrtime.bigint();
  execFileSync("sh", ["-c", `mariadb ${login.map((a) => `'${a}'`).join(" ")} ${theirs} < '${dumpFile}'`], { stdio: "inherit" });
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// The text into the editor as a paste of the clipboard does it, over what it holds.
async function paste(page, text) {
  return page.evaluate(
    ([panel, t]) =>
      new Promise((resolve) => {
        // the editor lives in a shadow root
        const host = [...document.querySelectorAll(`${panel} *`)].find((e) => e.shadowRoot?.querySelector(".cm-content"));
        const content = host.shadowRoot.querySelector(".cm-content");
        content.focus();
        host.shadowRoot.getSelection?.()?.selectAllChildren(content);
        document.execCommand("selectAll");
        const data = new DataTransfer();
        data.setData("text/plain", t);
        const t0 = performance.now();
        content.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
      }),
    [activePanel, text],
  );
}

// The renderer's main thread busy time so far, in ms.
async function busy(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "TaskDuration").value * 1000;
}

async function page(p, cdp) {
  const panel = `${activePanel}[data-kind="query"]`;
  const pasted = await paste(p, dump);
  if (process.env.PROFILE) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
  }
  const before = await busy(cdp);
  const t0 = Date.now();
  await p.click(`${panel} .run-script`);
  // looked at twice a second: a look every frame would keep the renderer busy itself
  await p.waitForFunction(
    (q) => document.querySelector(`${q} .query-error`)?.textContent || document.querySelector(`${q} .query-status`)?.dataset.running === "false",
    panel,
    { timeout: 30 * 60000, polling: 500 },
  );
  const done = await queryDone(p, panel);
  const ms = Date.now() - t0;
  const cpu = (await busy(cdp)) - before;
  if (process.env.PROFILE) writeFileSync(process.env.PROFILE, JSON.stringify((await cdp.send("Profiler.stop")).profile));
  assert.equal(done.error, "", done.error);
  return { pasted, ms, cpu, status: done.status };
}

const studio = await startStudioPage(binary);
try {
  const p = studio.page;
  await connectServer(p, "bench betik", "mysql", { ...my, database: ours });
  await p.locator(`${activePanel}[data-kind="query"] .cm-content`).waitFor();
  const cdp = await p.context().newCDPSession(p);
  await cdp.send("Performance.enable");
  const times = { page: [], client: [], paste: [], cpu: [] };
  for (let i = 0; i < runs; i++) {
    const a = await page(p, cdp);
    const b = client();
    times.page.push(a.ms);
    times.paste.push(a.pasted);
    times.cpu.push(a.cpu);
    times.client.push(b);
    console.log(`run ${i + 1}: page ${a.ms} ms (renderer busy ${Math.round(a.cpu)} ms; paste ${Math.round(a.pasted)} ms; ${a.status}), mariadb ${Math.round(b)} ms`);
  }
  for (const db of [ours, theirs]) assert.equal(sql(`SELECT COUNT(*) FROM item`, db), String(rows));
  const [pm, cm] = [median(times.page), median(times.client)];
  console.log(`median: page ${Math.round(pm)} ms, renderer busy ${Math.round(median(times.cpu))} ms, paste ${Math.round(median(times.paste))} ms, mariadb ${Math.round(cm)} ms; ratio ${(pm / cm).toFixed(2)}`);
} finally {
  await studio.stop();
  for (const db of [src, ours, theirs]) sql(`DROP DATABASE IF EXISTS ${db}`);
  rmSync(work, { recursive: true, force: true });
}
