// Every report the core answers, by group: its command, title, the fields it
// takes and how its reply becomes the grid's rows.

// How a reply becomes rows: a list of names, of pairs or triples, one
// value, a pair of counts, rows of strings, or one long text (a status or a
// plan) also shown as it is.
export type Shape = "names" | "tuples" | "value" | "counts" | "rows" | "text";
export type Key =
  | "database"
  | "db1"
  | "db2"
  | "table"
  | "table1"
  | "table2"
  | "column"
  | "prefix"
  | "limit"
  | "sql"
  | "pkColumn";
export interface Report {
  command: string;
  title: string;
  keys: Key[];
  shape: Shape;
  // the grid's column titles
  columns: string[];
}
export interface Group {
  title: string;
  reports: Report[];
}

const compare: Key[] = ["db1", "db2"];
const db: Key[] = ["database"];
// A report of SHAPE: its title, command, fields and column title(s).
const of =
  (shape: Shape) =>
  (title: string, command: string, keys: Key[], columns: string | string[]): Report => ({
    command,
    title,
    keys,
    shape,
    columns: Array.isArray(columns) ? columns : [columns],
  });
const names = of("names");
const tuples = of("tuples");
const value = of("value");
const text = of("text");
const plan: Key[] = ["database", "sql"];
const server: Key[] = [];

export const GROUPS: Group[] = [
  {
    title: "Karşılaştırma",
    reports: [
      names("Kaldırılan tablolar", "list_removed_tables", compare, "Tablo"),
      names("Tablo farkları", "diff_tables", compare, "Tablo"),
      names("Eklenen tablolar", "list_added_tables", compare, "Tablo"),
      names("Kaldırılan kolonlar", "list_removed_columns", compare, "Kolon"),
      names("Kolon farkları", "diff_columns", compare, "Kolon"),
      names("Eklenen kolonlar", "list_added_columns", compare, "Kolon"),
      names("Satır sayısı değişen tablolar", "list_changed_tables", compare, "Tablo"),
      names("Varsayılanı olan kaldırılmış kolonlar", "list_meaningful_diffs", compare, "Kolon: varsayılan"),
      names("Yabancı anahtar farkları", "diff_foreign_keys", compare, "Tablo.kısıt"),
      names("İndeks farkları", "diff_indexes", compare, "İndeks"),
      {
        command: "compare_table_row_counts",
        title: "İki tablonun satır sayısı",
        keys: ["db1", "table1", "db2", "table2"],
        shape: "counts",
        columns: ["Birinci", "İkinci"],
      },
    ],
  },
  {
    title: "İnceleme",
    reports: [
      names("Tek kolonlu indeksler", "list_redundant_indexes", db, "İndeks"),
      names("Veri kaybı riski (100.000 satırdan büyük)", "assess_data_loss_risk", db, "Tablo"),
      names("Diziler", "list_sequences_db", db, "Dizi"),
      names("Görünmez kolonlar", "list_invisible_columns", db, "Kolon"),
      names("Sıkıştırılmış tablolar", "list_compressed_tables", db, "Tablo"),
      names("Geçici tablo kullanan sorgular", "list_temp_table_queries", db, "Sorgu"),
      names("Sıralama maliyetli sorgular", "list_filesort_queries", db, "Sorgu"),
      names("Tam tablo taraması yapan sorgular", "list_full_table_scans", db, "Sorgu"),
      names("Karakter kümeleri", "list_charsets", db, "Karakter kümesi"),
      names("Harmanlamalar", "list_collations", db, "Harmanlama"),
      { command: "count_audit_log", title: "Denetim kaydı satırları", keys: db, shape: "value", columns: ["Satır"] },
    ],
  },
  {
    title: "Nesne envanteri",
    reports: [
      names("root tanımlı rutinler", "list_routines_with_root_definer", db, "Rutin"),
      names("Görünümü olan şema", "list_schemas_with_views", db, "Şema"),
      names("Olayı olan şema", "list_schemas_with_events", db, "Şema"),
      names("Tetikleyicili tablolar", "list_tables_with_triggers", db, "Tablo"),
      names("Bölümlenmiş tablolar", "list_partitioned_tables", db, "Tablo"),
      names("Tablo modülleri", "list_table_modules", db, "Modül"),
      names("Öneke göre tablolar", "list_tables_by_prefix", ["database", "prefix"], "Tablo"),
    ],
  },
  {
    title: "Kolon türleri",
    reports: [
      names("Mekânsal kolonlar", "list_spatial_columns", db, "Kolon"),
      names("JSON kolonları", "list_json_columns", db, "Kolon"),
      names("Metin kolonları", "list_text_columns", db, "Kolon"),
      names("BLOB kolonları", "list_blob_columns", db, "Kolon"),
    ],
  },
  {
    title: "Yapı",
    reports: [
      names("Tablolar", "introspect_tables", db, "Tablo"),
      {
        command: "introspect_columns",
        title: "Bir tablonun kolonları",
        keys: ["database", "table"],
        shape: "tuples",
        columns: ["Kolon", "Tür", "Boş olabilir"],
      },
      {
        command: "introspect_foreign_keys",
        title: "Yabancı anahtar kolonları",
        keys: db,
        shape: "tuples",
        columns: ["Tablo", "Kolon", "Başvurulan tablo"],
      },
      { command: "introspect_indexes", title: "İndeksler", keys: db, shape: "tuples", columns: ["Tablo", "İndeks"] },
      { command: "introspect_views", title: "Görünümler", keys: db, shape: "tuples", columns: ["Görünüm", "Tanım"] },
    ],
  },
  {
    title: "Anahtarlar",
    reports: [
      names("Birincil anahtar kolonları", "list_pk_columns", ["database", "table"], "Kolon"),
      names("Yabancı anahtar kolonları", "list_fk_columns", ["database", "table"], "Kolon"),
      names("Bu tabloya başvuran tablolar", "list_dependent_tables", ["database", "table"], "Tablo"),
      {
        command: "get_fk_target_table",
        title: "Bir kolonun başvurduğu tablo",
        keys: ["database", "table", "column"],
        shape: "value",
        columns: ["Başvurulan tablo"],
      },
    ],
  },
  {
    title: "Önizleme",
    reports: [
      {
        command: "get_table_preview",
        title: "Tablonun ilk satırları",
        keys: ["database", "table", "limit"],
        shape: "rows",
        columns: [],
      },
    ],
  },
  {
    title: "Tablo sağlığı",
    reports: [
      names("Birincil anahtarı olmayan tablolar", "list_tables_without_pk", db, "Tablo"),
      names("İndeksi olmayan tablolar", "list_tables_without_index", db, "Tablo"),
      names("MyISAM tabloları", "list_tables_myisam", db, "Tablo"),
      names("utf8mb3 tabloları", "list_tables_utf8mb3", db, "Tablo"),
      names("Harmanlama uyuşmazlıkları (utf8mb3)", "list_collation_mismatches", db, "Tablo"),
      names("Büyük tablolar (1.000.000 satırdan fazla)", "list_large_tables", db, "Tablo"),
      names("Boş tablolar", "list_empty_tables", db, "Tablo"),
      names("Adında özel karakter olan tablolar", "list_tables_special_chars", db, "Tablo"),
      names("Açıklaması olmayan tablolar", "list_tables_without_comments", db, "Tablo"),
      names("Temel tablolar (yabancı anahtar denetimi)", "check_fk_integrity", db, "Tablo"),
      names("Diziler", "list_sequences_health", db, "Dizi"),
      names("Sistem sürümlü tablolar", "list_system_versioned_tables", db, "Tablo"),
    ],
  },
  {
    title: "Kolon özellikleri",
    reports: [
      names("Açıklaması olmayan kolonlar", "list_columns_without_comments", db, "Kolon"),
      names("Varsayılanı olmayan zorunlu kolonlar", "list_columns_without_defaults", db, "Kolon"),
      names("TIMESTAMP kolonlu tablolar", "list_tables_with_timestamps", db, "Tablo"),
      names("Tarih kolonlu tablolar", "list_tables_zero_date", db, "Tablo"),
      names("BLOB/TEXT kolonlu tablolar", "list_tables_with_blob", db, "Tablo"),
      names("Otomatik artan kolonlu tablolar", "list_tables_with_auto_increment", db, "Tablo"),
      names("Görünmez kolonlu tablolar", "list_tables_with_invisible_cols", db, "Tablo"),
      names("Üretilen kolonlu tablolar", "list_tables_with_generated_cols", db, "Tablo"),
      names("Güncelleme ifadeleri üret", "generate_update_statements", ["database", "table", "pkColumn"], "İfade"),
    ],
  },
  {
    title: "Anahtarlar ve indeksler",
    reports: [
      names("Birden çok yabancı anahtarı olan tablolar", "list_tables_with_multiple_fk", db, "Tablo"),
      names("Bileşik yabancı anahtarlı tablolar", "list_tables_with_composite_fk", db, "Tablo"),
      names("Kendine başvuran tablolar", "list_tables_with_self_reference", db, "Tablo"),
      names("Yabancı anahtarlı tablolar", "list_tables_with_foreign_keys", db, "Tablo"),
      names("Yabancı anahtarlı tablolar (indeks bakılmaz)", "list_fk_without_index", db, "Tablo"),
      names("Yabancı anahtarlar", "list_foreign_keys", db, "Tablo -> başvurulan"),
      names("CHECK kısıtlı tablolar", "list_tables_with_check_constraints", db, "Tablo"),
      names("İndeks adları", "list_indexes", db, "İndeks"),
      names("İndeks adları (gruplu)", "list_index_usage", db, "İndeks"),
      names("Birden çok satırı olan indeks adları", "list_duplicate_indexes", db, "İndeks"),
    ],
  },
  {
    title: "Bağımlılıklar ve tanımlar",
    reports: [
      names("Tablo bağımlılıkları", "list_table_dependencies", db, "Tablo -> başvurulan"),
      names("Olay gövdeleri", "list_event_dependencies", db, "Olay -> gövde"),
      names("Rutin türleri", "list_routine_dependencies", db, "Rutin -> tür"),
      names("Tetikleyici tabloları", "list_trigger_dependencies", db, "Tetikleyici -> tablo"),
      names("Görünüm tanımları (bağımlılık)", "list_view_dependencies", db, "Görünüm -> tanım"),
      tuples("Rutin tanımları", "list_routine_definitions", db, ["Rutin", "Tanım"]),
      tuples("Görünüm tanımları", "list_view_definitions", db, ["Görünüm", "Tanım"]),
      names("Bir tablonun kolon adları", "list_columns", ["database", "table"], "Kolon"),
      names("Rutinler", "list_routines_health", db, "Rutin"),
      tuples("Tablo açıklamaları", "list_table_comments", db, ["Tablo", "Açıklama"]),
    ],
  },
  {
    title: "Kilitler ve işlemler",
    reports: [
      names("Bekleyen metadata kilitleri", "list_metadata_locks", db, "Nesne"),
      names("Kullanımdaki tabloların veritabanları", "list_table_locks", db, "Veritabanı"),
      names("Etkin işlemler", "list_active_transactions", db, "İşlem"),
      names("Kilit bekleyen işlemler", "list_lock_waits", db, "İşlem"),
      names("Kilit tutan işlemler", "list_blocking_sessions", db, "İşlem"),
    ],
  },
  {
    title: "Sorgu istatistikleri",
    reports: [
      names("Uzun süren sorgular (ortalama 1 ms üstü)", "list_long_running_queries", db, "Sorgu"),
      names("En çok satır inceleyen sorgular", "list_top_queries_by_rows", db, "Sorgu"),
      names("Toplam süresi en uzun sorgular", "list_top_queries_by_time", db, "Sorgu"),
      names("Ortalama süresi en uzun sorgular", "list_slow_queries", db, "Sorgu"),
      names("Kullanılmamış indeksli tablolar", "list_unused_indexes", db, "Tablo"),
    ],
  },
  {
    title: "Boyut ve dağılım",
    reports: [
      tuples("Motor dağılımı", "get_engine_distribution", db, ["Motor", "Tablo sayısı"]),
      tuples("İndeks boyutları", "get_index_size_report", db, ["İndeks", "Bayt"]),
      tuples("Satır tahminleri", "get_table_row_estimates", db, ["Tablo", "Satır"]),
      value("Veritabanı boyutu", "get_database_size_mb", db, "MB"),
      tuples("Parçalanma", "list_table_fragmentation", db, ["Tablo", "Boş bayt"]),
      tuples("Tablo boyutları", "list_table_sizes", db, ["Tablo", "Bayt"]),
    ],
  },
  {
    title: "Sunucu durumu ve planlar",
    reports: [
      value("Etkin bağlantı sayısı", "get_active_connection_count", server, "Bağlantı"),
      text("InnoDB durumu", "get_innodb_status", server, "Durum"),
      names("Çoğaltma durumu", "get_replication_status", server, "Alan"),
      text("Sorgu planı (EXPLAIN)", "explain_query_json", plan, "Plan"),
      text("Sorgu planı (ANALYZE)", "analyze_query_json", plan, "Plan"),
    ],
  },
];

