// The design each open designer holds, by session, for the comparison tool
// to offer beside a schema file: a function giving its JSON text as it is
// now. And how a designer makes that text.
import type { Schema, SchemaTable } from "./schema";

class Designs {
  bySession = $state<Record<number, () => string>>({});
}

export const designs = new Designs();

// One table's JSON text, made again only when something of that table
// changes: stringifying a 500-table design through the state took about
// 200 ms an edit, one table's a fraction of a millisecond.
class TableText {
  readonly #table: SchemaTable;
  readonly text = $derived.by(() => JSON.stringify(this.#table));
  constructor(table: SchemaTable) {
    this.#table = table;
  }
}

// The design's JSON text from its tables' kept texts (the tables last).
// Those are made in a derived of their own: a derived made while another
// reaction runs is not followed by that reaction.
export class DesignText {
  readonly #schema: () => Schema | null;
  readonly #kept = new WeakMap<SchemaTable, TableText>();
  readonly #tables = $derived.by(() =>
    (this.#schema()?.tables ?? []).map((t) => {
      let k = this.#kept.get(t);
      if (!k) this.#kept.set(t, (k = new TableText(t)));
      return k;
    }),
  );
  constructor(schema: () => Schema | null) {
    this.#schema = schema;
  }
  // The texts the design is made of now; read in an effect, it follows
  // every field of the design. Joining them waits for joinDesign: on 500
  // tables that takes tens of milliseconds, which the keys typed while a
  // check runs need not pay.
  parts(): DesignParts | null {
    const schema = this.#schema();
    if (!schema) return null;
    const { tables: _, ...rest } = schema;
    return { head: JSON.stringify(rest), tables: this.#tables.map((k) => k.text) };
  }
  text(): string {
    return joinDesign(this.parts());
  }
}

export interface DesignParts {
  head: string;
  tables: string[];
}

export function joinDesign(p: DesignParts | null): string {
  if (!p) return "null";
  return `${p.head.slice(0, -1)}${p.head === "{}" ? "" : ","}"tables":[${p.tables.join(",")}]}`;
}
