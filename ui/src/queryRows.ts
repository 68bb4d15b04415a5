// A query result read from the reply's bytes with its rows left there: each
// row's place is kept, and a row is decoded when something reads it (the
// grid reads the rows in view). 100,000 rows cost the reply's bytes and two
// numbers a row instead of an object per cell.
import { decodeValue, indexArray, skipValue, walkObject, type BytesReader } from "./jsonBytes";
import type { Cell, QueryResult, Rows } from "./records";

// Rows decoded lately, kept so a frame's cells reuse them.
const KEPT = 4096;

export class ByteRows implements Rows {
  private readonly kept = new Map<number, Cell[]>();

  constructor(
    private readonly bytes: Uint8Array,
    private readonly starts: Uint32Array,
    private readonly ends: Uint32Array,
    readonly length: number,
  ) {}

  at(i: number): Cell[] | undefined {
    if (i < 0) i += this.length;
    if (!(i >= 0 && i < this.length)) return undefined;
    let row = this.kept.get(i);
    if (row === undefined) {
      row = decodeValue(this.bytes, this.starts[i], this.ends[i]) as Cell[];
      if (this.kept.size >= KEPT) this.kept.delete(this.kept.keys().next().value!);
      this.kept.set(i, row);
    }
    return row;
  }

  // Rows START..END-1 (0 <= START < END <= length) as the reply's own JSON
  // text of them: the rows with the commas between, without brackets.
  span(start: number, end: number): Uint8Array {
    return this.bytes.subarray(this.starts[start], this.ends[end - 1]);
  }

  // Decoded rows of their own, as an array's slice.
  slice(start = 0, end = this.length): Cell[][] {
    const from = clampIndex(start, this.length);
    const to = clampIndex(end, this.length);
    const out: Cell[][] = [];
    for (let i = from; i < to; i++) {
      out.push(this.kept.get(i) ?? (decodeValue(this.bytes, this.starts[i], this.ends[i]) as Cell[]));
    }
    return out;
  }
}

function clampIndex(i: number, length: number): number {
  if (i < 0) return Math.max(0, length + i);
  return Math.min(i, length);
}

// A run_query reply with its rows indexed in place.
export type LazyQueryResult = Omit<QueryResult, "rows"> & { rows: Rows };

export const readQueryResult: BytesReader<LazyQueryResult> = (bytes, start) => {
  const members: Record<string, unknown> = {};
  let rows: Rows = [];
  const end = walkObject(bytes, start, (key, at) => {
    if (key !== "rows") {
      // the other members are small: read whole, as they came
      const e = skipValue(bytes, at);
      members[key] = decodeValue(bytes, at, e);
      return e;
    }
    let starts = new Uint32Array(1024);
    let ends = new Uint32Array(1024);
    let n = 0;
    const after = indexArray(bytes, at, (s, e) => {
      if (n === starts.length) {
        const grownStarts = new Uint32Array(n * 2);
        grownStarts.set(starts);
        starts = grownStarts;
        const grownEnds = new Uint32Array(n * 2);
        grownEnds.set(ends);
        ends = grownEnds;
      }
      starts[n] = s;
      ends[n] = e;
      n++;
    });
    rows = new ByteRows(bytes, starts.slice(0, n), ends.slice(0, n), n);
    return after;
  });
  return { value: { ...(members as Omit<QueryResult, "rows">), rows }, end };
};
