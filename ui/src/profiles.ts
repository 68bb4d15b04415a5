import { el, errorText } from "./dom";
import type { Engine, SessionConfig } from "./records";
import { invoke } from "./transport";

const ENGINES: [Engine, string][] = [
  ["mysql", "MySQL / MariaDB"],
  ["postgres", "PostgreSQL"],
  ["mssql", "SQL Server"],
  ["sqlite", "SQLite"],
  ["interbase", "InterBase / Firebird"],
];

// Saved profiles: the list, one form for new and edited ones, and Bağlan.
export class ProfilePanel {
  readonly element: HTMLElement;
  private profiles: SessionConfig[] = [];
  private editing: SessionConfig | undefined;
  private readonly list = el("ul", { id: "profile-list", class: "list" });
  private readonly error = el("output", { id: "profile-error", class: "error" });
  private readonly form = el("form", { id: "profile-form", class: "form" });
  private readonly fields = {
    name: el("input", { id: "profile-name", type: "text", required: "" }),
    db_type: el("select", { id: "profile-engine" }),
    host: el("input", { id: "profile-host", type: "text" }),
    port: el("input", { id: "profile-port", type: "number", min: "1", max: "65535" }),
    user: el("input", { id: "profile-user", type: "text", autocomplete: "off" }),
    password: el("input", { id: "profile-password", type: "password", autocomplete: "new-password" }),
    database: el("input", { id: "profile-database", type: "text" }),
    timeout: el("input", { id: "profile-timeout", type: "number", min: "1", value: "30" }),
    group: el("input", { id: "profile-group", type: "text" }),
    comment: el("input", { id: "profile-comment", type: "text" }),
  };
  private readonly useSsl = el("input", { id: "profile-ssl", type: "checkbox" });
  private readonly title = el("h3", {}, "Yeni profil");

  constructor(private readonly onConnect: (profile: SessionConfig) => void) {
    for (const [value, label] of ENGINES) this.fields.db_type.append(el("option", { value }, label));
    const label = (text: string, input: HTMLElement) => el("label", {}, el("span", {}, text), input);
    const save = el("button", { id: "profile-save", type: "submit" }, "Kaydet");
    const reset = el("button", { id: "profile-new", type: "button" }, "Yeni");
    this.form.append(
      this.title,
      label("Ad", this.fields.name),
      label("Motor", this.fields.db_type),
      label("Sunucu", this.fields.host),
      label("Port", this.fields.port),
      label("Kullanıcı", this.fields.user),
      label("Parola", this.fields.password),
      label("Veritabanı / dosya", this.fields.database),
      label("Zaman aşımı (sn)", this.fields.timeout),
      label("SSL kullan", this.useSsl),
      label("Grup", this.fields.group),
      label("Açıklama", this.fields.comment),
      el("div", { class: "row" }, save, reset),
    );
    this.form.addEventListener("submit", (e) => {
      e.preventDefault();
      void this.save();
    });
    reset.addEventListener("click", () => this.edit(undefined));
    this.element = el("section", { id: "profiles" }, el("h2", {}, "Profiller"), this.list, this.error, this.form);
    void this.reload();
  }

  private async reload(): Promise<void> {
    try {
      this.render(await invoke<SessionConfig[]>("list_sessions"));
    } catch (e) {
      this.error.value = errorText(e);
    }
  }

  private render(profiles: SessionConfig[]): void {
    this.profiles = profiles;
    this.list.replaceChildren(
      ...profiles.map((p) => {
        const connect = el("button", { type: "button", class: "connect" }, "Bağlan");
        const edit = el("button", { type: "button", class: "edit" }, "Düzenle");
        const remove = el("button", { type: "button", class: "delete" }, "Sil");
        connect.addEventListener("click", () => this.onConnect(p));
        edit.addEventListener("click", () => this.edit(p));
        remove.addEventListener("click", () => void this.remove(p));
        return el(
          "li",
          { "data-id": p.id },
          el("span", { class: "profile-label" }, p.name),
          el("span", { class: "muted" }, ` ${p.db_type}`),
          el("span", { class: "actions" }, connect, edit, remove),
        );
      }),
    );
  }

  // The password field starts empty: a stored secret is never put back on screen.
  private edit(p: SessionConfig | undefined): void {
    this.editing = p;
    this.error.value = "";
    this.title.textContent = p ? `Düzenle: ${p.name}` : "Yeni profil";
    const f = this.fields;
    f.name.value = p?.name ?? "";
    f.db_type.value = p?.db_type ?? "mysql";
    f.host.value = p?.host ?? "";
    f.port.value = p?.port != null ? String(p.port) : "";
    f.user.value = p?.user ?? "";
    f.password.value = "";
    f.password.placeholder = p?.password ? "değiştirmek için yazın" : "";
    f.database.value = p?.database ?? "";
    f.timeout.value = String(p?.timeout ?? 30);
    f.group.value = p?.group ?? "";
    f.comment.value = p?.comment ?? "";
    this.useSsl.checked = p?.use_ssl ?? false;
  }

  private async save(): Promise<void> {
    this.error.value = "";
    const f = this.fields;
    const optional = (v: string) => (v.trim() === "" ? null : v);
    const base = this.editing ?? { id: "" };
    const session: SessionConfig = {
      ...base,
      id: this.editing?.id ?? "",
      name: f.name.value,
      db_type: f.db_type.value as Engine,
      host: f.host.value,
      port: f.port.value === "" ? null : Number(f.port.value),
      user: f.user.value,
      // Left empty while editing: the stored password stays.
      password: f.password.value !== "" ? f.password.value : (this.editing?.password ?? null),
      database: optional(f.database.value),
      timeout: f.timeout.value === "" ? 30 : Number(f.timeout.value),
      use_ssl: this.useSsl.checked,
      group: optional(f.group.value),
      comment: optional(f.comment.value),
    };
    try {
      this.render(await invoke<SessionConfig[]>("save_session", { session }));
      this.edit(undefined);
    } catch (e) {
      this.error.value = errorText(e);
    }
  }

  private async remove(p: SessionConfig): Promise<void> {
    const ok = await (window.confirm(`"${p.name}" profili silinsin mi?`) as unknown as Promise<boolean> | boolean);
    if (!ok) return;
    try {
      this.render(await invoke<SessionConfig[]>("delete_session", { id: p.id }));
      if (this.editing?.id === p.id) this.edit(undefined);
    } catch (e) {
      this.error.value = errorText(e);
    }
  }

  profile(id: string): SessionConfig | undefined {
    return this.profiles.find((p) => p.id === id);
  }
}
