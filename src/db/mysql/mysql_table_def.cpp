// One table as the server describes it: columns, indexes, foreign keys,
// storage engine and character set, from information_schema with the names
// bound.
#include <algorithm>
#include <map>
#include <optional>

#include "core/text/ascii.h"
#include "db/foreign_key_rows.h"
#include "db/mysql/mysql_catalog.h"
#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_statements.h"
#include "db/server_version.h"

namespace dv::db::mysql {

namespace {

// column_row reads these by position: 0 to 3, then 4 to 6, then 7 to 9. A column added or moved
// here must move there too. ORDINAL_POSITION keeps the columns in the table's own order, since
// nothing sorts them later.
constexpr const char* kColumns =
    "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, COLUMN_DEFAULT, COLUMN_COMMENT, EXTRA, "
    "GENERATION_EXPRESSION, CHARACTER_SET_NAME, COLLATION_NAME FROM information_schema.COLUMNS WHERE "
    "TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION";
// Only the first row is read, and both values may be NULL.
constexpr const char* kOptions =
    "SELECT ENGINE, TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?";
// SEQ_IN_INDEX decides the column order of an index: get_table_def appends columns as the rows
// arrive.
constexpr const char* kIndexes =
    "SELECT INDEX_NAME, COLUMN_NAME, NON_UNIQUE, SUB_PART FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? "
    "AND TABLE_NAME = ? ORDER BY INDEX_NAME, SEQ_IN_INDEX";
// The key columns and the rules apart, each restricted by schema and table:
// joined on the server, the rules' side scanned every schema's tables.
constexpr const char* kForeignKeys =
    "SELECT CONSTRAINT_NAME, COLUMN_NAME, REFERENCED_TABLE_SCHEMA, REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME "
    "FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND REFERENCED_TABLE_NAME "
    "IS NOT NULL ORDER BY CONSTRAINT_NAME, ORDINAL_POSITION";
// CONSTRAINT_NAME is what ties these rows to those of kForeignKeys, so it comes first in both.
constexpr const char* kForeignKeyRules =
    "SELECT CONSTRAINT_NAME, DELETE_RULE, UPDATE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
    "CONSTRAINT_SCHEMA = ? AND TABLE_NAME = ?";

// Only the text is upper-cased, and only its ASCII letters, so the word must be passed in upper
// case: "Stored Generated" contains "STORED" but would not match "stored".
bool upper_contains(std::string_view text, std::string_view word) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper.find(word) != std::string::npos;
}

// Both rules stay optional, so a NULL from the server is kept apart from an empty text.
struct KeyRules {
  std::optional<std::string> on_delete;
  std::optional<std::string> on_update;
};

// Each key's delete and update rules by its name.
dv::Expected<std::map<std::string, KeyRules>> key_rules(const QueryResult& r) {
  std::map<std::string, KeyRules> out;
  for (const auto& row : r.rows) {
    auto name = mysql_row_text(row, 0);
    auto on_delete = mysql_row_opt_text(row, 1);
    auto on_update = mysql_row_opt_text(row, 2);
    if (!name) return dv::unexpected(std::move(name).error());
    if (!on_delete) return dv::unexpected(std::move(on_delete).error());
    if (!on_update) return dv::unexpected(std::move(on_update).error());
    // If a name came twice, the later row would replace the earlier one.
    out[std::move(*name)] = KeyRules{std::move(*on_delete), std::move(*on_update)};
  }
  return out;
}

// One column pair of a foreign key (name, column, referenced schema, table
// and column) with its key's rules; a key without rules has no row.
dv::Expected<std::optional<ForeignKeyRow>> foreign_key_row(const Row& row, const std::string& database,
                                                           const std::map<std::string, KeyRules>& rules) {
  // Filled in the order of kForeignKeys' select list; one unreadable text fails the whole row.
  std::string texts[5];
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    auto t = mysql_row_text(row, i);
    if (!t) return dv::unexpected(std::move(t).error());
    texts[i] = std::move(*t);
  }
  // The lookup must come before the return below, which moves texts[0] away.
  const auto rule = rules.find(texts[0]);
  // An empty optional is a success without a row, which get_table_def skips; an error would end
  // the whole call.
  if (rule == rules.end()) return std::optional<ForeignKeyRow>{};
  // The rules are copied out of the map, not moved, because a key over several columns looks up
  // the same entry once for each of them.
  return std::optional<ForeignKeyRow>(ForeignKeyRow{std::move(texts[0]), std::move(texts[1]),
                                                    referenced_table_name(database, texts[2], std::move(texts[3])),
                                                    std::move(texts[4]), rule->second.on_delete,
                                                    rule->second.on_update});
}

// Turns one kColumns row into named fields without interpreting them; mysql_column_def gives them
// their meaning.
dv::Expected<MysqlColumnRow> column_row(const Row& row) {
  MysqlColumnRow c;
  // Pointers to the fields in select order, so index i is both the cell's position and its target.
  std::string* texts[] = {&c.name, &c.column_type, &c.is_nullable, &c.column_key};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    auto t = mysql_row_text(row, i);
    if (!t) return dv::unexpected(std::move(t).error());
    *texts[i] = std::move(*t);
  }
  auto def = mysql_row_opt_text(row, 4);
  auto comment = mysql_row_opt_text(row, 5);
  auto extra = mysql_row_text(row, 6);
  if (!def) return dv::unexpected(std::move(def).error());
  if (!comment) return dv::unexpected(std::move(comment).error());
  if (!extra) return dv::unexpected(std::move(extra).error());
  c.column_default = std::move(*def);
  c.column_comment = std::move(*comment);
  c.extra = std::move(*extra);
  // These follow EXTRA in the select list: i = 0, 1, 2 reads cells 7, 8 and 9.
  std::optional<std::string>* optional[] = {&c.generated_expression, &c.character_set, &c.collation};
  for (std::size_t i = 0; i < std::size(optional); ++i) {
    auto t = mysql_row_opt_text(row, 7 + i);
    if (!t) return dv::unexpected(std::move(t).error());
    *optional[i] = std::move(*t);
  }
  return c;
}

}  // namespace

// Takes the row by value so that its texts can be moved out. The flags are worked out from EXTRA,
// which is read but not moved, so later tests still see it whole.
ColumnDef mysql_column_def(MysqlColumnRow row) {
  ColumnDef c;
  c.name = std::move(row.name);
  // The server's full type text, such as "varchar(20)", is carried as it stands rather than
  // parsed.
  c.data_type.kind = DataType::Kind::Raw;
  c.data_type.raw = std::move(row.column_type);
  c.nullable = row.is_nullable == "YES";
  // True for each column of a composite primary key, so several columns can carry it.
  c.primary_key = row.column_key == "PRI";
  // Unlike the tests below, this one is case-sensitive and expects lower case.
  c.auto_increment = row.extra.find("auto_increment") != std::string::npos;
  // VIRTUAL GENERATED, STORED GENERATED, and the DEFAULT_GENERATED that
  // marks a column whose default is an expression.
  c.generated = upper_contains(row.extra, "GENERATED");
  c.invisible = upper_contains(row.extra, "INVISIBLE");
  c.unique = false;  // unique keys are listed among the indexes
  c.default_value = std::move(row.column_default);
  c.comment = std::move(row.column_comment);
  // MySQL 8 writes an empty expression for an ordinary column, MariaDB NULL;
  // a default's expression is no generation.
  const bool stored = upper_contains(row.extra, "STORED") || upper_contains(row.extra, "PERSISTENT");
  // With "STORED GENERATED" the expression is taken and marked stored; with "VIRTUAL GENERATED" it
  // is taken and not stored. "DEFAULT_GENERATED" holds neither word, so the column has generated
  // set but no expression.
  if (row.generated_expression && !row.generated_expression->empty() &&
      (stored || upper_contains(row.extra, "VIRTUAL"))) {
    c.generated_expression = std::move(row.generated_expression);
    c.generated_stored = stored;
  }
  c.charset = std::move(row.character_set);
  c.collation = std::move(row.collation);
  return c;
}

// Takes what stands before the first underscore: "utf8mb4_0900_ai_ci" gives "utf8mb4". Without
// one, find answers npos and substr keeps the whole name, so "binary" stays "binary".
std::string charset_of_collation(std::string_view collation) {
  return std::string(collation.substr(0, collation.find('_')));
}

// The table's own collation wins; the server's flavour and version matter only when there is none.
std::string mysql_table_charset(const std::optional<std::string>& table_collation,
                                const std::optional<std::string>& server_version) {
  if (table_collation) return charset_of_collation(*table_collation);
  const auto [family, version] = detect_server_flavour(EngineKind::Mysql, server_version);
  const char* collation = "utf8mb4_general_ci";
  // An unknown MySQL version is treated like 8 or later.
  if (family == ServerFlavour::Mysql && (!version || version->major >= 8)) collation = "utf8mb4_0900_ai_ci";
  return charset_of_collation(collation);
}

// Runs its queries one after another on a single leased connection and fills one TableDef. Any
// failure returns the error instead of a partial definition, while an empty result is not a
// failure.
DbResult<TableDef> MysqlEngine::get_table_def(const ConnectionHandle& h, const std::string& database,
                                              const std::string& table) {
  auto pool = mysql_pool_for_session(h.session_id);
  if (!pool) return db_fail(std::move(pool).error());
  auto lease = (*pool)->acquire();
  if (!lease) return db_fail(DbError::query(std::move(lease).error()));
  MysqlConnection& conn = **lease;
  // Bound to the two markers of every statement below, schema first and table second.
  const std::vector<CellValue> names{database, table};
  TableDef def;
  def.name = table;

  auto columns = mysql_select(conn, kColumns, names);
  if (!columns) return db_fail(std::move(columns).error());
  def.columns.reserve(columns->rows.size());
  for (const auto& row : columns->rows) {
    auto c = column_row(row);
    if (!c) return db_fail(DbError::query(std::move(c).error()));
    def.columns.push_back(mysql_column_def(std::move(*c)));
  }

  auto options = mysql_select(conn, kOptions, names);
  if (!options) return db_fail(std::move(options).error());
  std::optional<std::string> collation;
  // Without a row, engine and collation stay unset and the charset falls back to the server's.
  if (!options->rows.empty()) {
    auto engine = mysql_row_opt_text(options->rows[0], 0);
    auto coll = mysql_row_opt_text(options->rows[0], 1);
    if (!engine || !coll) return db_fail(DbError::query(!engine ? engine.error() : coll.error()));
    def.engine = std::move(*engine);
    collation = std::move(*coll);
    def.collation = collation;
  }
  def.charset = mysql_table_charset(collation, h.server_version);

  auto indexes = mysql_select(conn, kIndexes, names);
  if (!indexes) return db_fail(std::move(indexes).error());
  for (const auto& row : indexes->rows) {
    auto name = mysql_row_text(row, 0);
    auto column = mysql_row_text(row, 1);
    // Anything but an integer cell fails the call, as uniqueness could not be told.
    const auto* non_unique = row.size() > 2 ? std::get_if<std::int64_t>(&row[2]) : nullptr;
    if (!name || !column || !non_unique)
      return db_fail(DbError::query(!name ? name.error() : !column ? column.error() : "NON_UNIQUE bir tamsayı değil"));
    // A NULL SUB_PART means the whole column is indexed and becomes prefix 0.
    const auto* sub_part = row.size() > 3 ? std::get_if<std::int64_t>(&row[3]) : nullptr;
    const auto prefix = static_cast<std::uint32_t>(sub_part && *sub_part > 0 ? *sub_part : 0);
    // Rows of one index are gathered by name. An index on a and the first 10 characters of b
    // arrives as two rows and ends with columns {a, b} and prefix_lengths {0, 10}; the two lists
    // must grow together.
    auto it = std::find_if(def.indexes.begin(), def.indexes.end(), [&](const IndexDef& i) { return i.name == *name; });
    if (it != def.indexes.end()) {
      it->columns.push_back(std::move(*column));
      it->prefix_lengths.push_back(prefix);
      continue;
    }
    IndexDef index;
    index.name = std::move(*name);
    index.columns.push_back(std::move(*column));
    index.prefix_lengths.push_back(prefix);
    // Set from the index's first row only, since the flag is the same on all its rows.
    index.unique = *non_unique == 0;
    def.indexes.push_back(std::move(index));
  }

  auto keys = mysql_select(conn, kForeignKeys, names);
  if (!keys) return db_fail(std::move(keys).error());
  // A table without foreign keys is done here and spares the rules query.
  if (keys->rows.empty()) return def;
  auto rule_rows = mysql_select(conn, kForeignKeyRules, names);
  if (!rule_rows) return db_fail(std::move(rule_rows).error());
  auto rules = key_rules(*rule_rows);
  if (!rules) return db_fail(DbError::query(std::move(rules).error()));
  for (const auto& row : keys->rows) {
    auto key = foreign_key_row(row, database, *rules);
    if (!key) return db_fail(DbError::query(std::move(key).error()));
    // The first star opens the Expected, the second the optional inside it.
    if (*key) add_foreign_key_row(def.foreign_keys, std::move(**key));
  }
  return def;
}

}  // namespace dv::db::mysql
