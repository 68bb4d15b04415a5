// The trigger explorer's records, and the text its analysis reads.
import { quoteIdent } from "../sessions.svelte";

export interface TriggerDetail {
  name: string;
  table: string;
  timing: string;
  event: string;
  action_order: number;
  definer: string;
  created: string;
  sql_mode: string;
  statement: string;
}

export interface TriggerAnalysis {
  trigger: string;
  table: string;
  reads: string[];
  writes: string[];
  warnings: string[];
}

export interface TriggerChain {
  start_table: string;
  path: string[];
  cycle: boolean;
  depth: number;
}

// The catalogue (MySQL and MariaDB only) holds the body; the analysis
// wants the whole definition.
export function triggerText(d: TriggerDetail): string {
  return `CREATE TRIGGER ${quoteIdent("mysql", d.name)} ${d.timing} ${d.event} ON ${quoteIdent("mysql", d.table)} FOR EACH ROW ${d.statement}`;
}
