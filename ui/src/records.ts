// The core's replies as the page reads them.

export type Engine = "mysql" | "mssql" | "postgres" | "sqlite" | "interbase";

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
  group?: string | null;
  comment?: string | null;
  [other: string]: unknown;
}

export interface ConnectionHandle {
  session_id: string;
  connected_at_ms: number;
  server_version: string;
  net_type: string;
  tunnel?: unknown;
  proxy?: unknown;
}

export interface DatabaseEntry {
  name: string;
  table_count?: number | null;
}

export interface ObjectEntry {
  name: string;
  kind: string;
}

export type Cell = null | boolean | number | string | number[];

export interface QueryResult {
  columns: { name: string; data_type: string | null }[];
  rows: Cell[][];
  affected_rows: number;
  execution_time_ms: number;
}

export interface ExecResult {
  affected_rows: number;
  last_insert_id: number | null;
}
