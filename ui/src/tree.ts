import { el, errorText } from "./dom";
import type { ConnectionHandle, DatabaseEntry, ObjectEntry } from "./records";
import { invoke } from "./transport";

// Databases of the open session; a database's tables load when it opens.
export class ObjectTree {
  readonly element: HTMLElement;
  private readonly list = el("ul", { id: "object-tree", class: "tree" });
  private readonly error = el("output", { id: "tree-error", class: "error" });

  constructor(
    private readonly onDatabase: (database: string) => void,
    private readonly onTable: (database: string, table: string) => void,
  ) {
    this.element = el("section", { id: "objects" }, el("h2", {}, "Nesneler"), this.list, this.error);
  }

  async load(handle: ConnectionHandle | undefined): Promise<void> {
    this.list.replaceChildren();
    this.error.value = "";
    if (!handle) return;
    try {
      const databases = await invoke<DatabaseEntry[]>("list_databases", { handle });
      this.list.append(...databases.map((d) => this.databaseItem(handle, d)));
    } catch (e) {
      this.error.value = errorText(e);
    }
  }

  private databaseItem(handle: ConnectionHandle, d: DatabaseEntry): HTMLElement {
    const toggle = el("button", { type: "button", class: "tree-db" }, d.name);
    const tables = el("ul", { class: "tree-children" });
    const item = el("li", { "data-database": d.name }, toggle, tables);
    let open = false;
    toggle.addEventListener("click", () => {
      this.onDatabase(d.name);
      open = !open;
      item.classList.toggle("open", open);
      if (!open) {
        tables.replaceChildren();
        return;
      }
      void invoke<ObjectEntry[]>("list_tables", { handle, database: d.name }).then(
        (entries) => {
          tables.replaceChildren(
            ...entries.map((t) => {
              const b = el("button", { type: "button", class: "tree-table", "data-kind": t.kind }, t.name);
              b.addEventListener("click", () => this.onTable(d.name, t.name));
              return el("li", { "data-table": t.name }, b);
            }),
          );
        },
        (e) => {
          this.error.value = errorText(e);
        },
      );
    });
    return item;
  }
}
