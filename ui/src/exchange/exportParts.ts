// An export's rows sent to the core in parts, each far below a request's
// limit however wide its cells: a part ends at PART_ROWS rows or once its
// cells reach about PART_BYTES. Rows still held as a reply's bytes go as
// those bytes: decoding them only to write them out again cost the page
// more than the core's whole file.
import { ByteRows } from "../queryRows";
import type { Cell, Rows } from "../records";

const PART_ROWS = 20000;
const PART_BYTES = 8 << 20;

export interface ExportPart {
  readonly length: number;
  rows(): Cell[][];
  // the rows as a JSON array's UTF-8, in pieces
  json(): Uint8Array[];
}

const utf8 = new TextEncoder();
const OPEN = utf8.encode("[");
const CLOSE = utf8.encode("]");

function cellSize(c: Cell): number {
  if (typeof c === "string") return c.length + 3;
  if (Array.isArray(c)) return c.length * 4 + 2;
  return 8;
}

function* decodedParts(rows: Rows): Generator<ExportPart> {
  for (let at = 0; at < rows.length; ) {
    const part = rows.slice(at, at + PART_ROWS);
    let bytes = 0;
    let end = 0;
    // at least one row, however large
    while (end < part.length && (end === 0 || bytes < PART_BYTES)) {
      for (const c of part[end]) bytes += cellSize(c);
      end++;
    }
    const taken = end === part.length ? part : part.slice(0, end);
    yield { length: taken.length, rows: () => taken, json: () => [utf8.encode(JSON.stringify(taken))] };
    at += end;
  }
}

function* byteParts(rows: ByteRows): Generator<ExportPart> {
  for (let at = 0; at < rows.length; ) {
    // the most rows up to PART_ROWS within PART_BYTES, at least one
    let lo = at + 1;
    let hi = Math.min(at + PART_ROWS, rows.length);
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (rows.span(at, mid).length <= PART_BYTES) lo = mid;
      else hi = mid - 1;
    }
    const [from, to] = [at, lo];
    yield { length: to - from, rows: () => rows.slice(from, to), json: () => [OPEN, rows.span(from, to), CLOSE] };
    at = to;
  }
}

export function exportParts(rows: Rows): Generator<ExportPart> {
  return rows instanceof ByteRows ? byteParts(rows) : decodedParts(rows);
}
