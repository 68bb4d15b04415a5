// The visual query as the builder holds it, and its QueryModel as the
// qb_* commands read it. The builder's state is plain data so a reload
// could keep it; the core checks what it means.
import type { Engine } from "../records";

export type Dialect = "mysql" | "mariadb" | "mssql" | "postgres" | "sqlite" | "oracle";
export type JoinType = "inner" | "left" | "right" | "full";
export type JoinOp = "eq" | "ne" | "lt" | "le" | "gt" | "ge";
export type Aggregate = "count" | "count_distinct" | "sum" | "avg" | "min" | "max";
export type OutputMode = "rows" | "json" | "json_array";

export const DIALECTS: { value: Dialect; label: string }[] = [
  { value: "mysql", label: "MySQL" },
  { value: "mariadb", label: "MariaDB" },
  { value: "mssql", label: "SQL Server" },
  { value: "postgres", label: "PostgreSQL" },
  { value: "sqlite", label: "SQLite" },
  { value: "oracle", label: "Oracle" },
];

export const JOIN_TYPES: { value: JoinType; label: string }[] = [
  { value: "inner", label: "INNER JOIN" },
  { value: "left", label: "LEFT JOIN" },
  { value: "right", label: "RIGHT JOIN" },
  { value: "full", label: "FULL JOIN" },
];

export const JOIN_OPS: { value: JoinOp; label: string }[] = [
  { value: "eq", label: "=" },
  { value: "ne", label: "<>" },
  { value: "lt", label: "<" },
  { value: "le", label: "<=" },
  { value: "gt", label: ">" },
  { value: "ge", label: ">=" },
];

export const AGGREGATES: { value: Aggregate; label: string }[] = [
  { value: "count", label: "COUNT" },
  { value: "count_distinct", label: "COUNT DISTINCT" },
  { value: "sum", label: "SUM" },
  { value: "avg", label: "AVG" },
  { value: "min", label: "MIN" },
  { value: "max", label: "MAX" },
];

export const OUTPUT_MODES: { value: OutputMode; label: string }[] = [
  { value: "rows", label: "Satırlar" },
  { value: "json", label: "Satır başına JSON" },
  { value: "json_array", label: "Tek JSON dizisi" },
];

export interface BuilderTable {
  id: string;
  name: string;
  schema: string;
  alias: string;
  // the table's columns from the catalogue
  columns: string[];
}

export interface BuilderColumn {
  key: number;
  tableId: string;
  column: string;
  alias: string;
  // the SQL type a generated function declares the column with
  dataType: string;
  output: boolean;
  aggregate: Aggregate | "";
  sort: "asc" | "desc" | "";
  sortOrder: string;
  filter: string;
  orFilters: string[];
}

export interface BuilderJoin {
  id: string;
  joinType: JoinType;
  leftTableId: string;
  leftColumn: string;
  rightTableId: string;
  rightColumn: string;
  op: JoinOp;
}

export interface BuilderState {
  tables: BuilderTable[];
  columns: BuilderColumn[];
  joins: BuilderJoin[];
  distinct: boolean;
  limit: string;
  outputMode: OutputMode;
}

// The session's own dialect; Firebird writes names and row limits as the
// Oracle dialect does.
export function dialectOf(engine: Engine, serverVersion: string | null): Dialect {
  switch (engine) {
    case "mysql":
      return /mariadb/i.test(serverVersion ?? "") ? "mariadb" : "mysql";
    case "mssql":
      return "mssql";
    case "postgres":
      return "postgres";
    case "sqlite":
      return "sqlite";
    default:
      return "oracle";
  }
}

const blankToNull = (s: string): string | null => (s.trim() === "" ? null : s);

// A whole non-negative number typed in a field, or null; anything else is
// left to the core to refuse as it is.
function wholeNumber(s: string): number | string | null {
  const t = s.trim();
  if (t === "") return null;
  return /^\d+$/.test(t) ? Number(t) : t;
}

export function queryModel(state: BuilderState): Record<string, unknown> {
  return {
    tables: state.tables.map((t) => ({ id: t.id, schema: blankToNull(t.schema), name: t.name, alias: blankToNull(t.alias) })),
    columns: state.columns.map((c) => ({
      tableId: c.tableId,
      column: c.column,
      alias: blankToNull(c.alias),
      dataType: blankToNull(c.dataType),
      output: c.output,
      aggregate: c.aggregate || null,
      sort: c.sort || null,
      sortOrder: wholeNumber(c.sortOrder),
      filter: blankToNull(c.filter),
      orFilters: c.orFilters.filter((f) => f.trim() !== ""),
    })),
    joins: state.joins.map((j) => ({ ...j })),
    distinct: state.distinct,
    limit: wholeNumber(state.limit),
    outputMode: state.outputMode,
  };
}

// The next free id of the form PREFIX + number.
export function nextId(prefix: string, taken: string[]): string {
  let n = 1;
  while (taken.includes(`${prefix}${n}`)) n++;
  return `${prefix}${n}`;
}
