import { MariaSQL, MSSQL, MySQL, PostgreSQL, SQLite, StandardSQL, type SQLDialect } from "@codemirror/lang-sql";
import type { Engine } from "../records";

// The editor's SQL dialect from the session's engine (MariaDB by its version text).
export function dialectFor(engine: Engine, serverVersion: string | null): SQLDialect {
  switch (engine) {
    case "mysql":
      return /mariadb/i.test(serverVersion ?? "") ? MariaSQL : MySQL;
    case "postgres":
      return PostgreSQL;
    case "mssql":
      return MSSQL;
    case "sqlite":
      return SQLite;
    default:
      return StandardSQL;
  }
}
