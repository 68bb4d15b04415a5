// A query tab's own connection in the core: its runs go there one after
// another, so a transaction, USE, SET or a temporary table carries from one
// statement to the next, as in the server's own client.
import { decodeValue, indexArray, skipValue, walkObject, type BytesReader } from "../jsonBytes";
import { readQueryResult, type LazyQueryResult } from "../queryRows";
import type { QueryResult } from "../records";
import type { Session } from "../sessions.svelte";
import { invoke, invokeReading, listen } from "../transport";

// "script": every statement of the text; "statement": the one holding the
// cursor; "selection": the selected text, as the script it is.
export type RunMode = "script" | "statement" | "selection";

// One statement that ran: [from, to) are byte offsets into the text sent.
export interface RanStatement {
  from: number;
  to: number;
  head: string;
  ms: number;
  result: LazyQueryResult | null;
  error: string;
}

export interface RunReply {
  ran: number;
  failed: { from: number; to: number; error: string } | null;
  stopped: boolean;
  // where the rest begins, handed back as the next run's offset
  offset: number | null;
  // how the text was cut at offset, handed back with it for "Devam et"
  resume: string | null;
  // psql's \connect: the database the rest (from offset) goes on in
  connect: string | null;
  in_transaction: boolean | null;
  database: string | null;
  truncated: boolean;
  results: RanStatement[];
}

export interface RunProgress {
  ran: number;
  failed: { from: number; to: number; error: string } | null;
  at: number;
}

// A large result's first rows, sent while its statement still runs; the
// reply brings the whole result.
export interface FirstRows {
  from: number;
  to: number;
  head: string;
  result: QueryResult;
}

export interface TabState {
  open: boolean;
  in_transaction: boolean | null;
  database: string | null;
  running: boolean;
}

// Each result's rows stay in the reply's bytes, as a run_query reply's do.
const readStatement: BytesReader<RanStatement> = (bytes, start) => {
  const s: Record<string, unknown> = {};
  const end = walkObject(bytes, start, (key, at) => {
    if (key === "result" && bytes[at] === 0x7b) {
      const read = readQueryResult(bytes, at);
      s.result = read.value;
      return read.end;
    }
    const e = skipValue(bytes, at);
    s[key] = decodeValue(bytes, at, e);
    return e;
  });
  return { value: { result: null, error: "", ...s } as RanStatement, end };
};

const readReply: BytesReader<RunReply> = (bytes, start) => {
  const r: Record<string, unknown> = {};
  const end = walkObject(bytes, start, (key, at) => {
    if (key === "results") {
      const list: RanStatement[] = [];
      const after = indexArray(bytes, at, (s) => list.push(readStatement(bytes, s).value));
      r.results = list;
      return after;
    }
    const e = skipValue(bytes, at);
    r[key] = decodeValue(bytes, at, e);
    return e;
  });
  return { value: { results: [], ...r } as unknown as RunReply, end };
};

export interface RunArgs {
  text: string;
  mode: RunMode;
  cursor?: number;
  offset?: number;
  resume?: string | null;
  database: string | null;
  maxRows: number;
}

export async function runOnTab(
  session: Session,
  tab: string,
  a: RunArgs,
  onProgress: (p: RunProgress) => void,
  onFirstRows: (r: FirstRows) => void,
): Promise<RunReply> {
  const stop = listen((e) => {
    const p = e.payload as { tab?: unknown } | null;
    if (p?.tab !== tab) return;
    if (e.event === "query-tab-progress") onProgress(p as unknown as RunProgress);
    else if (e.event === "query-tab-rows") onFirstRows(p as unknown as FirstRows);
  });
  try {
    return await invokeReading(
      "query_tab_run",
      {
        handle: session.handle,
        tab,
        text: a.text,
        mode: a.mode,
        cursor: a.cursor ?? 0,
        offset: a.offset ?? 0,
        ...(a.resume ? { resume: a.resume } : {}),
        database: a.database,
        maxRows: a.maxRows,
      },
      readReply,
    );
  } finally {
    stop();
  }
}

export function stopTab(session: Session, tab: string): Promise<{ stopped: boolean; why?: string }> {
  return invoke("query_tab_stop", { handle: session.handle, tab });
}

export function closeTab(session: Session, tab: string): Promise<{ closed: boolean; rolled_back: boolean }> {
  return invoke("query_tab_close", { handle: session.handle, tab });
}

export function tabState(session: Session, tab: string): Promise<TabState> {
  return invoke("query_tab_state", { handle: session.handle, tab });
}
