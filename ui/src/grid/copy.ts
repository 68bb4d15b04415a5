// The grid's selected cells as the clipboard gets them: tab-separated, as
// INSERT statements or as CSV.
import { toCsv, toInsert, toTsv } from "../cells";
import type { Cell, ColumnMeta, Rows } from "../records";
import type { Bounds } from "./selection.svelte";

export type CopyForm = "tsv" | "insert" | "csv";

// The selected range: its columns (result order) and rows of cells.
export function pickedCells(rows: Rows, order: number[], b: Bounds): { cols: number[]; cells: Cell[][] } {
  const cols = order.slice(b.c0, b.c1 + 1);
  const cells: Cell[][] = [];
  for (let r = b.r0; r <= b.r1; r++) {
    const row = rows.at(r)!;
    cells.push(cols.map((c) => row[c]));
  }
  return { cols, cells };
}

// TABLE and QUOTE name the INSERTs' table and columns as the engine writes them.
export function copyText(
  form: CopyForm,
  picked: { cols: number[]; cells: Cell[][] },
  columns: ColumnMeta[],
  table: string,
  quote: (name: string) => string,
): string {
  if (form === "insert") return toInsert(quote(table), picked.cols.map((c) => quote(columns[c].name)), picked.cells);
  if (form === "csv") return toCsv(picked.cols.map((c) => columns[c].name), picked.cells);
  return toTsv(picked.cells);
}

export async function writeClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Without clipboard access (an insecure origin) the selection of a hidden text does it.
    const area = document.createElement("textarea");
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }
}
