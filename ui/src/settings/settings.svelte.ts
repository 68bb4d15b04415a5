// The user's preferences (get_settings / set_settings). The page reads them
// once at start and applies what it can at once: the theme and accent, the
// editor's font, tab size, wrap and keyword case, the table page size, the
// grid's NULL text and row height, and the shortcuts. Each change is written whole; a refused value leaves the
// stored record as it was and its error beside the field.
import { errorText } from "../dom";
import { invoke } from "../transport";
import { checkField, GROUPS } from "./fields";

export interface AppSettings {
  language: string;
  startup_behavior: string;
  allow_multiple_instances: boolean;
  window_center_on_start: boolean;
  max_query_rows: number;
  grid_page_size: number;
  null_text: string;
  null_color: string;
  grid_row_height: number;
  editor_font_family: string;
  editor_font_size: number;
  editor_tab_size: number;
  editor_word_wrap: boolean;
  editor_uppercase_keywords: boolean;
  log_enabled: boolean;
  log_level: string;
  log_file_path: string | null;
  theme: string;
  accent_color: string;
  shortcut_run_query: string;
  shortcut_new_query: string;
  shortcut_format_sql: string;
  auto_refresh_seconds: number;
}

// Until the core answers (and if it never does), the stored defaults.
const DEFAULTS: AppSettings = {
  language: "tr",
  startup_behavior: "session_manager",
  allow_multiple_instances: true,
  window_center_on_start: true,
  max_query_rows: 1000,
  grid_page_size: 100,
  null_text: "(NULL)",
  null_color: "#9ca3af",
  grid_row_height: 24,
  editor_font_family: "JetBrains Mono, Menlo, monospace",
  editor_font_size: 14,
  editor_tab_size: 2,
  editor_word_wrap: true,
  editor_uppercase_keywords: true,
  log_enabled: true,
  log_level: "info",
  log_file_path: null,
  theme: "light",
  accent_color: "#3b82f6",
  shortcut_run_query: "Ctrl+Enter",
  shortcut_new_query: "Ctrl+T",
  shortcut_format_sql: "Ctrl+Shift+F",
  auto_refresh_seconds: 5,
};

class Settings {
  value = $state<AppSettings>({ ...DEFAULTS });
  loaded = $state(false);
  // the refused value's error, by field
  errors = $state<Partial<Record<keyof AppSettings, string>>>({});
  open = $state(false);

  async load(): Promise<void> {
    try {
      this.value = usable(await invoke<AppSettings>("get_settings"));
    } catch {
      // The defaults stay.
    }
    this.loaded = true;
  }

  // A value the page takes not: its reason beside the field, nothing written.
  refuse(key: keyof AppSettings, reason: string): false {
    this.errors[key] = reason;
    return false;
  }

  // One field changed: the whole record goes to the core, whose reply is
  // what is kept.
  async set<K extends keyof AppSettings>(key: K, next: unknown): Promise<boolean> {
    try {
      this.value = await invoke<AppSettings>("set_settings", { settings: { ...this.value, [key]: next } });
      delete this.errors[key];
      return true;
    } catch (e) {
      this.errors[key] = errorText(e);
      return false;
    }
  }
}

// A stored value the screen would refuse (one written before it checked)
// is never applied: the page uses the default in its place.
function usable(stored: AppSettings): AppSettings {
  const out: Record<string, unknown> = { ...stored };
  for (const f of GROUPS.flatMap((g) => g.fields)) {
    const v = stored[f.key];
    if (typeof v !== "boolean" && v !== null && "error" in checkField(f, String(v))) out[f.key] = DEFAULTS[f.key];
  }
  return out as unknown as AppSettings;
}

export const settings = new Settings();

// The theme, accent and editor font as the document's variables.
export function applyToDocument(s: AppSettings): void {
  const root = document.documentElement;
  root.dataset.theme = s.theme === "dark" ? "dark" : "light";
  root.style.setProperty("--accent", s.accent_color);
  root.style.setProperty("--editor-font", s.editor_font_family);
  root.style.setProperty("--editor-size", `${s.editor_font_size}px`);
  root.style.setProperty("--null-color", s.null_color);
}
