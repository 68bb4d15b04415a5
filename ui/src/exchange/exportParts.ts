// An export's rows sent to the core in parts, each far below a request's
// limit however wide its cells: a part ends at PART_ROWS rows or once its
// cells reach about PART_BYTES.
import type { Cell, Rows } from "../records";

const PART_ROWS = 20000;
const PART_BYTES = 8 << 20;

function cellSize(c: Cell): number {
  if (typeof c === "string") return c.length + 3;
  if (Array.isArray(c)) return c.length * 4 + 2;
  return 8;
}

export function* exportParts(rows: Rows): Generator<Cell[][]> {
  for (let at = 0; at < rows.length; ) {
    const part = rows.slice(at, at + PART_ROWS);
    let bytes = 0;
    let end = 0;
    // at least one row, however large
    while (end < part.length && (end === 0 || bytes < PART_BYTES)) {
      for (const c of part[end]) bytes += cellSize(c);
      end++;
    }
    yield end === part.length ? part : part.slice(0, end);
    at += end;
  }
}
