// The core's replies as the page reads them.

export type Engine = "mysql" | "mssql" | "postgres" | "sqlite" | "interbase";

export interface SslConfig {
  mode: "disabled" | "preferred" | "required" | "verifyca" | "verifyfull";
  ca_path?: string | null;
  client_cert_path?: string | null;
  client_key_path?: string | null;
  client_key_passphrase?: string | null;
}

export interface SshConfig {
  host: string;
  port: number;
  user: string;
  auth_method: "password" | "publickey";
  password?: string | null;
  key_path?: string | null;
  key_passphrase?: string | null;
}

export interface ProxyConfig {
  kind: "http" | "socks5";
  host: string;
  port?: number | null;
  username?: string | null;
  password?: string | null;
}

export interface SessionConfig {
  id: string;
  name: string;
  db_type: Engine;
  net_type?: "tcp" | "namedpipe" | "sshtunnel";
  host: string;
  port?: number | null;
  user: string;
  database?: string | null;
  password?: string | null;
  timeout?: number;
  use_ssl?: boolean;
  ssl?: SslConfig | null;
  ssh?: SshConfig | null;
  proxy?: ProxyConfig | null;
  group?: string | null;
  comment?: string | null;
}

export interface ConnectionHandle {
  session_id: string;
  connected_at_ms: number;
  server_version: string | null;
  net_type: string | null;
  tunnel?: { jump_host: string; jump_port: number; local_port: number } | null;
  proxy?: { kind: string; proxy_host: string; proxy_port: number; local_port: number } | null;
}

// get_server_info, and the server a package was made from
export interface ServerInfo {
  engine: string;
  version: string;
  host: string;
  port: number;
}

export interface DatabaseEntry {
  name: string;
  table_count?: number | null;
}

export interface ObjectEntry {
  name: string;
  kind: string;
}

export interface RoutineEntry {
  name: string;
  kind: string;
  parameters?: string | null;
  return_type?: string | null;
}

export interface RoutineDefinition {
  name: string;
  type: string;
  definition: string;
}

export interface UserEntry {
  user: string;
  host: string;
  is_local: boolean;
}

export type Cell = null | boolean | number | string | number[];

export interface ColumnMeta {
  name: string;
  data_type: string | null;
}

// A result's rows as their readers take them: an array, or rows decoded from
// the reply only when read (queryRows.ts).
export interface Rows {
  readonly length: number;
  at(index: number): Cell[] | undefined;
  slice(start?: number, end?: number): Cell[][];
}

export interface QueryResult {
  columns: ColumnMeta[];
  rows: Cell[][];
  affected_rows: number;
  execution_time_ms: number;
}

export interface ExecResult {
  affected_rows: number;
  last_insert_id: number | null;
}

// "Int", {"Decimal":{"precision":p,"scale":s}}, {"Varchar":{"length":n}}, {"Raw":"text"}.
export type DataType = string | { Decimal: { precision: number; scale: number } } | { Varchar: { length: number } } | { Raw: string };

export interface ColumnDef {
  name: string;
  data_type: DataType;
  nullable: boolean;
  primary_key: boolean;
  auto_increment: boolean;
  generated: boolean;
  invisible: boolean;
  unique: boolean;
  default_value: string | null;
  comment: string | null;
}

export interface IndexDef {
  name: string;
  columns: string[];
  unique: boolean;
  index_type: string | null;
}

export interface ForeignKeyDef {
  name: string;
  columns: string[];
  referenced_table: string;
  referenced_columns: string[];
  on_delete: string | null;
  on_update: string | null;
}

export interface TableDef {
  name: string;
  columns: ColumnDef[];
  indexes: IndexDef[];
  foreign_keys: ForeignKeyDef[];
  engine: string | null;
  charset: string | null;
  comment: string | null;
}

export interface ColumnValue {
  column: string;
  value: Cell;
}

export interface DataChange {
  kind: "insert" | "update" | "delete";
  key: ColumnValue[];
  values: ColumnValue[];
}

export interface ProcedureCallResult {
  resultSets: QueryResult[];
  outputParameters: Cell[];
  rollbackStatus: string | null;
  affectedRows: number;
  executionTimeMs: number;
}

export function dataTypeText(t: DataType): string {
  if (typeof t === "string") return t.toUpperCase();
  if ("Decimal" in t) return `DECIMAL(${t.Decimal.precision},${t.Decimal.scale})`;
  if ("Varchar" in t) return `VARCHAR(${t.Varchar.length})`;
  return t.Raw;
}
