import type { AppSettings } from "./settings.svelte";

export type FieldKind = "text" | "integer" | "boolean" | "optional-text" | "colour" | "choice";

export interface Field {
  key: keyof AppSettings;
  label: string;
  kind: FieldKind;
  choices?: string[];
  // what the page does with it; absent: kept for the user, used by nothing yet
  applied?: string;
}

// Every stored preference, in the record's order, grouped as the screen shows them.
export const GROUPS: { title: string; fields: Field[] }[] = [
  {
    title: "Genel",
    fields: [
      { key: "language", label: "Arayüz dili", kind: "text" },
      { key: "startup_behavior", label: "Açılışta", kind: "text" },
      { key: "allow_multiple_instances", label: "Birden çok pencereye izin ver", kind: "boolean" },
      { key: "window_center_on_start", label: "Pencereyi ortada aç", kind: "boolean" },
    ],
  },
  {
    title: "Tablo",
    fields: [
      { key: "max_query_rows", label: "En çok sorgu satırı", kind: "integer" },
      { key: "grid_page_size", label: "Sayfa boyu", kind: "integer", applied: "yeni açılan tablolar" },
      { key: "null_text", label: "NULL metni", kind: "text" },
      { key: "null_color", label: "NULL rengi", kind: "colour", applied: "hemen" },
      { key: "grid_row_height", label: "Satır yüksekliği", kind: "integer" },
    ],
  },
  {
    title: "Editör",
    fields: [
      { key: "editor_font_family", label: "Yazı tipi", kind: "text", applied: "hemen" },
      { key: "editor_font_size", label: "Yazı boyu", kind: "integer", applied: "hemen" },
      { key: "editor_tab_size", label: "Sekme genişliği", kind: "integer", applied: "hemen" },
      { key: "editor_word_wrap", label: "Satır kaydır", kind: "boolean", applied: "yeni açılan sekmeler" },
      { key: "editor_uppercase_keywords", label: "Anahtar kelimeleri büyük harfle tamamla", kind: "boolean", applied: "hemen" },
    ],
  },
  {
    title: "Günlük",
    fields: [
      { key: "log_enabled", label: "Günlük tut", kind: "boolean" },
      { key: "log_level", label: "Günlük düzeyi", kind: "text" },
      { key: "log_file_path", label: "Günlük dosyası", kind: "optional-text" },
    ],
  },
  {
    title: "Görünüm",
    fields: [
      { key: "theme", label: "Tema", kind: "choice", choices: ["light", "dark"], applied: "hemen" },
      { key: "accent_color", label: "Vurgu rengi", kind: "colour", applied: "hemen" },
    ],
  },
  {
    title: "Kısayollar",
    fields: [
      { key: "shortcut_run_query", label: "Sorguyu çalıştır", kind: "text", applied: "hemen" },
      { key: "shortcut_new_query", label: "Yeni sorgu sekmesi", kind: "text", applied: "hemen" },
      { key: "shortcut_format_sql", label: "SQL biçimlendir", kind: "text" },
      { key: "auto_refresh_seconds", label: "Otomatik yenileme (sn)", kind: "integer" },
    ],
  },
];

// A typed integer goes as a number only when it is one; anything else goes
// as typed, so the core's refusal names what is wrong with it.
export function fieldValue(kind: FieldKind, typed: string | boolean): unknown {
  if (typeof typed === "boolean") return typed;
  if (kind === "integer") return /^-?\d+(\.\d+)?([eE][+-]?\d+)?$/.test(typed.trim()) ? Number(typed.trim()) : typed;
  if (kind === "optional-text") return typed === "" ? null : typed;
  return typed;
}
