// The databases and tables of a session a tool picks from.
import type { TableDef } from "../records";
import type { Session } from "../sessions.svelte";
import { untrack } from "svelte";
import { latest } from "../latest";
import { invoke } from "../transport";

export async function databasesOf(session: Session): Promise<string[]> {
  if (session.databases.length === 0) await session.loadDatabases();
  return session.databases;
}

// Base tables only (no views), in the catalogue's order.
export async function tablesOf(session: Session, database: string): Promise<string[]> {
  const list = await session.loadTables(database);
  return list.filter((t) => t.kind !== "view").map((t) => t.name);
}

export function tableDefOf(session: Session, database: string, table: string): Promise<TableDef> {
  return invoke<TableDef>("get_table_def", { handle: session.handle, database, table });
}

// For a table picker's $effect: the base tables of DATABASE while it stays
// chosen, with the chosen table kept if it is still there, else the first.
export function pickTables(
  session: Session,
  database: string,
  chosen: () => string,
  answer: (tables: string[], table: string) => void,
  onError: (error: unknown) => void,
): () => void {
  return latest(
    tablesOf(session, database),
    (list) => {
      const now = untrack(chosen);
      answer(list, list.includes(now) ? now : (list[0] ?? ""));
    },
    onError,
  );
}
