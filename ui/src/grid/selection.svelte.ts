// The grid's selection: an anchor cell and a focus cell, columns in view
// order; every cell of the rectangle between them is selected. The body asks
// selected() for each cell it draws, so it reads two numbers per edge.

export interface CellAt {
  r: number;
  c: number;
}

export interface Bounds {
  r0: number;
  r1: number;
  c0: number;
  c1: number;
}

export class GridSelection {
  anchor = $state<CellAt>({ r: 0, c: 0 });
  focus = $state<CellAt>({ r: 0, c: 0 });
  readonly bounds: Bounds = $derived({
    r0: Math.min(this.anchor.r, this.focus.r),
    r1: Math.max(this.anchor.r, this.focus.r),
    c0: Math.min(this.anchor.c, this.focus.c),
    c1: Math.max(this.anchor.c, this.focus.c),
  });

  selected(r: number, c: number): boolean {
    const b = this.bounds;
    return r >= b.r0 && r <= b.r1 && c >= b.c0 && c <= b.c1;
  }

  focused(r: number, c: number): boolean {
    return this.focus.r === r && this.focus.c === c;
  }

  // The focus moves to the cell; without EXTEND the selection is that cell.
  place(r: number, c: number, extend: boolean): void {
    this.focus = { r, c };
    if (!extend) this.anchor = { r, c };
  }

  // Whole row R, of COLUMNS columns (with EXTEND, the rows from the anchor's to it).
  row(r: number, columns: number, extend: boolean): void {
    this.anchor = { r: extend ? this.anchor.r : r, c: 0 };
    this.focus = { r, c: columns - 1 };
  }

  all(rows: number, columns: number): void {
    this.anchor = { r: 0, c: 0 };
    this.focus = { r: rows - 1, c: columns - 1 };
  }

  reset(): void {
    this.place(0, 0, false);
  }
}
