// The databases and tables of a session a tool picks from.
import type { TableDef } from "../records";
import type { Session } from "../sessions.svelte";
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
