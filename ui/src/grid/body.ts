// The grid's rows and cells, kept out of the component's reactivity: a frame
// of scrolling must cost no more than the cells that came into view. Row
// nodes and column slots are recycled: a row that stays in view keeps its
// node, a column that stays keeps its slot in every row, and only what
// entered is written. Cells lie in flow in a row, in column order (a
// row's first column is pushed to its place by a lead as wide as the
// columns before it), which lays out cheaper than placing each one. Nothing
// here reads layout.
import type { VirtualItem } from "@tanstack/virtual-core";
import { cellText } from "../cells";
import type { Cell } from "../records";

export type RowMark = "insert" | "delete" | "update" | undefined;

// What the body shows, asked cell by cell; columns are in view order.
export interface BodyView {
  cell(row: number, viewCol: number): Cell;
  // what a NULL cell reads
  nullText(): string;
  // the result's column shown at a view column (data-col)
  columnAt(viewCol: number): number;
  rowMark(row: number): RowMark;
  changed(row: number, viewCol: number): boolean;
  selected(row: number, viewCol: number): boolean;
  focused(row: number, viewCol: number): boolean;
}

interface CellNode {
  el: HTMLDivElement;
  text: Text;
  row: number;
  col: number;
  column: number;
  data: number;
  width: number;
  sel: boolean;
  focus: boolean;
}

interface RowNode {
  el: HTMLDivElement;
  gutter: Text;
  cells: CellNode[];
  row: number;
  data: number;
  mark: RowMark | null;
  // the slots' assignment its cells were ordered for
  order: number;
}

const NONE = -1;

function setClass(el: HTMLElement, name: string, on: boolean): void {
  if (el.classList.contains(name) !== on) el.classList.toggle(name, on);
}

export class GridBody {
  private readonly live = new Map<number, RowNode>();
  private readonly spare: RowNode[] = [];
  private readonly nodeOf = new WeakMap<Element, { row: RowNode; slot: number }>();
  private readonly rowOf = new WeakMap<Element, RowNode>();
  // the view column each slot shows (NONE: free), the same in every row
  private slots: number[] = [];
  private slotStamp = 0;
  private width = -1;
  private lead = -1;
  private dataStamp = 0;

  // gutter: the width of the row numbers' column
  constructor(
    private readonly host: HTMLElement,
    private readonly gutter: number,
  ) {}

  // The rows' texts and marks changed in place (or a new result came).
  dataChanged(): void {
    this.dataStamp++;
  }

  // Forgets every node: for a new result's first paint.
  clear(): void {
    for (const node of this.live.values()) node.el.remove();
    this.live.clear();
    this.spare.length = 0;
    this.slots = [];
    this.dataChanged();
  }

  // The cell under an event's target, as row and view column.
  hit(target: EventTarget | null): { r: number; c: number } | null {
    const el = target instanceof Element ? target.closest(".cell") : null;
    const at = el ? this.nodeOf.get(el) : undefined;
    if (!at) return null;
    const c = this.slots[at.slot];
    return c === NONE ? null : { r: at.row.row, c };
  }

  // The row whose number (its gutter) is under an event's target.
  hitRow(target: EventTarget | null): number | null {
    const el = target instanceof Element ? target.closest(".gutter") : null;
    const row = el?.parentElement ? this.rowOf.get(el.parentElement) : undefined;
    return row && row.row !== NONE ? row.row : null;
  }

  render(rows: readonly VirtualItem[], cols: readonly VirtualItem[], rowWidth: number, view: BodyView): void {
    const colStart = new Map<number, VirtualItem>();
    for (const c of cols) colStart.set(c.index, c);
    this.assignSlots(colStart);

    const wanted = new Set<number>();
    for (const r of rows) wanted.add(r.index);
    for (const [index, node] of this.live) {
      if (!wanted.has(index)) {
        this.live.delete(index);
        this.spare.push(node);
      }
    }
    const widthChanged = rowWidth !== this.width;
    this.width = rowWidth;
    const lead = cols[0]?.start ?? this.gutter;
    if (lead !== this.lead) {
      this.host.style.setProperty("--lead", `${lead - this.gutter}px`);
      this.lead = lead;
    }
    for (const item of rows) {
      let node = this.live.get(item.index);
      if (!node) {
        node = this.spare.pop() ?? this.makeRow();
        node.row = NONE;
        this.live.set(item.index, node);
        if (!node.el.isConnected) this.host.append(node.el);
      }
      this.renderRow(node, item, cols, widthChanged, view);
    }
    for (const node of this.spare) node.el.remove();
  }

  // Columns that stay keep their slot; those that came take the slots freed.
  private assignSlots(cols: Map<number, VirtualItem>): void {
    const kept = new Set<number>();
    let changed = false;
    for (let s = 0; s < this.slots.length; s++) {
      if (cols.has(this.slots[s])) kept.add(this.slots[s]);
      else if (this.slots[s] !== NONE) {
        this.slots[s] = NONE;
        changed = true;
      }
    }
    let free = 0;
    for (const index of cols.keys()) {
      if (kept.has(index)) continue;
      while (free < this.slots.length && this.slots[free] !== NONE) free++;
      if (free === this.slots.length) this.slots.push(NONE);
      this.slots[free] = index;
      changed = true;
    }
    if (changed) this.slotStamp++;
  }

  private makeRow(): RowNode {
    const el = document.createElement("div");
    el.className = "row";
    const gutter = document.createElement("div");
    gutter.className = "gutter";
    const text = document.createTextNode("");
    gutter.append(text);
    const lead = document.createElement("div");
    lead.className = "lead";
    el.append(gutter, lead);
    const node: RowNode = { el, gutter: text, cells: [], row: NONE, data: NONE, mark: null, order: NONE };
    this.rowOf.set(el, node);
    return node;
  }

  private makeCell(row: RowNode, slot: number): CellNode {
    const el = document.createElement("div");
    el.className = "cell";
    el.setAttribute("role", "gridcell");
    const text = document.createTextNode("");
    el.append(text);
    this.nodeOf.set(el, { row, slot });
    return { el, text, row: NONE, col: NONE, column: NONE, data: NONE, width: NONE, sel: false, focus: false };
  }

  private renderRow(
    node: RowNode,
    item: VirtualItem,
    cols: readonly VirtualItem[],
    widthChanged: boolean,
    view: BodyView,
  ): void {
    const r = item.index;
    const moved = node.row !== r;
    const fresh = moved || node.data !== this.dataStamp;
    if (moved) {
      node.row = r;
      node.el.dataset.row = String(r);
      node.el.style.transform = `translateY(${item.start}px)`;
      node.gutter.data = String(r + 1);
      setClass(node.el, "alt", r % 2 === 1);
    }
    if (widthChanged || moved) node.el.style.width = `${this.width}px`;
    if (fresh) {
      node.data = this.dataStamp;
      const mark = view.rowMark(r);
      if (mark !== node.mark) {
        setClass(node.el, "insert", mark === "insert");
        setClass(node.el, "delete", mark === "delete");
        setClass(node.el, "update", mark === "update");
        node.mark = mark;
      }
    }
    const slotOf = new Map<number, number>();
    for (let s = 0; s < this.slots.length; s++) if (this.slots[s] !== NONE) slotOf.set(this.slots[s], s);
    const reorder = node.order !== this.slotStamp;
    // after the gutter and the lead, the cells in column order
    let next = reorder ? node.el.children[2] ?? null : null;
    for (const at of cols) {
      const s = slotOf.get(at.index)!;
      const cell = (node.cells[s] ??= this.makeCell(node, s));
      if (reorder) {
        if (cell.el !== next) node.el.insertBefore(cell.el, next);
        else next = next.nextElementSibling;
      }
      this.renderCell(cell, r, at.index, at, fresh, view);
    }
    if (reorder) {
      while (next) {
        const after = next.nextElementSibling;
        next.remove();
        next = after;
      }
      node.order = this.slotStamp;
    }
  }

  private renderCell(cell: CellNode, r: number, c: number, at: VirtualItem, fresh: boolean, view: BodyView): void {
    const el = cell.el;
    if (fresh || cell.row !== r || cell.col !== c || cell.data !== this.dataStamp) {
      const v = view.cell(r, c);
      const text = v === null ? view.nullText() : cellText(v);
      if (cell.text.data !== text) cell.text.data = text;
      setClass(el, "null", v === null);
      setClass(el, "changed", view.changed(r, c));
      const column = view.columnAt(c);
      if (column !== cell.column) {
        el.dataset.col = String(column);
        cell.column = column;
      }
      cell.row = r;
      cell.col = c;
      cell.data = this.dataStamp;
    }
    if (cell.width !== at.size) {
      el.style.width = `${at.size}px`;
      cell.width = at.size;
    }
    const sel = view.selected(r, c);
    if (sel !== cell.sel) {
      setClass(el, "sel", sel);
      cell.sel = sel;
    }
    const focus = view.focused(r, c);
    if (focus !== cell.focus) {
      setClass(el, "focus", focus);
      cell.focus = focus;
    }
  }
}
