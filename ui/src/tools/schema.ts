// The designer's schema model as the core reads and writes it, and the
// column types offered for each dialect.
export interface SchemaColumn {
  id: string;
  name: string;
  data_type: string;
  nullable: boolean;
  default_value: string | null;
  auto_increment?: boolean;
  comment: string | null;
  [more: string]: unknown;
}
export interface SchemaIndex {
  id: string;
  name: string | null;
  columns: string[];
  unique?: boolean;
  [more: string]: unknown;
}
export interface SchemaForeignKey {
  id: string;
  name: string | null;
  columns: string[];
  ref_table: string;
  ref_columns: string[];
  on_delete: string | null;
  on_update: string | null;
  [more: string]: unknown;
}
export interface SchemaCheck {
  id: string;
  name: string | null;
  expression: string;
}
export interface SchemaTable {
  id: string;
  name: string;
  schema: string | null;
  columns: SchemaColumn[];
  primary_key: { name: string | null; columns: string[]; clustered?: boolean | null } | null;
  foreign_keys: SchemaForeignKey[];
  indexes: SchemaIndex[];
  comment: string | null;
  check_constraints: SchemaCheck[];
  engine: string | null;
  charset: string | null;
  collation: string | null;
  [more: string]: unknown;
}
export interface Schema {
  id: string;
  name: string;
  dialect: string;
  tables: SchemaTable[];
  [more: string]: unknown;
}
export interface Diagnostic {
  code: string;
  severity: "error" | "warning" | "info";
  message: string;
  table: string | null;
  column: string | null;
}

export const newId = (): string => crypto.randomUUID();

export function newTable(name: string): SchemaTable {
  return {
    id: newId(),
    name,
    schema: null,
    columns: [{ id: newId(), name: "id", data_type: "int64", nullable: false, default_value: null, auto_increment: true, comment: null }],
    primary_key: { name: null, columns: ["id"] },
    foreign_keys: [],
    indexes: [],
    comment: null,
    check_constraints: [],
    engine: null,
    charset: null,
    collation: null,
  };
}

export function dialectOfEngine(engine: string, serverVersion: string | null): string {
  if (engine === "mysql") return /mariadb/i.test(serverVersion ?? "") ? "mariadb" : "mysql";
  if (engine === "postgres") return "postgres";
  if (engine === "sqlite") return "sqlite";
  if (engine === "mssql") return "mssql";
  return engine;
}

// A column type as the dialect names it, where the catalog reader gave its
// portable name ("int32", "float64", "bool", "raw:…"): each name here reads back
// as the same type, so a design shown so compares equal to its database.
// Other texts (varchar(255), decimal(10,2), text, the dialect's own) stay.
const PORTABLE_NAMES: Record<string, Partial<Record<string, string>>> = {
  int8: { mysql: "tinyint", mariadb: "tinyint", mssql: "tinyint" },
  int16: { "*": "smallint" },
  int32: { mysql: "int", mariadb: "int", mssql: "int", "*": "integer" },
  int64: { "*": "bigint" },
  float32: { "*": "real" },
  float64: { mysql: "double", mariadb: "double", mssql: "float", "*": "double precision" },
  bool: { mssql: "bit", "*": "boolean" },
  datetime: { postgres: "timestamp", mssql: "datetime2", "*": "datetime" },
  timestamptz: { mssql: "datetimeoffset", postgres: "timestamptz" },
  json: { postgres: "jsonb" },
  uuid: { mssql: "uniqueidentifier" },
  blob: { postgres: "bytea" },
};

export function dialectType(dialect: string, dataType: string): string {
  // a type the reader keeps as the server wrote it reads back the same without its mark
  if (dataType.startsWith("raw:")) return dataType.slice(4).trim();
  const m = /^([a-z0-9]+)(\(\d+\))?$/.exec(dataType.trim());
  const names = m ? PORTABLE_NAMES[m[1]] : undefined;
  const name = names?.[dialect] ?? names?.["*"];
  return name ? name + (m![2] ?? "") : dataType;
}

// Every column of a schema given the dialect's type names.
export function withDialectTypes(schema: Schema, dialect: string): Schema {
  for (const t of schema.tables) for (const c of t.columns) c.data_type = dialectType(dialect, c.data_type);
  return schema;
}

const MYSQL = ["int", "bigint", "smallint", "tinyint", "decimal(10,2)", "double", "varchar(255)", "char(10)", "text", "longtext", "blob", "bool", "date", "time", "datetime", "timestamp", "json"];
export const TYPES: Record<string, string[]> = {
  mysql: MYSQL,
  mariadb: MYSQL,
  postgres: ["integer", "bigint", "smallint", "numeric(10,2)", "double precision", "varchar(255)", "text", "bytea", "boolean", "date", "time", "timestamp", "timestamptz", "uuid", "jsonb"],
  sqlite: ["integer", "real", "numeric", "text", "blob"],
  mssql: ["int", "bigint", "smallint", "decimal(10,2)", "float", "nvarchar(255)", "nvarchar(max)", "varbinary(max)", "bit", "date", "time", "datetime2", "datetimeoffset", "uniqueidentifier"],
};

// "a, b" as a list of names and back.
export const namesOf = (text: string): string[] =>
  text
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");
export const textOf = (names: string[]): string => names.join(", ");
