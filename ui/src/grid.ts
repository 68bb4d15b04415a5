import { el } from "./dom";
import type { Cell, QueryResult } from "./records";

const ROW_HEIGHT = 24;
const OVERSCAN = 10;

function cellText(c: Cell): string {
  if (c === null) return "NULL";
  if (Array.isArray(c)) return "0x" + c.map((b) => b.toString(16).padStart(2, "0")).join("");
  return String(c);
}

// A result table that keeps in the document only the rows in view, so a
// large result costs what the screen shows.
export class ResultGrid {
  readonly element: HTMLDivElement;
  private readonly head = el("div", { class: "grid-head" });
  private readonly body = el("div", { class: "grid-body" });
  private readonly spacer = el("div", { class: "grid-spacer" });
  private readonly rowsBox = el("div", { class: "grid-rows" });
  private result: QueryResult | undefined;
  private template = "";
  private drawn = "";

  constructor(id: string) {
    this.element = el("div", { id, class: "grid" }, this.head, this.body);
    this.body.append(this.spacer);
    this.spacer.append(this.rowsBox);
    this.body.addEventListener("scroll", () => this.draw());
  }

  show(result: QueryResult | undefined): void {
    this.result = result;
    this.drawn = "";
    this.head.replaceChildren();
    this.rowsBox.replaceChildren();
    const n = result?.rows.length ?? 0;
    this.spacer.style.height = `${n * ROW_HEIGHT}px`;
    this.body.scrollTop = 0;
    if (!result) return;
    this.template = result.columns.map(() => "minmax(120px, 1fr)").join(" ");
    this.head.style.gridTemplateColumns = this.template;
    for (const c of result.columns) this.head.append(el("div", { class: "grid-cell", title: c.data_type ?? "" }, c.name));
    this.draw();
  }

  private draw(): void {
    const r = this.result;
    if (!r) return;
    const first = Math.max(0, Math.floor(this.body.scrollTop / ROW_HEIGHT) - OVERSCAN);
    const count = Math.ceil((this.body.clientHeight || 400) / ROW_HEIGHT) + 2 * OVERSCAN;
    const last = Math.min(r.rows.length, first + count);
    const key = `${first}:${last}`;
    if (key === this.drawn) return;
    this.drawn = key;
    this.rowsBox.style.transform = `translateY(${first * ROW_HEIGHT}px)`;
    const rows: HTMLElement[] = [];
    for (let i = first; i < last; i++) {
      const row = el("div", { class: "grid-row", "data-row": String(i) });
      row.style.gridTemplateColumns = this.template;
      for (const c of r.rows[i]) row.append(el("div", { class: c === null ? "grid-cell null" : "grid-cell" }, cellText(c)));
      rows.push(row);
    }
    this.rowsBox.replaceChildren(...rows);
  }
}
