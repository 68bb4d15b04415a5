// Open sessions and their tabs. Each session has its own handle, tree and
// tabs; a lost connection is marked here and offered a reconnect.
import { ask, errorText } from "./dom";
import type { ConnectionHandle, DatabaseEntry, Engine, ObjectEntry, SessionConfig, TableDef } from "./records";
import { closeTab as closeTabConnection } from "./tabs/tabConnection";
import { invoke } from "./transport";

export type TabKind = "query" | "table" | "routine" | "procedure" | "tool";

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
  // table: its data or its definition in front
  view?: "data" | "definition";
  // a table's edits not yet applied
  pending?: number;
  // a new query tab's editor (a table's grid, opened from the tree) takes the focus once
  focus?: boolean;
  // tool: which of the session's tools (tools/registry.ts)
  tool?: string;
  // query: the core's name of the tab's own connection, kept across reloads
  key?: string;
  // query: a transaction is open on that connection
  inTransaction?: boolean;
}

let nextId = 1;

// The core's text for a session id it does not hold.
const SESSION_UNKNOWN = "Oturum bulunamadı: ";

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
  // the object tree's nodes while another session is in front
  tree: unknown = null;
  // the tree's node last used, where the keys come back to it
  treeNode = $state<string | null>(null);
  databases = $state<string[]>([]);
  // table names of each database, for completion
  tables = $state<Record<string, string[]>>({});
  private readonly columns = new Map<string, Promise<string[]>>();
  // each query tab's text as its editor holds it now (tab.text follows later)
  readonly liveText = new Map<number, () => string>();

  // tabs: those of a session taken back after a reload, else one query tab
  constructor(
    readonly profile: SessionConfig,
    handle: ConnectionHandle,
    readonly label: string,
    tabs?: { list: Omit<Tab, "id">[]; active: number; database: string | null },
  ) {
    this.handle = handle;
    this.database = profile.database && profile.db_type !== "sqlite" ? profile.database : null;
    if (tabs && tabs.list.length > 0) {
      this.database = tabs.database;
      for (const t of tabs.list) this.tabs.push({ ...t, id: nextId++ });
      this.activeTab = this.tabs[Math.min(Math.max(0, tabs.active), this.tabs.length - 1)].id;
    } else {
      this.addQueryTab();
    }
  }

  // What would be lost with the session: edits not applied, query texts.
  unsavedWork(): { pending: number; texts: number } {
    let pending = 0;
    let texts = 0;
    for (const t of this.tabs) {
      pending += t.pending ?? 0;
      const text = this.liveText.get(t.id)?.() ?? t.text ?? "";
      if (t.kind === "query" && !t.readOnly && text.trim() !== "") texts++;
    }
    return { pending, texts };
  }

  get engine(): Engine {
    return this.profile.db_type;
  }

  async loadDatabases(): Promise<void> {
    const list = await invoke<DatabaseEntry[]>("list_databases", { handle: this.handle });
    const names = list.map((d) => d.name);
    // the same list kept: the lists that follow it are not drawn again for nothing
    if (names.length !== this.databases.length || names.some((n, i) => n !== this.databases[i])) this.databases = names;
    if (this.database === null && this.databases.length === 1) this.database = this.databases[0];
  }

  async loadTables(database: string): Promise<ObjectEntry[]> {
    const list = await invoke<ObjectEntry[]>("list_tables", { handle: this.handle, database });
    this.tables[database] = list.map((t) => t.name);
    return list;
  }

  // A database's table names, loaded once until the catalogue is forgotten.
  async tablesOf(database: string): Promise<string[]> {
    return this.tables[database] ?? (await this.loadTables(database)).map((t) => t.name);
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
      if (tab.view) this.tabs[same].view = tab.view;
      if (tab.focus) this.tabs[same].focus = true;
      this.activeTab = this.tabs[same].id;
      return;
    }
    const t = { ...tab, id: nextId++ };
    this.tabs.push(t);
    this.activeTab = t.id;
  }

  openTool(tool: string, title: string): void {
    this.openTab({ kind: "tool", title, tool, database: this.database });
  }

  addQueryTab(text = "", database = this.database): void {
    const n = this.tabs.filter((t) => t.kind === "query").length + 1;
    this.openTab({ kind: "query", title: `Sorgu ${n}`, database, text, focus: true });
  }

  // A tab with edits not applied goes only when the user says so. Answers
  // whether it went.
  async closeTab(id: number): Promise<boolean> {
    const tab = this.tabs.find((t) => t.id === id);
    if (!tab) return false;
    if ((tab.pending ?? 0) > 0 && !(await ask(`"${tab.title}" sekmesinde uygulanmamış ${tab.pending} değişiklik var. Sekme kapatılıp değişiklikler atılsın mı?`)))
      return false;
    if (tab.inTransaction && !(await ask(`"${tab.title}" sekmesinde açık bir transaction var. Sekme kapatılırsa geri alınır. Kapatılsın mı?`)))
      return false;
    const i = this.tabs.findIndex((t) => t.id === id);
    if (i < 0) return false;
    this.tabs.splice(i, 1);
    if (this.activeTab === id) this.activeTab = this.tabs[Math.max(0, i - 1)]?.id ?? 0;
    // its own connection goes with it (the server rolls back what is open)
    if (tab.kind === "query" && tab.key) void closeTabConnection(this, tab.key).catch(() => undefined);
    return true;
  }

  // Its connection is gone (found after a reload). Whatever the core still
  // holds of it is let go, and a reconnect connects the profile anew.
  markLost(): void {
    this.lost = true;
    this.forgotten = true;
    this.message = "Bağlantı kayıp";
    void invoke("disconnect", { handle: this.handle }).catch(() => undefined);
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
    // The page keeps no secrets across a reload: a saved profile's come from the store.
    const connectAnew = async () => {
      const saved = this.profile.id ? (await invoke<SessionConfig[]>("list_sessions")).find((p) => p.id === this.profile.id) : undefined;
      return invoke<ConnectionHandle>("connect", { session: { ...(saved ?? this.profile), id: "" } });
    };
    try {
      if (this.forgotten) this.handle = await connectAnew();
      else {
        try {
          this.handle = await invoke<ConnectionHandle>("reconnect", { sessionId: this.handle.session_id });
        } catch (e) {
          // A studio started again since (the page stayed open) knows no
          // such session: the profile is connected anew at once.
          if (!errorText(e).includes(SESSION_UNKNOWN)) throw e;
          this.handle = await connectAnew();
        }
      }
      this.forgotten = false;
      this.lost = false;
      // the tabs' own connections went with the old session
      for (const t of this.tabs) t.inTransaction = false;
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

  // Asks first when the session holds edits not applied or query texts.
  async disconnect(s: Session): Promise<void> {
    const { pending, texts } = s.unsavedWork();
    const lost = [pending > 0 ? `${pending} uygulanmamış değişiklik` : "", texts > 0 ? `${texts} kaydedilmemiş sorgu metni` : ""]
      .filter(Boolean)
      .join(" ve ");
    if (lost && !(await ask(`"${s.label}" oturumunda ${lost} var. Bağlantı kesilip bunlar atılsın mı?`))) return;
    const i = this.list.findIndex((x) => x.id === s.id);
    if (i >= 0) this.list.splice(i, 1);
    if (this.active === s.id) this.active = this.list[Math.max(0, i - 1)]?.id ?? 0;
    try {
      await invoke("disconnect", { handle: s.handle });
    } catch (e) {
      this.error = errorText(e);
    }
  }

  // The open sessions, their tabs and texts, as a reload takes them back
  // (secrets left out: a lost session asks the profile store for them).
  snapshot(): string {
    const strip = (p: SessionConfig): SessionConfig => ({
      ...p,
      password: null,
      ssl: p.ssl ? { ...p.ssl, client_key_passphrase: null } : p.ssl,
      ssh: p.ssh ? { ...p.ssh, password: null, key_passphrase: null } : p.ssh,
      proxy: p.proxy ? { ...p.proxy, password: null } : p.proxy,
    });
    return JSON.stringify({
      active: this.list.findIndex((s) => s.id === this.active),
      sessions: this.list.map((s) => ({
        profile: strip(s.profile),
        handle: s.handle,
        label: s.label,
        database: s.database,
        active: s.tabs.findIndex((t) => t.id === s.activeTab),
        // a tab's transaction is asked of the core again after the reload
        tabs: s.tabs.map(({ id: _id, pending: _pending, focus: _focus, inTransaction: _open, ...t }) => t),
      })),
    });
  }

  store(): void {
    try {
      sessionStorage.setItem(STORED, this.snapshot());
    } catch {
      // A full or refused storage keeps nothing; the page works on.
    }
  }

  // After a reload: the sessions the page had, each asked whether its
  // connection still lives; a dead one is shown as lost.
  async restore(): Promise<void> {
    let saved: StoredWorkspace | null = null;
    try {
      saved = JSON.parse(sessionStorage.getItem(STORED) ?? "null") as StoredWorkspace | null;
    } catch {
      saved = null;
    }
    if (!saved || !Array.isArray(saved.sessions)) return;
    const list = saved.sessions.map(
      (x) => new Session(x.profile, x.handle, x.label, { list: x.tabs, active: x.active, database: x.database }),
    );
    this.list.push(...list);
    this.active = list[Math.max(0, saved.active)]?.id ?? list[0]?.id ?? 0;
    await Promise.all(
      this.list.map(async (s) => {
        try {
          if (!(await invoke<boolean>("is_alive", { handle: s.handle }))) s.markLost();
        } catch {
          s.markLost();
        }
      }),
    );
  }
}

const STORED = "dravolin.workspace";

interface StoredWorkspace {
  active: number;
  sessions: {
    profile: SessionConfig;
    handle: ConnectionHandle;
    label: string;
    database: string | null;
    active: number;
    tabs: Omit<Tab, "id">[];
  }[];
}

export const sessions = new Sessions();

// Identifiers in the page's own SQL texts (the sort of a header click).
export function quoteIdent(engine: Engine, name: string): string {
  if (engine === "mysql") return "`" + name.replaceAll("`", "``") + "`";
  if (engine === "mssql") return "[" + name.replaceAll("]", "]]") + "]";
  return '"' + name.replaceAll('"', '""') + '"';
}
