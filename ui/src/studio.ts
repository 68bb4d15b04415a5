import { el, errorText } from "./dom";
import { ResultGrid } from "./grid";
import { ProfilePanel } from "./profiles";
import type { ConnectionHandle, ExecResult, QueryResult, SessionConfig } from "./records";
import { ObjectTree } from "./tree";
import { invoke } from "./transport";

const PAGE_ROWS = 1000;

// One open session at a time: profiles and objects on the left, the editor
// and the result grid on the right.
export function buildStudio(): HTMLElement {
  let handle: ConnectionHandle | undefined;
  let database: string | undefined;

  const connection = el("span", { id: "connection-state", class: "muted" }, "Bağlı değil");
  const disconnect = el("button", { id: "disconnect", type: "button", disabled: "" }, "Bağlantıyı kes");
  const sql = el("textarea", { id: "sql-editor", spellcheck: "false", rows: "8", placeholder: "SQL yazın" });
  const runButton = el("button", { id: "run-query", type: "button", title: "Ctrl+Enter" }, "Çalıştır");
  const execButton = el("button", { id: "run-execute", type: "button" }, "Yürüt (satır döndürmez)");
  const status = el("output", { id: "query-status", class: "muted" });
  const error = el("output", { id: "query-error", class: "error" });
  const grid = new ResultGrid("result-grid");

  const tree = new ObjectTree(
    (db) => {
      database = db;
    },
    (db, table) => void openTable(db, table),
  );

  const setHandle = (h: ConnectionHandle | undefined, label = "") => {
    handle = h;
    database = undefined;
    connection.textContent = h ? `Bağlı: ${label} — ${h.server_version}` : "Bağlı değil";
    connection.dataset.connected = String(h !== undefined);
    disconnect.toggleAttribute("disabled", !h);
    grid.show(undefined);
    void tree.load(h);
  };

  const profiles = new ProfilePanel((p: SessionConfig) => void connect(p));

  async function connect(p: SessionConfig): Promise<void> {
    error.value = "";
    connection.textContent = `Bağlanıyor: ${p.name}…`;
    try {
      if (handle) await invoke("disconnect", { handle }).catch(() => undefined);
      setHandle(await invoke<ConnectionHandle>("connect", { session: p }), p.name);
    } catch (e) {
      setHandle(undefined);
      error.value = errorText(e);
    }
  }

  const showResult = (r: QueryResult) => {
    grid.show(r);
    status.value =
      r.columns.length > 0
        ? `${r.rows.length} satır, ${r.execution_time_ms} ms`
        : `Tamamlandı, ${r.execution_time_ms} ms`;
  };

  async function run(command: "run_query" | "execute"): Promise<void> {
    error.value = "";
    status.value = "";
    if (!handle) {
      error.value = "Önce bir profile bağlanın";
      return;
    }
    const selected = sql.value.slice(sql.selectionStart, sql.selectionEnd);
    const text = selected.trim() !== "" ? selected : sql.value;
    const args = { handle, sql: text, database: database ?? null };
    status.value = "Çalışıyor…";
    try {
      if (command === "run_query") {
        showResult(await invoke<QueryResult>("run_query", args));
      } else {
        const r = await invoke<ExecResult>("execute", args);
        grid.show(undefined);
        status.value = `${r.affected_rows} satır etkilendi`;
      }
    } catch (e) {
      status.value = "";
      error.value = errorText(e);
    }
  }

  async function openTable(db: string, table: string): Promise<void> {
    if (!handle) return;
    database = db;
    error.value = "";
    status.value = "Yükleniyor…";
    try {
      const r = await invoke<QueryResult>("get_table_data", {
        handle,
        database: db,
        table,
        limit: PAGE_ROWS,
        offset: 0,
        whereClause: null,
        orderBy: null,
      });
      showResult(r);
      status.value = `${table}: ${status.value}`;
    } catch (e) {
      status.value = "";
      error.value = errorText(e);
    }
  }

  runButton.addEventListener("click", () => void run("run_query"));
  execButton.addEventListener("click", () => void run("execute"));
  sql.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void run("run_query");
    }
  });
  disconnect.addEventListener("click", () => {
    const h = handle;
    setHandle(undefined);
    if (h) void invoke("disconnect", { handle: h }).catch((e) => (error.value = errorText(e)));
  });

  return el(
    "div",
    { id: "studio", class: "studio" },
    el("aside", {}, profiles.element, tree.element),
    el(
      "section",
      { id: "workspace" },
      el("div", { class: "row" }, connection, disconnect),
      sql,
      el("div", { class: "row" }, runButton, execButton, status),
      error,
      grid.element,
    ),
  );
}
