// The rule families of MySQL and MariaDB, SQLite and PostgreSQL.
#include <algorithm>
#include <unordered_map>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "schema_core/dialect/column_types.h"
#include "schema_core/validation/rule_context.h"
#include "schema_core/validation/rule_ops.h"

namespace dv::schema_core {
namespace {

constexpr auto kError = DiagnosticSeverity::error;
constexpr auto kWarning = DiagnosticSeverity::warning;
constexpr auto kInfo = DiagnosticSeverity::info;

// Works on code points, so a non-ASCII capital such as Ş counts too.
bool has_upper(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    if (text::is_uppercase(text::next_code_point(s, at))) return true;
  }
  return false;
}

bool has_lower(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    if (text::is_lowercase(text::next_code_point(s, at))) return true;
  }
  return false;
}

bool is_integer_kind(std::string_view kind) {
  return kind == "int8" || kind == "int16" || kind == "int32" || kind == "int64";
}

// The comparison is exact, so a key column spelled in another case does not match. An empty column
// list gives false.
bool first_column_is(const std::vector<std::string>& columns, std::string_view name) {
  return !columns.empty() && columns.front() == name;
}

void add(RuleContext& ctx, std::string_view code, DiagnosticSeverity severity, std::string message,
         std::optional<std::string> table = std::nullopt, std::optional<std::string> column = std::nullopt) {
  ctx.out.push_back(make_finding(code, severity, std::move(message), std::move(table), std::move(column)));
}

// A rough estimate from the declared types: a length is added as it stands, without regard to the
// charset, and a missing one counts as 65535. One string without a length just fits the limit;
// with an int32 beside it the sum is 65543 and Y006 is reported.
std::uint64_t mysql_row_bytes(const Table& t) {
  std::uint64_t sum = 0;
  for (const auto& c : t.columns) {
    const LogicalType type = parse_data_type(c.data_type);
    if (type.kind == "text" || type.kind == "json") {
      sum += 12;
    } else if (type.kind == "string" || type.kind == "binary") {
      sum += type.length.value_or(65535);
    } else {
      sum += 8;
    }
  }
  return sum;
}

// FK_NAMES is shared by all tables of the run, because the constraint names are compared across
// the whole schema. The other rules look at this table alone.
void mysql_table(RuleContext& ctx, const Table& t, std::unordered_map<std::string, std::string>& fk_names) {
  const std::string& n = t.name;
  if (has_upper(n)) add(ctx, "Y011", kWarning, "Tablo adı büyük harf içeriyor; lower_case_table_names riski: " + n, n);
  if (t.engine && text::ascii_iequals(*t.engine, "myisam") && !t.foreign_keys.empty()) {
    add(ctx, "Y013", kError, "MyISAM FK desteklemez: " + n, n);
  }
  if (!t.foreign_keys.empty()) add(ctx, "Y014", kInfo, "FK kolonları için index üretilecek: " + n, n);
  if (mysql_row_bytes(t) > 65535) add(ctx, "Y006", kError, "Satır boyutu 65.535 bayt sınırını aşıyor: " + n, n);

  std::size_t identities = 0;
  for (const auto& c : t.columns) identities += c.auto_increment ? 1 : 0;
  if (identities >= 2) add(ctx, "Y001", kError, "Birden fazla AUTO_INCREMENT kolonu: " + n, n);
  for (const auto& c : t.columns) {
    if (!c.auto_increment) continue;
    // Leading any one key is enough. With the primary key (a, id), an AUTO_INCREMENT id is refused
    // unless some index starts with id.
    bool leads = t.primary_key && first_column_is(t.primary_key->columns, c.name);
    for (const auto& ix : t.indexes) leads = leads || first_column_is(ix.columns, c.name);
    if (!leads) add(ctx, "Y001", kError, "AUTO_INCREMENT kolonu bir key'in ilk kolonu olmalı: " + n + "." + c.name, n, c.name);
  }

  if (t.primary_key) report_prefix_index_columns(t, t.primary_key->columns, "PK", ctx.out);
  for (const auto& ix : t.indexes) {
    // A FULLTEXT index keys whole texts: neither prefix nor key length.
    if (ix.index_type && text::ascii_iequals(text::trim_white_space(*ix.index_type), "fulltext")) continue;
    report_prefix_index_columns(t, ix.columns, "index", ctx.out);
    // The estimate covers all columns of the index together, so several columns that fit singly
    // can exceed the limit as a group. Exactly 3072 bytes still passes.
    const std::uint64_t bytes = estimate_key_bytes(ctx.dialect(), t.columns, ix.columns);
    if (bytes > 3072) {
      add(ctx, "Y007", kError,
          "Index anahtar boyutu 3072 baytı aşıyor (" + std::to_string(bytes) + "): " + n + "." + index_label(n, ix), n);
    }
  }
  // The primary key is no member of t.indexes, so it needs its own size test.
  if (t.primary_key) {
    const std::uint64_t bytes = estimate_key_bytes(ctx.dialect(), t.columns, t.primary_key->columns);
    if (bytes > 3072) add(ctx, "Y007", kError, "PK anahtar boyutu 3072 baytı aşıyor (" + std::to_string(bytes) + "): " + n, n);
  }

  for (const auto& fk : t.foreign_keys) {
    const std::string label = fk_label(fk);
    if (fk.name) {
      // The map goes from the lowered constraint name to the table that used it last. Unnamed keys
      // take no part.
      auto [at, fresh] = fk_names.try_emplace(text::to_lower_text(*fk.name), n);
      if (!fresh) {
        // Only a clash between different tables is reported here; a name repeated inside one table
        // is passed over. With three tables sharing a name, the second and the third each get a
        // finding.
        if (at->second != n) add(ctx, "Y009", kError, "FK constraint adı veritabanı genelinde yineleniyor: " + *fk.name, n);
        at->second = n;
      }
    }
    for (const auto* action : {&fk.on_delete, &fk.on_update}) {
      // Actions are matched in exactly this upper-case spelling, and an unset action differs from
      // it and is skipped. If both actions are SET DEFAULT, two findings follow.
      if (*action != "SET DEFAULT") continue;
      add(ctx, "Y002", kError, "InnoDB SET DEFAULT desteklemez: " + n + "." + label, n);
      // Changes the newest finding, so nothing may be added between it and the add above.
      ctx.out.back() = set_finding_fix(std::move(ctx.out.back()), "RESTRICT yap", "set_fk_restrict",
                                       fk_fix_target(fk, n));
    }
    // Self-reference is recognised by the exact table name; delete and update actions are each
    // reported.
    if (fk.ref_table == n) {
      for (const auto* action : {&fk.on_delete, &fk.on_update}) {
        if (*action == "CASCADE" || *action == "SET NULL") {
          add(ctx, "Y008", kWarning, "Self-reference + " + **action + " MySQL'de RESTRICT gibi davranabilir: " + n, n);
        }
      }
    }
  }
  for (const auto& c : t.columns) {
    const LogicalType type = parse_data_type(c.data_type);
    // A warning only, and separate from the row size error above: a single long VARCHAR can bring
    // it while the row still fits.
    if (type.kind == "string" && type.length && *type.length >= 16384) {
      add(ctx, "Y006", kWarning, "VARCHAR çok uzun; TEXT önerilir: " + n + "." + c.name, n, c.name);
    }
    if (type.kind == "timestamptz") {
      add(ctx, "Y015", kWarning, "DateTimeTz desteklenmez; DATETIME + UTC kullanın: " + n + "." + c.name, n, c.name);
    }
  }
  if (!t.check_constraints.empty()) {
    add(ctx, "Y012", kInfo, "CHECK kısıtı sürüm kapısı (MySQL 8.0.16 / MariaDB 10.2.1): " + n, n);
  }
}

// ["a", "b"] with each name escaped as a JSON string.
std::string quoted_name_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += compact_object_text(json::Json(names[i]));
  }
  return out + "]";
}

// True only when the column is the whole primary key and has an integer type. A member of a
// composite key fails, even if it is an integer. The AUTOINCREMENT error and the rowid note both
// rest on this test.
bool single_integer_pk(const Table& t, const Column& c) {
  return t.primary_key && t.primary_key->columns.size() == 1 && t.primary_key->columns[0] == c.name &&
         is_integer_kind(parse_data_type(c.data_type).kind);
}

}  // namespace

void check_mysql_family(RuleContext& ctx) {
  // Lives outside the loop so that a constraint name seen in one table is still known when later
  // tables are checked.
  std::unordered_map<std::string, std::string> fk_names;
  for (const auto& t : ctx.schema.tables) mysql_table(ctx, t, fk_names);
  // Added once per run and without a table, even when the schema has none.
  add(ctx, "Y010", kInfo, "MySQL/MariaDB DDL transaction'a sığmaz; apply compensation modunda çalışır.");
}

void check_sqlite_family(RuleContext& ctx) {
  const auto& tables = ctx.schema.tables;
  if (!ctx.schema.db_schemas.empty()) {
    add(ctx, "S003", kError,
        "SQLite schema desteklemez; db_schemas boş olmalı: " + quoted_name_list(ctx.schema.db_schemas));
  }
  // These notes concern the schema as a whole, so one foreign key anywhere brings each of them
  // once, not once per table.
  bool any_fk = false;
  for (const auto& t : tables) any_fk = any_fk || !t.foreign_keys.empty();
  if (any_fk) {
    add(ctx, "S004", kInfo, "Her bağlantıda PRAGMA foreign_keys = ON gerekir.");
    add(ctx, "S006", kInfo, "SQLite FK'leri yalnızca CREATE TABLE içinde inline üretilir.");
    add(ctx, "S007", kWarning, "Mevcut tabloya FK/constraint ekleme tablo yeniden oluşturma gerektirir.");
  }
  for (const auto& t : tables) {
    for (const auto& c : t.columns) {
      if (c.auto_increment && !single_integer_pk(t, c)) {
        add(ctx, "S001", kError, "AUTOINCREMENT yalnızca tek kolonlu INTEGER PRIMARY KEY ile: " + t.name + "." + c.name,
            t.name, c.name);
      }
      const LogicalType type = parse_data_type(c.data_type);
      if ((type.kind == "string" || type.kind == "binary") && type.length) {
        add(ctx, "S005", kInfo, "SQLite tip uzunluğunu zorlamaz; STRICT modu önerilir: " + t.name + "." + c.name,
            t.name, c.name);
      }
    }
    if (t.primary_key && t.primary_key->columns.size() == 1) {
      const Column* c = find_column(t, t.primary_key->columns[0]);
      // The key may name a column the table does not have, so the lookup result is tested for null
      // before it is used.
      if (c && single_integer_pk(t, *c)) {
        add(ctx, "S002", kInfo, "INTEGER PRIMARY KEY rowid takma adıdır: " + t.name + "." + c->name, t.name, c->name);
      }
    }
    for (const auto& fk : t.foreign_keys) {
      const Table* parent = find_table(tables, fk.ref_table);
      // With no parent table there are no keys to compare against, so this rule leaves the foreign
      // key alone.
      if (!parent) continue;
      for (const auto& name : fk.ref_columns) {
        // Each referenced column is judged by itself: it passes as any member of the parent's
        // primary key or as the first column of a unique index. With the parent key (a, b) and a
        // reference to (a, c), only c is reported, unless a unique index starts with it.
        bool keyed = parent->primary_key && std::find(parent->primary_key->columns.begin(),
                                                      parent->primary_key->columns.end(),
                                                      name) != parent->primary_key->columns.end();
        for (const auto& ix : parent->indexes) keyed = keyed || (ix.unique && first_column_is(ix.columns, name));
        if (!keyed) {
          add(ctx, "S008", kError, "SQLite FK mismatch: parent " + parent->name + " ." + name + " PK/UNIQUE değil",
              t.name);
        }
      }
    }
  }
}

void check_postgres_family(RuleContext& ctx) {
  std::unordered_map<std::string, std::string> fk_names;
  for (const auto& t : ctx.schema.tables) {
    // Used for table and column names alike; a finding about a column therefore carries the table
    // but no column.
    const auto identifier = [&](const std::string& ident) {
      // size() counts bytes, not characters, so 32 letters of two bytes each make 64 and are
      // refused.
      if (ident.size() > 63) add(ctx, "P001", kError, "Identifier 63 baytı aşıyor: " + ident, t.name);
      // Both cases must occur: Orders is reported, while ORDERS and orders are not.
      if (has_upper(ident) && has_lower(ident)) {
        add(ctx, "P002", kWarning, "Karışık büyük/küçük harf; her yerde quote gerekir: " + ident, t.name);
      }
    };
    identifier(t.name);
    for (const auto& c : t.columns) identifier(c.name);
    // A second pass over the columns, so that all name findings of a table come before its
    // identity notes.
    for (const auto& c : t.columns) {
      if (c.auto_increment && c.identity_always) {
        add(ctx, "P003", kInfo, "GENERATED ALWAYS AS IDENTITY; INSERT'te açık değer verilemez: " + t.name + "." + c.name,
            t.name, c.name);
      }
    }
    for (const auto& fk : t.foreign_keys) {
      if (fk.name) {
        auto [at, fresh] = fk_names.try_emplace(text::to_lower_text(*fk.name), t.name);
        if (!fresh) {
          // As in the MySQL family, only different tables clash. The message names the table that
          // used the name last, so the entry is updated after the comparison, not before.
          if (at->second != t.name) {
            add(ctx, "P004", kError,
                "FK constraint adı şema genelinde yineleniyor: " + *fk.name + " (" + at->second + ", " + t.name + ")",
                t.name);
          }
          at->second = t.name;
        }
      }
      for (const auto* action : {&fk.on_delete, &fk.on_update}) {
        // Only a written NO ACTION is noted; an unset action does not compare equal to it.
        if (*action == "NO ACTION") add(ctx, "P005", kInfo, "NO ACTION statement sonunda kontrol edilir: " + fk_label(fk), t.name);
      }
    }
  }
}

}  // namespace dv::schema_core
