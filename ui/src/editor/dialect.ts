import { MariaSQL, MSSQL, MySQL, PostgreSQL, SQLDialect, SQLite, StandardSQL } from "@codemirror/lang-sql";
import type { Engine } from "../records";

// A MySQL-family server reads a backslash in a string as an escape unless
// its sql_mode holds NO_BACKSLASH_ESCAPES, which the page cannot see: 'it\'s'
// is one string there. PostgreSQL's dialect already knows E'' strings and
// dollar quotes.
const MySQLStrings = SQLDialect.define({ ...MySQL.spec, backslashEscapes: true });
const MariaStrings = SQLDialect.define({ ...MariaSQL.spec, backslashEscapes: true });

// The editor's SQL dialect from the session's engine (MariaDB by its version text).
export function dialectFor(engine: Engine, serverVersion: string | null): SQLDialect {
  switch (engine) {
    case "mysql":
      return /mariadb/i.test(serverVersion ?? "") ? MariaStrings : MySQLStrings;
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
