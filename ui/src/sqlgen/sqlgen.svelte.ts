// The table whose "SQL üret" dialog is open, and the session its text goes to.
import type { Session } from "../sessions.svelte";

export interface SqlGenTarget {
  session: Session;
  database: string;
  table: string;
}

class SqlGen {
  target = $state<SqlGenTarget | null>(null);

  open(target: SqlGenTarget): void {
    this.target = target;
  }

  close(): void {
    this.target = null;
  }
}

export const sqlGen = new SqlGen();
