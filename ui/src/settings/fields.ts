import { checkShortcut } from "../keys";
import type { AppSettings } from "./settings.svelte";

export type FieldKind = "text" | "integer" | "boolean" | "optional-text" | "colour" | "choice" | "shortcut";

export interface Field {
  key: keyof AppSettings;
  label: string;
  kind: FieldKind;
  choices?: string[];
  // what each choice reads on the screen, the stored text where absent
  labels?: Record<string, string>;
  // an integer's bounds, both taken
  min?: number;
  max?: number;
  // what the page does with it; absent: kept for the user, used by nothing yet
  applied?: string;
}

export const choiceLabel = (f: Field, choice: string): string => f.labels?.[choice] ?? choice;

// Every stored preference, in the record's order, grouped as the screen shows them.
export const GROUPS: { title: string; fields: Field[] }[] = [
  {
    title: "Genel",
    fields: [
      // the page speaks Turkish only
      { key: "language", label: "Arayüz dili", kind: "choice", choices: ["tr"], labels: { tr: "Türkçe" } },
      { key: "startup_behavior", label: "Açılışta", kind: "choice", choices: ["session_manager"], labels: { session_manager: "Oturum yöneticisi" } },
      { key: "allow_multiple_instances", label: "Birden çok pencereye izin ver", kind: "boolean" },
      { key: "window_center_on_start", label: "Pencereyi ortada aç", kind: "boolean" },
    ],
  },
  {
    title: "Tablo",
    fields: [
      { key: "max_query_rows", label: "En çok sorgu satırı", kind: "integer", min: 0, max: 10_000_000, applied: "bir sonraki çalıştırma" },
      { key: "grid_page_size", label: "Sayfa boyu", kind: "integer", min: 1, max: 100_000, applied: "yeni açılan tablolar" },
      { key: "null_text", label: "NULL metni", kind: "text", applied: "hemen" },
      { key: "null_color", label: "NULL rengi", kind: "colour", applied: "hemen" },
      { key: "grid_row_height", label: "Satır yüksekliği", kind: "integer", min: 16, max: 64, applied: "hemen" },
    ],
  },
  {
    title: "Editör",
    fields: [
      { key: "editor_font_family", label: "Yazı tipi", kind: "text", applied: "hemen" },
      { key: "editor_font_size", label: "Yazı boyu", kind: "integer", min: 8, max: 48, applied: "hemen" },
      { key: "editor_tab_size", label: "Sekme genişliği", kind: "integer", min: 1, max: 16, applied: "hemen" },
      { key: "editor_word_wrap", label: "Satır kaydır", kind: "boolean", applied: "yeni açılan sekmeler" },
      { key: "editor_uppercase_keywords", label: "Anahtar kelimeleri büyük harfle tamamla", kind: "boolean", applied: "hemen" },
    ],
  },
  {
    title: "Günlük",
    fields: [
      { key: "log_enabled", label: "Günlük tut", kind: "boolean" },
      {
        key: "log_level",
        label: "Günlük düzeyi",
        kind: "choice",
        choices: ["error", "warn", "info", "debug", "trace"],
        labels: { error: "Hata", warn: "Uyarı", info: "Bilgi", debug: "Ayrıntı (debug)", trace: "İz (trace)" },
      },
      { key: "log_file_path", label: "Günlük dosyası", kind: "optional-text" },
    ],
  },
  {
    title: "Görünüm",
    fields: [
      { key: "theme", label: "Tema", kind: "choice", choices: ["light", "dark"], labels: { light: "Açık", dark: "Koyu" }, applied: "hemen" },
      { key: "accent_color", label: "Vurgu rengi", kind: "colour", applied: "hemen" },
    ],
  },
  {
    title: "Kısayollar",
    fields: [
      { key: "shortcut_run_query", label: "Sorguyu çalıştır", kind: "shortcut", applied: "hemen" },
      { key: "shortcut_new_query", label: "Yeni sorgu sekmesi", kind: "shortcut", applied: "hemen" },
      { key: "shortcut_format_sql", label: "SQL biçimlendir", kind: "shortcut" },
      { key: "auto_refresh_seconds", label: "Otomatik yenileme (sn)", kind: "integer", min: 0, max: 86_400 },
    ],
  },
];

const COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;

// What the field stores for what was typed, or why the page takes it not:
// a value that would break the page never reaches the core.
export function checkField(f: Field, typed: string | boolean): { value: unknown } | { error: string } {
  if (typeof typed === "boolean") return { value: typed };
  const text = typed.trim();
  switch (f.kind) {
    case "integer": {
      const range = `${(f.min ?? 0).toLocaleString("tr-TR")} ile ${(f.max ?? 0).toLocaleString("tr-TR")} arasında`;
      if (!/^\d+$/.test(text)) return { error: `Bir tam sayı olmalı (${range})` };
      const n = Number(text);
      if (n < (f.min ?? 0) || n > (f.max ?? 0)) return { error: `${range} olmalı` };
      return { value: n };
    }
    case "colour":
      return COLOUR.test(text) ? { value: text } : { error: "Renk #rrggbb ya da #rgb biçiminde olmalı (ör. #9ca3af)" };
    case "shortcut": {
      const s = checkShortcut(text);
      return "error" in s ? s : { value: s.text };
    }
    case "choice":
      return (f.choices ?? []).includes(typed) ? { value: typed } : { error: `Seçeneklerden biri olmalı: ${(f.choices ?? []).map((c) => choiceLabel(f, c)).join(", ")}` };
    case "optional-text":
      return { value: typed === "" ? null : typed };
    default:
      return { value: typed };
  }
}
