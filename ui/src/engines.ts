// The engines by the names a user knows, in the order the profile form offers them.
import type { Engine } from "./records";

export const ENGINES: [Engine, string][] = [
  ["mysql", "MySQL / MariaDB"],
  ["postgres", "PostgreSQL"],
  ["mssql", "SQL Server"],
  ["sqlite", "SQLite"],
  ["interbase", "InterBase / Firebird"],
];

export function engineName(engine: Engine | string): string {
  return ENGINES.find(([e]) => e === engine)?.[1] ?? engine;
}
