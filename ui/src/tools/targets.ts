// The databases and tables of a session a tool picks from.
import type { Session } from "../sessions.svelte";

export async function databasesOf(session: Session): Promise<string[]> {
  if (session.databases.length === 0) await session.loadDatabases();
  return session.databases;
}

// Base tables only (no views), in the catalogue's order.
export async function tablesOf(session: Session, database: string): Promise<string[]> {
  const list = await session.loadTables(database);
  return list.filter((t) => t.kind !== "view").map((t) => t.name);
}
