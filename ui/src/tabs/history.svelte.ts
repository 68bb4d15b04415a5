// Every statement run in a query tab, newest first, kept in the page's
// local storage across reloads. What may be a password in a statement, and
// its echo in the error text, is masked before it is kept; nothing of the
// profiles is stored.
import { maskError, maskSql } from "./secretMask";

export interface HistoryEntry {
  sql: string;
  session: string;
  database: string | null;
  at: number;
  ms: number;
  rows: number | null;
  error: string;
}

const KEY = "dravolin.history";
// the oldest go first past this; a longer text is kept cut
const KEEP = 500;
const LONGEST = 64 * 1024;

function masked(entry: HistoryEntry): HistoryEntry {
  const sql = maskSql(entry.sql);
  const error = maskError(entry.error ?? "", entry.sql);
  return { ...entry, sql: sql.length > LONGEST ? `${sql.slice(0, LONGEST)}…` : sql, error };
}

function save(list: HistoryEntry[]): void {
  try {
    localStorage.setItem(KEY, JSON.stringify(list));
  } catch {
    // A full storage keeps the earlier list; this page still has it.
  }
}

// A list an earlier page kept may hold what it did not mask: masked now,
// and stored again when that changed anything.
function read(): HistoryEntry[] {
  try {
    const v = JSON.parse(localStorage.getItem(KEY) ?? "[]") as unknown;
    if (!Array.isArray(v)) return [];
    const list = (v as HistoryEntry[]).map(masked);
    if (JSON.stringify(list) !== JSON.stringify(v)) save(list);
    return list;
  } catch {
    return [];
  }
}

class History {
  list = $state<HistoryEntry[]>(read());

  add(entry: HistoryEntry): void {
    this.list = [masked(entry), ...this.list].slice(0, KEEP);
    save(this.list);
  }

  find(text: string): HistoryEntry[] {
    const q = text.trim().toLocaleLowerCase("tr-TR");
    if (q === "") return this.list;
    return this.list.filter((e) => `${e.sql}\n${e.session}\n${e.database ?? ""}`.toLocaleLowerCase("tr-TR").includes(q));
  }
}

export const history = new History();
