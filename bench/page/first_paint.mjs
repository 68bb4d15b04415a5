// What the page benchmarks in Chromium and in the WebKitGTK window share:
// the MariaDB test server, the queries of N rows, and the in-page checks of a
// finished result and of the first painted rows after a key.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { serverValue } from "../../tests/e2e/support/studio.mjs";

export const my = {
  host: serverValue("DV_MARIADB_HOST"),
  port: serverValue("DV_MARIADB_PORT"),
  user: serverValue("DV_MARIADB_USER"),
  password: serverValue("DV_MARIADB_PASSWORD"),
  database: serverValue("DV_MARIADB_DATABASE"),
};

export const columns = (n) =>
  Array.from({ length: n }, (_, i) => (i % 3 === 0 ? `seq * ${i + 1} AS c${i + 1}` : i % 3 === 1 ? `CONCAT('satır ', seq) AS c${i + 1}` : `seq + 0.5 AS c${i + 1}`)).join(", ");
// ROWS rows of N columns: numbers, texts and decimals in turn.
export const queryOf = (rows, n) => `SELECT ${columns(n)} FROM seq_1_to_${rows}`;

// The mariadb client's arguments for a query, in batch mode reading row by row.
export const mariadbArgs = (query) => [
  "--no-defaults", "-h", my.host, "-P", my.port, "-u", my.user, `-p${my.password}`, "--skip-ssl", "--batch", "--quick", my.database, "-e", query,
];

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

// True once the query tab shows a finished result of `columns` columns whose
// status starts with `prefix`: an earlier result's status must not pass for
// it, nor a press that came while the tab still ran. Runs in the page.
export function finished([p, pre, n]) {
  const status = document.querySelector(`${p} .query-status`);
  const error = document.querySelector(`${p} .query-error`)?.textContent ?? "";
  if (error !== "") throw new Error(`the query failed: ${error}`);
  const grid = document.querySelector(`${p} .grid`);
  return status?.dataset.running === "false" && status.textContent.startsWith(pre) && grid?.getAttribute("aria-colcount") === String(n);
}

// In the page: a promise of the milliseconds from the key to the frame after
// the wanted row is drawn, in a grid of COLUMNS columns when given (the
// first rows are drawn before the status gives the count), else once the
// status starts with PREFIX. The key's listener is in place when this
// returns (a key pressed while the script was still on its way went unseen).
export function drawnAfterKey([p, k, r, prefix, columns]) {
  let t0 = 0;
  const started = performance.now();
  const seen = (e) => {
    if (e.key === k && e.ctrlKey) t0 = performance.now();
  };
  document.addEventListener("keydown", seen, true);
  const done = new Promise((resolve, reject) => {
    const check = () => {
      const status = document.querySelector(`${p} .query-status`)?.textContent ?? "";
      const error = document.querySelector(`${p} .query-error`)?.textContent ?? "";
      const cell = document.querySelector(`${p} .grid .row[data-row="${r}"] .cell`);
      const ready = columns ? document.querySelector(`${p} .grid`)?.getAttribute("aria-colcount") === String(columns) : status.startsWith(prefix);
      if (t0 && cell && ready) requestAnimationFrame(() => resolve(performance.now() - t0));
      else if (error !== "" || performance.now() - started > 120000)
        reject(new Error(`row ${r} not drawn: status "${status}", error "${error}", key ${t0 ? "seen" : "not seen"}`));
      else requestAnimationFrame(check);
    };
    check();
  });
  const finished = () => document.removeEventListener("keydown", seen, true);
  done.then(finished, finished);
  return done;
}

// A query tab keeps 1,000 rows of a result by default: the bench's studios
// keep them all, set through a headless studio's address ...
export async function keepAllRows(s) {
  const call = async (name, args) => {
    const r = await fetch(`http://127.0.0.1:${s.port}/invoke/${name}`, {
      method: "POST",
      headers: { "X-Invoke-Key": decodeURIComponent(s.encodedKey), "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    if (r.status !== 200) throw new Error(`${name}: ${r.status} ${await r.text()}`);
    return r.json();
  };
  await call("set_settings", { settings: { ...(await call("get_settings", {})), max_query_rows: 0 } });
}

// ... or written into the settings file of a studio about to start with
// CONFIG_HOME as its XDG_CONFIG_HOME (the window, whose key stays inside it).
export function keepAllRowsIn(configHome) {
  const dir = join(configHome, "com.dravolin.studio");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "settings.json"), JSON.stringify({ max_query_rows: 0 }));
}
