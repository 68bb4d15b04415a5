// The grid an export dialog was opened for: its columns and the rows it
// holds, where they came from (a table's name, the engine) and the session
// a masking UPDATE opens in.
import type { Session } from "../sessions.svelte";
import type { ColumnMeta, Rows } from "../records";

// A table of the source's session, its rows as a table tab shows them.
export interface ExportTable {
  database: string;
  table: string;
  whereClause: string | null;
  orderBy: string | null;
}

// A query tab's statement as it ran, in the database the tab is in: the core
// may run it again for its whole result, the rows the tab holds being cut
// at the row limit. CUT: the tab holds as many rows as the limit lets it.
export interface ExportQuery {
  sql: string;
  database: string | null;
  cut: boolean;
}

export interface ExportSource {
  session: Session;
  columns: ColumnMeta[];
  rows: Rows;
  // A table's rows are more than the page the tab shows: the export reads
  // them all a page at a time (the preview keeps to `rows`), each page
  // handed to EACH before the next is read.
  readPages?: (each: (rows: Rows) => Promise<void>) => Promise<void>;
  // The same rows, for the core to read itself when nothing of the page
  // changes them (no masking).
  tableRead?: ExportTable;
  // The statement the rows are the result of, when they are a query's.
  queryRead?: ExportQuery;
  // how many rows readPages brings, when known
  total?: number | null;
  // the table the rows are of, when they are a table's
  table?: string;
  // its primary key's first column, for the masking UPDATE
  keyColumn?: string;
  title: string;
}

class Exporting {
  source = $state<ExportSource | null>(null);
  // what had the focus before, given it back on closing rather than the body
  #opener: Element | null = null;

  open(source: ExportSource): void {
    this.#opener = document.activeElement;
    this.source = source;
  }

  close(): void {
    this.source = null;
    if (this.#opener instanceof HTMLElement && this.#opener.isConnected) this.#opener.focus();
    this.#opener = null;
  }
}

export const exporting = new Exporting();
