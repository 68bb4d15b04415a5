// The trigger recipes' records as the page reads them, and each recipe's
// form fields (the request's keys it reads).

export interface RecipeEntry {
  key: string;
  title: string;
  requires_columns: boolean;
  destructive: boolean;
  note: string;
}

export interface RecipePreview {
  recipe: string;
  trigger_names: string[];
  statements: { kind: string; object: string; sql: string }[];
  script: string;
  undo_script: string;
  warnings: string[];
}

export interface RecipeDrift {
  drifted: boolean;
  schemaDrifted: boolean | null;
  message: string;
}

// The catalogue's keys and the request's kinds differ for two recipes.
export function recipeKind(key: string): string {
  return key === "archive" ? "archive_deleted" : key === "immutable" ? "immutable_record" : key;
}

export interface RecipeField {
  key: string;
  label: string;
  list?: boolean;
}

export const RECIPE_FIELDS: Record<string, RecipeField[]> = {
  timestamps: [
    { key: "created_at", label: "Oluşturma zamanı sütunu" },
    { key: "updated_at", label: "Değiştirme zamanı sütunu" },
    { key: "created_by", label: "Oluşturan sütunu" },
    { key: "updated_by", label: "Değiştiren sütunu" },
  ],
  archive_deleted: [{ key: "archive_table", label: "Arşiv tablosu" }],
  immutable_record: [
    { key: "lock_column", label: "Kilit sütunu" },
    { key: "lock_values", label: "Kilitli değerler", list: true },
  ],
  cross_validation: [{ key: "validation_condition", label: "Doğrulama koşulu" }],
  derived_total: [
    { key: "child_table", label: "Alt tablo" },
    { key: "child_amount_column", label: "Alt tutar sütunu" },
    { key: "child_fk_column", label: "Alt anahtar sütunu" },
    { key: "parent_total_column", label: "Üst toplam sütunu" },
    { key: "parent_pk_column", label: "Üst anahtar sütunu" },
  ],
  numbering: [
    { key: "number_column", label: "Numara sütunu" },
    { key: "number_prefix", label: "Önek" },
    { key: "counter_table", label: "Sayaç tablosu" },
  ],
  outbox: [{ key: "outbox_table", label: "Outbox tablosu" }],
  normalize: [{ key: "normalize_columns", label: "Sütunlar", list: true }],
};
