// The grid an export dialog was opened for: its columns and the rows it
// holds, where they came from (a table's name, the engine) and the session
// a masking UPDATE opens in.
import type { Session } from "../sessions.svelte";
import type { Cell, ColumnMeta } from "../records";

export interface ExportSource {
  session: Session;
  columns: ColumnMeta[];
  rows: Cell[][];
  // the table the rows are of, when they are a table's
  table?: string;
  // its primary key's first column, for the masking UPDATE
  keyColumn?: string;
  title: string;
}

class Exporting {
  source = $state<ExportSource | null>(null);

  open(source: ExportSource): void {
    this.source = source;
  }

  close(): void {
    this.source = null;
  }
}

export const exporting = new Exporting();
