// The SQLite files opened last, newest first, for the first screen; kept in
// the page's own storage (paths only).
import { sessions } from "../sessions.svelte";

const KEY = "dravolin.recentFiles";
const MAX = 8;

function load(): string[] {
  try {
    const v = JSON.parse(localStorage.getItem(KEY) ?? "[]") as unknown;
    return Array.isArray(v) ? v.filter((p): p is string => typeof p === "string").slice(0, MAX) : [];
  } catch {
    return [];
  }
}

class RecentFiles {
  list = $state<string[]>(load());

  add(path: string): void {
    this.list = [path, ...this.list.filter((p) => p !== path)].slice(0, MAX);
    try {
      localStorage.setItem(KEY, JSON.stringify(this.list));
    } catch {
      // Without storage the list lasts as long as the page.
    }
  }
}

export const recentFiles = new RecentFiles();

// Opens a SQLite file in a session of its own; a file that is not there is
// refused unless create asks for it. A file that opened joins the recent ones.
export async function openSqliteFile(path: string, create: boolean): Promise<void> {
  const name = path.split("/").pop() || path;
  const opened = await sessions.connect(
    { id: "", name, db_type: "sqlite", host: "", user: "", database: path },
    { existingFile: !create },
  );
  if (opened) recentFiles.add(path);
}
