// The core's SQL text generators as the tree's "SQL üret" offers them: each
// one's command, the arguments it takes from the table it was asked on, and
// the fields the user fills (filled in from the definition where they can be).
import { dataTypeText, type ColumnDef, type TableDef } from "../records";

export interface GenContext {
  database: string;
  table: string;
  def: TableDef;
  // the database's tables, for outlines and references
  tables: string[];
}

// text: one line; lines: a list, one item a line; columns: some of the
// table's columns; column/choice: one of a list; int: an integer; number: a
// decimal; flag: yes ("1") or no ("").
export type FieldKind = "text" | "lines" | "columns" | "column" | "choice" | "int" | "number" | "flag";

export interface Field {
  key: string;
  label: string;
  kind: FieldKind;
  initial?: (c: GenContext) => string | string[];
  choices?: (c: GenContext) => string[];
  placeholder?: string;
  // columns written into the text as they are: backticked here
  quote?: boolean;
}

export interface Generator {
  id: string;
  label: string;
  // the core's command; null for the SELECT the page writes itself
  command: string | null;
  fixed?: (c: GenContext) => Record<string, unknown>;
  fields: Field[];
  // a short answer (a name, a value, yes or no) shown in the dialog, not a
  // text for a query tab
  answer?: (reply: unknown) => string;
}

export interface GenGroup {
  label: string;
  items: Generator[];
  // statements on the table that the dialog can run there after showing them
  ddl?: boolean;
}

// The templates write backticked names; fragments the page adds match them.
export const backtick = (name: string): string => "`" + name.replaceAll("`", "``") + "`";

export function columnFragment(c: ColumnDef): string {
  return `${backtick(c.name)} ${dataTypeText(c.data_type)}${c.nullable ? "" : " NOT NULL"}`;
}

const pkColumns = (c: GenContext) => c.def.columns.filter((col) => col.primary_key).map((col) => col.name);
const firstKey = (c: GenContext) => pkColumns(c)[0] ?? c.def.columns[0]?.name ?? "";
const table = (c: GenContext) => ({ table: c.table });
const db = (c: GenContext) => ({ dbName: c.database });
const dbTable = (c: GenContext) => ({ db: c.database, table: c.table });

const tableField: Field = { key: "table", label: "Tablo adı", kind: "text", initial: (c) => c.table };
const columnField = (label = "Sütun"): Field => ({ key: "column", label, kind: "column", initial: firstKey });
const indexColumns: Field = { key: "columns", label: "Sütunlar", kind: "columns", quote: true, initial: (c) => c.def.columns.slice(0, 1).map((col) => col.name) };
const indexName = (prefix: string): Field => ({
  key: "indexName",
  label: "Dizin adı",
  kind: "text",
  initial: (c) => `${prefix}_${c.table}_${c.def.columns[0]?.name ?? ""}`,
});
const REFERENTIAL = ["CASCADE", "SET NULL", "RESTRICT", "NO ACTION"];
const fkFields: Field[] = [
  { key: "column", label: "Sütun", kind: "column", initial: (c) => c.def.foreign_keys[0]?.columns[0] ?? c.def.columns[0]?.name ?? "" },
  {
    key: "refTable",
    label: "Başvurulan tablo",
    kind: "choice",
    choices: (c) => c.tables,
    initial: (c) => c.def.foreign_keys[0]?.referenced_table ?? c.table,
  },
  { key: "refColumn", label: "Başvurulan sütun", kind: "text", initial: (c) => c.def.foreign_keys[0]?.referenced_columns[0] ?? "id" },
];
// Now as a backup's date (YYYYMMDD) and time (HHMMSS).
function stamp(): { date: string; time: string } {
  const n = new Date();
  const two = (v: number) => String(v).padStart(2, "0");
  return { date: `${n.getFullYear()}${two(n.getMonth() + 1)}${two(n.getDate())}`, time: `${two(n.getHours())}${two(n.getMinutes())}${two(n.getSeconds())}` };
}
const asText = (r: unknown): string => String(r);
const CANONICAL_TYPES = ["int", "bigint", "text", "bool", "uuid", "varchar", "decimal", "datetime"];
const tablesField: Field = { key: "tables", label: "Tablolar (her satıra bir)", kind: "lines", initial: (c) => c.tables };
const dstDb: Field = { key: "dstDb", label: "Hedef veritabanı", kind: "text", initial: (c) => `${c.database}_kopya` };

export const GROUPS: GenGroup[] = [
  {
    label: "DDL parçaları",
    ddl: true,
    items: [
      { id: "select", label: "SELECT (sütunlar)", command: null, fields: [] },
      {
        id: "create_table",
        label: "CREATE TABLE",
        command: "generate_create_table_ddl",
        fields: [tableField, { key: "columns", label: "Sütun tanımları (her satıra bir)", kind: "lines", initial: (c) => c.def.columns.map(columnFragment) }],
      },
      {
        id: "create_table_full",
        label: "CREATE TABLE (birincil anahtarlı)",
        command: "generate_create_table_full",
        fields: [
          tableField,
          { key: "columns", label: "Sütun tanımları (her satıra bir)", kind: "lines", initial: (c) => c.def.columns.map(columnFragment) },
          { key: "pk", label: "Birincil anahtar sütunu", kind: "column", initial: firstKey },
        ],
      },
      {
        id: "add_column",
        label: "Sütun ekle (ALTER TABLE)",
        command: "generate_alter_add_column_ddl",
        fixed: table,
        fields: [
          { key: "column", label: "Yeni sütun adı", kind: "text", initial: () => "yeni_sutun" },
          { key: "dtype", label: "Veri türü", kind: "text", initial: () => "VARCHAR(255)" },
        ],
      },
      { id: "drop_table", label: "DROP TABLE", command: "generate_drop_table_ddl", fixed: table, fields: [] },
      {
        id: "algorithm",
        label: "ALTER algoritması",
        command: "check_algorithm_support",
        fixed: table,
        fields: [{ key: "operation", label: "İşlem", kind: "choice", choices: () => ["ADD_COLUMN", "DROP_COLUMN", "MODIFY_COLUMN"], initial: () => "ADD_COLUMN" }],
      },
    ],
  },
  {
    label: "Dizinler ve anahtarlar",
    ddl: true,
    items: [
      { id: "create_index", label: "CREATE INDEX", command: "generate_create_index_ddl", fixed: table, fields: [indexName("idx"), indexColumns] },
      { id: "unique_index", label: "CREATE UNIQUE INDEX", command: "generate_create_unique_index", fixed: table, fields: [indexName("uq"), indexColumns] },
      {
        id: "include_index",
        label: "CREATE INDEX … INCLUDE",
        command: "generate_create_index_with_include",
        fixed: table,
        fields: [indexName("idx"), indexColumns, { key: "include", label: "Eklenen sütunlar", kind: "columns", quote: true, initial: () => [] }],
      },
      {
        id: "suggest_index",
        label: "Dizin önerisi",
        command: "suggest_create_index",
        fixed: table,
        // the names go into the index's name too, so they are not quoted here
        fields: [{ ...indexColumns, quote: false }],
      },
      {
        id: "drop_index",
        label: "DROP INDEX",
        command: "generate_drop_index",
        fixed: table,
        fields: [
          {
            key: "indexName",
            label: "Dizin",
            kind: "choice",
            choices: (c) => c.def.indexes.map((i) => i.name),
            initial: (c) => c.def.indexes.find((i) => i.name.toUpperCase() !== "PRIMARY")?.name ?? c.def.indexes[0]?.name ?? "",
          },
        ],
      },
      { id: "add_pk", label: "Birincil anahtar ekle", command: "generate_add_pk", fixed: table, fields: [{ ...indexColumns, initial: pkColumns }] },
      { id: "drop_pk", label: "Birincil anahtarı kaldır", command: "generate_drop_pk", fixed: table, fields: [] },
      { id: "add_fk", label: "Yabancı anahtar ekle", command: "generate_add_fk_ddl", fixed: table, fields: fkFields },
      {
        id: "fk_constraint",
        label: "Yabancı anahtar (ON DELETE / ON UPDATE)",
        command: "generate_fk_constraint",
        fixed: table,
        fields: [
          ...fkFields,
          { key: "onDelete", label: "Silinince", kind: "choice", choices: () => REFERENTIAL, initial: (c) => c.def.foreign_keys[0]?.on_delete ?? "CASCADE" },
          { key: "onUpdate", label: "Güncellenince", kind: "choice", choices: () => REFERENTIAL, initial: (c) => c.def.foreign_keys[0]?.on_update ?? "CASCADE" },
        ],
      },
    ],
  },
  {
    label: "Veri betikleri",
    items: [
      {
        id: "insert_script",
        label: "INSERT betiği",
        command: "generate_data_insert_script",
        fixed: table,
        fields: [{ key: "rows", label: "Satırlar (her satıra bir değer listesi)", kind: "lines", placeholder: "1, 'Ayşe'" }],
      },
      {
        id: "update_script",
        label: "UPDATE betiği",
        command: "generate_data_update_script",
        fixed: table,
        fields: [
          { key: "pk", label: "Koşul (WHERE)", kind: "text", initial: (c) => `${backtick(firstKey(c))} = 1` },
          { key: "rows", label: "Atamalar (her satıra bir SET)", kind: "lines", placeholder: "`ad` = 'Ayşe'" },
        ],
      },
      {
        id: "delete_script",
        label: "DELETE betiği",
        command: "generate_data_delete_script",
        fixed: table,
        fields: [
          { key: "pkColumn", label: "Anahtar sütun", kind: "column", initial: firstKey },
          { key: "pkValues", label: "Anahtar değerleri (her satıra bir)", kind: "lines", placeholder: "1" },
        ],
      },
      { id: "dry_run", label: "Deneme özeti", command: "dry_run_diff", answer: asText, fields: [{ key: "diffCount", label: "Değişiklik sayısı", kind: "int", initial: () => "0" }] },
      {
        id: "data_diff",
        label: "Veri farkı özeti",
        command: "data_diff_summary",
        answer: asText,
        fields: [
          { key: "missing", label: "Eksik satır", kind: "int", initial: () => "0" },
          { key: "extra", label: "Fazla satır", kind: "int", initial: () => "0" },
          { key: "changed", label: "Değişen satır", kind: "int", initial: () => "0" },
        ],
      },
      { id: "diff_script", label: "Eksik tablo betiği", command: "generate_diff_script", fields: [{ key: "missingTables", label: "Eksik tablolar (her satıra bir)", kind: "lines", initial: (c) => [c.table] }] },
      { id: "rollback_script", label: "Geri alma betiği", command: "generate_rollback_script", fields: [{ key: "changes", label: "Değişiklikler (her satıra bir)", kind: "lines" }] },
    ],
  },
  {
    label: "Denetim günlüğü",
    items: [
      { id: "audit_create", label: "Günlük tablosunu oluştur", command: "create_audit_log_table_sql", fixed: db, fields: [] },
      {
        id: "audit_insert",
        label: "Günlüğe kayıt ekle",
        command: "insert_audit_log_sql",
        fixed: db,
        fields: [
          tableField,
          { key: "action", label: "İşlem", kind: "choice", choices: () => ["INSERT", "UPDATE", "DELETE"], initial: () => "UPDATE" },
          { key: "rowId", label: "Satır kimliği", kind: "text", initial: () => "1" },
          { key: "user", label: "Kullanıcı", kind: "text", initial: () => "" },
        ],
      },
      { id: "audit_list", label: "Günlüğü listele", command: "list_audit_log_sql", fixed: db, fields: [{ key: "limit", label: "En çok satır", kind: "int", initial: () => "100" }] },
      { id: "audit_clear", label: "Günlüğü temizle", command: "clear_audit_log_sql", fixed: db, fields: [] },
    ],
  },
  {
    label: "Şemalar ve dışa aktarımlar",
    items: [
      {
        id: "mermaid",
        label: "Mermaid ER diyagramı",
        command: "generate_mermaid",
        fields: [
          tablesField,
          {
            key: "relations",
            label: "İlişkiler (her satıra bir)",
            kind: "lines",
            initial: (c) => c.def.foreign_keys.map((fk) => `${fk.referenced_table} ||--o{ ${c.table} : ${fk.name || fk.columns.join("_")}`),
          },
        ],
      },
      { id: "dbml", label: "DBML", command: "generate_dbml", fields: [tablesField] },
      { id: "svg", label: "SVG taslağı", command: "generate_svg_placeholder", fields: [tablesField] },
      { id: "tables_csv", label: "Tablo listesi (CSV)", command: "export_tables_csv", fields: [tablesField] },
      { id: "tables_json", label: "Tablo listesi (JSON)", command: "export_tables_json", fields: [tablesField] },
    ],
  },
  {
    label: "Adlar ve türler",
    items: [
      ...(
        [
          ["quote_identifier_mysql", "MySQL"],
          ["quote_identifier_pg", "PostgreSQL"],
          ["quote_identifier_mssql", "SQL Server"],
        ] as const
      ).map(
        ([command, name]): Generator => ({
          id: command,
          label: `${name} adı tırnakla`,
          command,
          answer: asText,
          fields: [{ key: "name", label: "Ad", kind: "text", initial: (c) => c.table }],
        }),
      ),
      ...(
        [
          ["map_type_to_mysql", "MySQL"],
          ["map_type_to_pg", "PostgreSQL"],
          ["map_type_to_mssql", "SQL Server"],
          ["map_type_to_sqlite", "SQLite"],
        ] as const
      ).map(
        ([command, name]): Generator => ({
          id: command,
          label: `${name} türü`,
          command,
          answer: asText,
          fields: [{ key: "canonical", label: "Genel tür", kind: "choice", choices: () => CANONICAL_TYPES, initial: () => "varchar" }],
        }),
      ),
      {
        id: "table_name_check",
        label: "Tablo adı denetimi",
        command: "validate_table_name",
        answer: (r) => (r === true ? "Tablo adı olabilir" : "Tablo adı olamaz: boş ya da yalnız boşluk"),
        fields: [{ key: "name", label: "Ad", kind: "text", initial: (c) => c.table }],
      },
    ],
  },
  {
    label: "Kopyalama ve maskeleme",
    items: [
      { id: "copy_structure", label: "Yapıyı kopyala", command: "copy_table_structure_sql", fixed: (c) => ({ srcDb: c.database, table: c.table }), fields: [dstDb] },
      { id: "copy_data", label: "Veriyi kopyala", command: "copy_table_data_sql", fixed: (c) => ({ srcDb: c.database, table: c.table }), fields: [dstDb] },
      {
        id: "mask_apply",
        label: "Maskele (UPDATE)",
        command: "apply_masking_sql",
        fixed: dbTable,
        fields: [columnField(), { key: "maskExpr", label: "Maske ifadesi", kind: "text", initial: () => "'***'" }],
      },
      { id: "mask_check", label: "Maskelemeyi doğrula", command: "validate_masked_data_sql", fixed: dbTable, fields: [columnField()] },
      ...(
        [
          ["generate_fake_tckn", "TC kimlik no"],
          ["generate_fake_phone", "telefon"],
          ["generate_fake_email", "e-posta"],
          ["generate_fake_iban", "IBAN"],
        ] as const
      ).map(
        ([command, what]): Generator => ({
          id: command,
          label: `Sahte ${what}`,
          command,
          answer: asText,
          fields: [{ key: "seed", label: "Tohum (aynı tohum, aynı değer)", kind: "int", initial: () => "1" }],
        }),
      ),
      {
        id: "mask_dump",
        label: "Maskeli döküm komutu",
        command: "export_masked_dump_command",
        fixed: (c) => ({ db: c.database }),
        fields: [{ key: "outputFile", label: "Çıktı dosyası", kind: "text", initial: (c) => `${c.database}_maskeli.sql` }],
      },
    ],
  },
  {
    label: "Yedek satırları",
    items: [
      {
        id: "backup_path",
        label: "Yedek dosyasının yolu",
        command: "build_backup_path_template",
        fixed: db,
        fields: [
          { key: "date", label: "Tarih (YYYYAAGG)", kind: "text", initial: () => stamp().date },
          { key: "time", label: "Saat (SSDDss)", kind: "text", initial: () => stamp().time },
        ],
      },
      {
        id: "backup_list",
        label: "Günün yedek dosyaları",
        command: "list_backup_files_pattern",
        fixed: db,
        fields: [{ key: "date", label: "Tarih", kind: "text", initial: () => stamp().date }],
      },
      {
        id: "backup_cleanup",
        label: "Eski yedekleri silme satırı",
        command: "cleanup_old_backups_sql",
        fields: [
          { key: "backupDir", label: "Yedek klasörü", kind: "text", initial: () => "/var/backups/dravolin" },
          { key: "keep", label: "Kalacak yedek sayısı", kind: "int", initial: () => "5" },
        ],
      },
      {
        id: "backup_objects",
        label: "Yedeklenecek nesne türleri",
        command: "build_object_type_selection",
        fixed: db,
        fields: [
          { key: "includeTables", label: "Tablolar", kind: "flag", initial: () => "1" },
          { key: "includeViews", label: "Görünümler", kind: "flag", initial: () => "1" },
          { key: "includeRoutines", label: "Rutinler", kind: "flag", initial: () => "" },
          { key: "includeTriggers", label: "Tetikleyiciler", kind: "flag", initial: () => "" },
          { key: "includeEvents", label: "Olaylar", kind: "flag", initial: () => "" },
        ],
      },
      {
        id: "checksum",
        label: "Özet karşılaştır",
        command: "validate_backup_checksum",
        answer: (r) => (r === true ? "Özetler aynı" : "Özetler farklı"),
        fields: [
          { key: "expected", label: "Beklenen özet", kind: "text" },
          { key: "actual", label: "Hesaplanan özet", kind: "text" },
        ],
      },
      {
        id: "notification",
        label: "Yedek bildirimi",
        command: "build_backup_notification",
        fixed: db,
        answer: asText,
        fields: [
          { key: "status", label: "Durum", kind: "text", initial: () => "tamamlandı" },
          { key: "sizeMb", label: "Boyut (MB)", kind: "number", initial: () => "0" },
        ],
      },
      {
        id: "sftp_target",
        label: "SFTP hedefi",
        command: "build_sftp_target",
        answer: asText,
        fields: [
          { key: "host", label: "Sunucu", kind: "text", initial: () => "yedek.example.com" },
          { key: "port", label: "Port", kind: "int", initial: () => "22" },
          { key: "remoteDir", label: "Uzak klasör", kind: "text", initial: () => "yedekler" },
          { key: "filename", label: "Dosya adı", kind: "text", initial: (c) => `${c.database}.dbpack` },
        ],
      },
      {
        id: "webhook",
        label: "Webhook gövdesi",
        command: "build_webhook_payload",
        fixed: db,
        answer: asText,
        fields: [
          { key: "status", label: "Durum", kind: "text", initial: () => "tamamlandı" },
          { key: "error", label: "Hata", kind: "text", initial: () => "" },
        ],
      },
      { id: "restore_sql", label: "Kısmi geri yükleme", command: "partial_restore_table_sql", fixed: table, fields: [] },
      {
        id: "restore_command",
        label: "Geri yükleme komutu",
        command: "build_partial_restore_command",
        fixed: table,
        fields: [
          { key: "backupFile", label: "Yedek dosyası", kind: "text", initial: (c) => `${c.database}.dbpack` },
          { key: "targetDb", label: "Hedef veritabanı", kind: "text", initial: (c) => c.database },
        ],
      },
    ],
  },
];

// The form's values as the command's arguments; the first field that does
// not fit answers its complaint instead.
export function argumentsOf(g: Generator, c: GenContext, values: Record<string, string | string[]>): Record<string, unknown> | string {
  const args: Record<string, unknown> = { ...(g.fixed?.(c) ?? {}) };
  for (const f of g.fields) {
    const v = values[f.key];
    if (f.kind === "lines") {
      args[f.key] = String(v ?? "")
        .split("\n")
        .filter((line) => line.trim() !== "");
    } else if (f.kind === "columns") {
      const names = Array.isArray(v) ? v : [];
      if (f.key === "columns" && names.length === 0) return `${f.label}: en az bir sütun seçin`;
      args[f.key] = f.quote ? names.map(backtick) : names;
    } else if (f.kind === "flag") {
      args[f.key] = v === "1";
    } else if (f.kind === "int") {
      const t = String(v ?? "").trim();
      if (!/^-?\d+$/.test(t) || !Number.isSafeInteger(Number(t))) return `${f.label}: tam sayı gerekli`;
      args[f.key] = Number(t);
    } else if (f.kind === "number") {
      const t = String(v ?? "").trim().replace(",", ".");
      if (t === "" || !Number.isFinite(Number(t))) return `${f.label}: sayı gerekli`;
      args[f.key] = Number(t);
    } else {
      args[f.key] = String(v ?? "");
    }
  }
  return args;
}

export function initialValues(g: Generator, c: GenContext): Record<string, string | string[]> {
  const values: Record<string, string | string[]> = {};
  for (const f of g.fields) {
    const v = f.initial?.(c) ?? (f.kind === "columns" ? [] : "");
    values[f.key] = f.kind === "lines" && Array.isArray(v) ? v.join("\n") : v;
  }
  return values;
}
