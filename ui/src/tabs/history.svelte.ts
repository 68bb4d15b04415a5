// Every statement run in a query tab, newest first, kept in the page's
// local storage across reloads. A password written in a statement is
// replaced before it is kept; nothing of the profiles is stored.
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

// 'x' after IDENTIFIED BY, PASSWORD, PASSWORD = and inside PASSWORD('x').
const SECRET = /\b(identified\s+(?:with\s+\S+\s+)?by|password\s*=?|password\s*\()\s*('(?:[^'\\]|\\.|'')*'|"(?:[^"\\]|\\.|"")*")/gi;

export function withoutPasswords(sql: string): string {
  return sql.replace(SECRET, (_all, lead: string) => `${lead} '***'`);
}

function read(): HistoryEntry[] {
  try {
    const v = JSON.parse(localStorage.getItem(KEY) ?? "[]") as unknown;
    return Array.isArray(v) ? (v as HistoryEntry[]) : [];
  } catch {
    return [];
  }
}

class History {
  list = $state<HistoryEntry[]>(read());

  add(entry: HistoryEntry): void {
    const sql = withoutPasswords(entry.sql);
    this.list = [{ ...entry, sql: sql.length > LONGEST ? `${sql.slice(0, LONGEST)}…` : sql }, ...this.list].slice(0, KEEP);
    try {
      localStorage.setItem(KEY, JSON.stringify(this.list));
    } catch {
      // A full storage keeps the earlier list; this page still has it.
    }
  }

  find(text: string): HistoryEntry[] {
    const q = text.trim().toLocaleLowerCase("tr-TR");
    if (q === "") return this.list;
    return this.list.filter((e) => `${e.sql}\n${e.session}\n${e.database ?? ""}`.toLocaleLowerCase("tr-TR").includes(q));
  }
}

export const history = new History();
