// Open sessions and their tabs. Each session has its own handle, tree and
// tabs; a lost connection is marked here and offered a reconnect.
import { errorText } from "./dom";
import type { ConnectionHandle, DatabaseEntry, Engine, ObjectEntry, SessionConfig, TableDef } from "./records";
import { invoke } from "./transport";

export type TabKind = "query" | "table" | "routine" | "procedure";

export interface Tab {
  id: number;
  kind: TabKind;
  title: string;
  database: string | null;
  // query: initial text; routine: its definition, read-only
  text?: string;
  readOnly?: boolean;
  table?: string;
  routine?: { name: string; kind: string; parameters: string | null };
}

let nextId = 1;

export class Session {
  readonly id = nextId++;
  handle = $state<ConnectionHandle>() as ConnectionHandle;
  lost = $state(false);
  busy = $state(false);
  private forgotten = false;
  message = $state("");
  tabs = $state<Tab[]>([]);
  activeTab = $state(0);
  database = $state<string | null>(null);
  // bumped to make the tree load again
  treeVersion = $state(0);
  databases = $state<string[]>([]);
  // table names of each database, for completion
  tables = $state<Record<string, string[]>>({});
  private readonly columns = new Map<string, Promise<string[]>>();

  constructor(
    readonly profile: SessionConfig,
    handle: ConnectionHandle,
    readonly label: string,
  ) {
    this.handle = handle;
    this.database = profile.database && profile.db_type !== "sqlite" ? profile.database : null;
    this.addQueryTab();
  }

  get engine(): Engine {
    return this.profile.db_type;
  }

  async loadDatabases(): Promise<void> {
    const list = await invoke<DatabaseEntry[]>("list_databases", { handle: this.handle });
    this.databases = list.map((d) => d.name);
    if (this.database === null && this.databases.length === 1) this.database = this.databases[0];
  }

  async loadTables(database: string): Promise<ObjectEntry[]> {
    const list = await invoke<ObjectEntry[]>("list_tables", { handle: this.handle, database });
    this.tables[database] = list.map((t) => t.name);
    return list;
  }

  // A table's column names from its definition, asked once.
  columnsOf(database: string, table: string): Promise<string[]> {
    const key = `${database}\u0000${table.toLowerCase()}`;
    let p = this.columns.get(key);
    if (!p) {
      const real = (this.tables[database] ?? []).find((t) => t.toLowerCase() === table.toLowerCase()) ?? table;
      p = invoke<TableDef>("get_table_def", { handle: this.handle, database, table: real }).then((d) =>
        d.columns.map((c) => c.name),
      );
      p.catch(() => this.columns.delete(key));
      this.columns.set(key, p);
    }
    return p;
  }

  forgetCatalogue(): void {
    this.columns.clear();
    this.tables = {};
  }

  route(): string {
    const h = this.handle;
    if (h.tunnel) return `SSH: ${h.tunnel.jump_host}:${h.tunnel.jump_port}`;
    if (h.proxy) return `proxy (${h.proxy.kind}): ${h.proxy.proxy_host}:${h.proxy.proxy_port}`;
    return "doğrudan";
  }

  openTab(tab: Omit<Tab, "id">): void {
    const same = this.tabs.findIndex(
      (t) => t.kind === tab.kind && t.kind !== "query" && t.title === tab.title && t.database === tab.database,
    );
    if (same >= 0) {
      this.activeTab = this.tabs[same].id;
      return;
    }
    const t = { ...tab, id: nextId++ };
    this.tabs.push(t);
    this.activeTab = t.id;
  }

  addQueryTab(text = ""): void {
    const n = this.tabs.filter((t) => t.kind === "query").length + 1;
    this.openTab({ kind: "query", title: `Sorgu ${n}`, database: this.database, text });
  }

  closeTab(id: number): void {
    const i = this.tabs.findIndex((t) => t.id === id);
    if (i < 0) return;
    this.tabs.splice(i, 1);
    if (this.activeTab === id) this.activeTab = this.tabs[Math.max(0, i - 1)]?.id ?? 0;
  }

  // A command's failure may mean the server went away: ask it.
  async checkAlive(): Promise<void> {
    if (this.lost) return;
    try {
      const alive = await invoke<boolean>("is_alive", { handle: this.handle });
      if (!alive) this.lost = true;
    } catch {
      this.lost = true;
    }
  }

  async ping(): Promise<void> {
    this.message = "";
    const started = performance.now();
    try {
      this.handle = await invoke<ConnectionHandle>("ping", { handle: this.handle, autoReconnect: false });
      this.lost = false;
      this.message = `Sunucu yanıt verdi (${Math.round(performance.now() - started)} ms)`;
    } catch (e) {
      this.lost = true;
      this.message = errorText(e);
    }
  }

  // A failed reconnect leaves the core without the session (it is closed
  // before it is opened again): later tries connect the profile anew.
  async reconnect(): Promise<void> {
    this.message = "";
    this.busy = true;
    try {
      this.handle = this.forgotten
        ? await invoke<ConnectionHandle>("connect", { session: { ...this.profile, id: "" } })
        : await invoke<ConnectionHandle>("reconnect", { sessionId: this.handle.session_id });
      this.forgotten = false;
      this.lost = false;
      this.message = "Yeniden bağlandı";
      this.treeVersion++;
    } catch (e) {
      this.forgotten = true;
      this.lost = true;
      this.message = errorText(e);
    } finally {
      this.busy = false;
    }
  }
}

class Sessions {
  list = $state<Session[]>([]);
  active = $state(0);
  error = $state("");
  connecting = $state("");

  get current(): Session | undefined {
    return this.list.find((s) => s.id === this.active);
  }

  // Each connect opens a session of its own, so one profile can be open twice.
  // existingFile: a SQLite file is opened only if it is there (connect alone
  // creates a missing one).
  async connect(profile: SessionConfig, { existingFile = false } = {}): Promise<Session | undefined> {
    this.error = "";
    this.connecting = profile.name;
    try {
      const handle = await invoke<ConnectionHandle>("connect", { session: { ...profile, id: "" }, existingFile });
      const open = this.list.filter((s) => s.profile.id === profile.id && profile.id !== "").length;
      const s = new Session(profile, handle, open > 0 ? `${profile.name} (${open + 1})` : profile.name);
      this.list.push(s);
      this.active = s.id;
      return s;
    } catch (e) {
      this.error = errorText(e);
      return undefined;
    } finally {
      this.connecting = "";
    }
  }

  async disconnect(s: Session): Promise<void> {
    const i = this.list.findIndex((x) => x.id === s.id);
    if (i >= 0) this.list.splice(i, 1);
    if (this.active === s.id) this.active = this.list[Math.max(0, i - 1)]?.id ?? 0;
    try {
      await invoke("disconnect", { handle: s.handle });
    } catch (e) {
      this.error = errorText(e);
    }
  }
}

export const sessions = new Sessions();

// Identifiers in the page's own SQL texts (the sort of a header click).
export function quoteIdent(engine: Engine, name: string): string {
  if (engine === "mysql") return "`" + name.replaceAll("`", "``") + "`";
  if (engine === "mssql") return "[" + name.replaceAll("]", "]]") + "]";
  return '"' + name.replaceAll('"', '""') + '"';
}
