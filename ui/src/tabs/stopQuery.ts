// Stops a statement a query tab is waiting for. No command cancels a
// run_query by itself, so the server's own cancel is used: the process
// running exactly this text is found in the server's list and only its
// statement is ended (KILL QUERY, pg_cancel_backend). Engines without a
// process list (SQLite, Firebird, and SQL Server, which lists no texts)
// cannot be reached: the tab stops waiting and says so.
import { errorText } from "../dom";
import type { Cell, QueryResult } from "../records";
import type { Session } from "../sessions.svelte";
import { invoke } from "../transport";

export type StopAnswer = { stopped: true } | { stopped: false; why: string };

// The longest text the MySQL family's list shows of a statement.
const LISTED = 51200;

function column(r: QueryResult, ...names: string[]): number {
  return r.columns.findIndex((c) => names.includes(c.name.toLowerCase()));
}

// The process ids running `sql` now, from the list's rows.
export function runningIds(r: QueryResult, sql: string): number[] {
  const id = 0;
  const text = column(r, "info", "query");
  const state = column(r, "command", "state");
  if (text < 0) return [];
  const idle = (c: Cell) => typeof c === "string" && /^(sleep|idle)$/i.test(c);
  const want = sql.slice(0, LISTED);
  return r.rows
    .filter((row) => row[text] === want && !(state >= 0 && idle(row[state])))
    .map((row) => Number(row[id]))
    .filter((n) => Number.isSafeInteger(n));
}

export async function stopStatement(session: Session, sql: string): Promise<StopAnswer> {
  if (session.engine !== "mysql" && session.engine !== "postgres")
    return { stopped: false, why: "Bu motorda çalışan bir ifade durdurulamıyor; sunucuda sürebilir" };
  try {
    const list = await invoke<QueryResult>("get_processlist", { handle: session.handle });
    const ids = runningIds(list, sql);
    if (ids.length === 0) return { stopped: false, why: "İfade sunucunun işlem listesinde bulunamadı" };
    // The same text run twice at once: the newest is this tab's.
    await invoke("kill_process", { handle: session.handle, id: Math.max(...ids), queryOnly: true });
    return { stopped: true };
  } catch (e) {
    return { stopped: false, why: errorText(e) };
  }
}
