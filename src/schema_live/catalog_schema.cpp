/*
 * Turns the rows of the catalog queries into a schema of the model, rewriting types and defaults
 * by the rules of each dialect. build_schema_from_catalog feeds the column rows to read_column,
 * which fills a TableRegistry, and then lets the index, foreign key, check and option passes work
 * on the same registry. Under MySQL and MariaDB the indexes that belong to foreign keys are
 * dropped after that, since the test needs both lists filled. Sorting comes last, so the order of
 * the output rests on names and ids rather than on the order of the rows.
 */
#include "schema_live/catalog_schema.h"

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/number.h"
#include "db/quoting/quoting.h"
#include "schema_core/ddl/support_index.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/catalog_cells.h"
#include "schema_live/catalog_passes.h"

namespace dv::schema_live {

namespace sc = dv::schema_core;

namespace {

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// A text default as a literal, its quotes doubled.

// The text without the pairs of parentheses that enclose all of it.
std::string_view without_outer_parens(std::string_view s) {
  while (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    int depth = 0;
    bool encloses = true;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] == '(') ++depth;
      // The last character is left out of the scan, so a depth of 0 here means that the first
      // parenthesis closes early. (a)+(b) does so at index 2 and stays whole, while ((now()))
      // loses two pairs and gives now().
      if (s[i] == ')' && --depth == 0) {
        encloses = false;
        break;
      }
    }
    if (!encloses) break;
    s = s.substr(1, s.size() - 2);
  }
  return s;
}

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

// The token of a default that is one function call and nothing else: an
// expression around the function (now() + interval) is kept as delivered.
std::optional<std::string> time_or_uuid_token(std::string_view delivered) {
  // Trimmed, unwrapped and lower-cased before the comparison, so (GETDATE()) is matched as
  // getdate() and gives now.
  const std::string f = text::ascii_lower(without_outer_parens(text::trim(delivered)));
  if (is_one_of(f, {"getutcdate()", "sysutcdatetime()"})) return "now_utc";
  if (is_one_of(f, {"now()", "current_timestamp", "getdate()", "sysdatetime()"})) return "now";
  if (f == "newid()") return "new_uuid";
  return std::nullopt;
}

// SQL Server delivers a default wrapped in parentheses, so the function test and the unwrapping
// come before the text is judged. Null and the word NULL both mean no default; a blank text gives
// an empty string instead, which is not the same as null.
std::optional<std::string> mssql_default(const std::optional<std::string>& delivered) {
  if (!delivered) return std::nullopt;
  if (auto token = time_or_uuid_token(*delivered)) return token;
  std::string_view s = text::trim(*delivered);
  if (s.size() > 1 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
  if (s.empty()) return std::string();
  if (s.front() == '\'') return std::string(s);
  // The N prefix of a national string is dropped and the quotes stay: (N'abc') arrives here as
  // N'abc' and leaves as 'abc'.
  if (s.front() == 'N' && contains(s, "'")) {
    while (!s.empty() && s.front() == 'N') s.remove_prefix(1);
    return std::string(s);
  }
  if (text::ascii_iequals(s, "null")) return std::nullopt;
  return std::string(s);
}

// MySQL can deliver a string default without its quotes, so the text alone does not tell a string
// from an expression. Forms that can be recognised by themselves return first, and the column type
// settles the rest: active on a varchar(20) becomes 'active', while on an int it comes back
// unchanged.
std::optional<std::string> mysql_default(const std::optional<std::string>& delivered,
                                         const std::optional<std::string>& extra, std::string_view type_text) {
  if (!delivered || text::ascii_iequals(*delivered, "null")) return std::nullopt;
  const std::string& s = *delivered;
  // DEFAULT_GENERATED marks an expression default. It has to return before the type test below,
  // which would quote the expression of a datetime column as if it were text.
  if (extra && contains(text::ascii_lower(*extra), "default_generated")) return s;
  if (s.starts_with('(') || s.starts_with('\'')) return s;
  std::string upper = s;
  for (char& c : upper) c = text::ascii_upper(c);
  if (is_one_of(upper, {"NOW()", "UUID()", "CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP()"}) ||
      upper.starts_with("CURRENT_TIMESTAMP("))
    return s;
  if (text::is_decimal_number(s) || upper == "TRUE" || upper == "FALSE") return s;
  const std::string type = text::ascii_lower(type_text);
  // The words are looked for anywhere in the type text: char also covers varchar, text covers
  // longtext, and time covers timestamp.
  for (std::string_view word : {"char", "text", "enum", "set", "date", "time", "json"})
    if (contains(type, word)) return db::quote_literal_doubled(db::ServerFlavour::Postgresql, s);
  return s;
}

std::optional<std::string> postgres_default(const std::optional<std::string>& delivered) {
  if (!delivered) return std::nullopt;
  const std::string& s = *delivered;
  const std::string lower = text::ascii_lower(s);
  // The sequence call is no default of the model; read_column has already set auto_increment from
  // the same text.
  if (lower.starts_with("nextval(")) return std::nullopt;
  // The other tokens are not taken here. Their texts all hold a parenthesis, so the tests below
  // keep them as delivered.
  if (auto token = time_or_uuid_token(s); token && *token == "now") return token;
  if (is_one_of(lower, {"true", "false", "null"})) return lower;
  if (text::is_decimal_number(s)) return s;
  if (!s.empty() && (s.front() == '\'' || contains(s, "("))) return s;
  if (contains(s, " ") || contains(s, "::")) return s;
  return db::quote_literal_doubled(db::ServerFlavour::Postgresql, s);
}

std::string mssql_type_text(std::string type, const CatalogRow& row) {
  type = text::ascii_lower(type);
  const auto max_length = catalog_int(row, "max_length");
  const auto precision = catalog_int(row, "precision");
  const auto scale = catalog_int(row, "scale");
  const bool bytes = is_one_of(type, {"char", "varchar", "binary", "varbinary"});
  const bool wide = is_one_of(type, {"nchar", "nvarchar"});
  if (bytes || wide) {
    // SQL Server reports -1 for a (max) type. A missing or zero length passes both tests and
    // leaves the bare type name.
    if (max_length && *max_length == -1) return type + "(max)";
    // The length counts bytes and the wide types use two for each character, so 100 gives
    // nvarchar(50) but varchar(100).
    if (max_length && *max_length > 0) return type + "(" + std::to_string(wide ? *max_length / 2 : *max_length) + ")";
    return type;
  }
  if (is_one_of(type, {"decimal", "numeric"}) && precision && scale)
    return type + "(" + std::to_string(*precision) + "," + std::to_string(*scale) + ")";
  if (is_one_of(type, {"time", "datetime2", "datetimeoffset"}) && scale)
    return type + "(" + std::to_string(*scale) + ")";
  return type;
}

// One row adds at most one column. A row without a table name is ignored, while one that lacks
// just the column name still registers its table, because table_entry runs before that check.
void read_column(TableRegistry& registry, const sc::DialectRules& rules, const CatalogRow& row) {
  const auto table_name = catalog_text(row, "table_name");
  if (!table_name) return;
  const std::string_view d = rules.name();
  const bool mysql = d == "mysql" || d == "mariadb";
  const auto schema_name = catalog_text(row, "schema_name");
  sc::Table& table = table_entry(registry, rules.supports_schemas() ? schema_name : std::nullopt, *table_name);
  auto name = catalog_text(row, "column_name");
  if (!name) return;
  // The first row for a name wins, so a repeated row cannot add the column twice.
  for (const auto& c : table.columns)
    if (c.name == *name) return;

  const std::string type_text = catalog_text(row, "type_text").value_or(catalog_text(row, "type_name").value_or("text"));
  std::string native;
  if (d == "mssql") {
    native = mssql_type_text(type_text, row);
  } else {
    native = std::string(text::trim(type_text));
    // MySQL and MariaDB store BOOL as tinyint(1), so the name is restored before the type is
    // mapped. The whole text is compared, which leaves tinyint(4) alone.
    if (mysql && text::ascii_iequals(native, "tinyint(1)")) native = "bool";
  }
  const auto extra = catalog_text(row, "extra");
  const std::string extra_lower = text::ascii_lower(extra.value_or(""));
  sc::Column col;
  // The sign lives in its own field. Handing it to map_native_type takes the word out of the type,
  // so int(10) unsigned is mapped as int(10) with unsigned_ set.
  col.unsigned_ = mysql && (contains(extra_lower, "unsigned") || contains(text::ascii_lower(type_text), "unsigned"));
  NativeType mapped = map_native_type(rules, native, col.unsigned_);
  // Must be built before the next line moves the name away. Column id of table users without a
  // schema gives col:users.id.
  col.id = "col:" + table_key(table.schema, table.name) + "." + *name;
  col.name = std::move(*name);
  col.data_type = std::move(mapped.data_type);
  col.raw_dialect = std::move(mapped.raw_dialect);
  const auto nullable = catalog_text(row, "is_nullable");
  // A missing answer counts as nullable; a text other than these three, such as NO, makes the
  // column not null.
  col.nullable = !nullable || is_one_of(text::ascii_lower(*nullable), {"1", "yes", "true"});
  col.charset = catalog_text(row, "character_set_name");
  col.collation = catalog_text(row, "collation_name");
  col.comment = catalog_text(row, "column_comment");
  col.auto_increment = catalog_bool(row, "is_identity").value_or(false) || contains(extra_lower, "auto_increment");
  col.identity_seed = catalog_int(row, "seed_value");
  col.identity_increment = catalog_int(row, "increment_value");
  if (d == "postgres") {
    // PostgreSQL stores a for GENERATED ALWAYS and d for GENERATED BY DEFAULT. Both count as
    // auto-increment, and a missing cell equals neither.
    const auto identity = catalog_text(row, "attidentity");
    if (identity == "d" || identity == "a") col.auto_increment = true;
    if (identity == "a") col.identity_always = true;
  }
  std::optional<std::string> delivered;
  if (mysql) {
    delivered = catalog_text(row, "column_default");
  } else if (d == "mssql") {
    delivered = catalog_text(row, "default_def");
  } else {
    delivered = catalog_text(row, "default_expr");
    // A serial column: its sequence is the auto-increment a plan recreates.
    if (d == "postgres" && delivered && text::ascii_lower(*delivered).starts_with("nextval(")) col.auto_increment = true;
  }
  // PostgreSQL keeps the expression of a stored generated column among the defaults, so it arrives
  // as default_expr. The reset is needed because a moved-from optional still holds a value, which
  // catalog_default would then read as a default.
  if (d == "postgres" && catalog_text(row, "attgenerated") == "s") {
    col.generated_expression = std::move(delivered);
    col.generated_stored = true;
    delivered.reset();
  }
  col.default_value = catalog_default(d, delivered, extra, type_text);
  // An empty expression is what an ordinary column can deliver, and it must not mark the column as
  // generated. For the others EXTRA says STORED or VIRTUAL, which decides the flag.
  if (auto gen = catalog_text(row, "generation_expression"); gen && !gen->empty()) {
    col.generated_expression = std::move(gen);
    col.generated_stored = contains(extra_lower, "stored");
  }
  if (catalog_bool(row, "is_computed").value_or(false)) {
    col.generated_expression = catalog_text(row, "computed_def");
    col.generated_stored = true;
  }
  table.columns.push_back(std::move(col));
}

// MySQL and MariaDB create an index for a foreign key under the key's own
// name on its columns, and a plan creates its support index for a key that
// nothing else serves; either belongs to the key. Read as an index of its
// own, the first would make a plan create a second object of that name, and
// the second would be one more index than the design a plan was made from.
void drop_key_support_indexes(sc::Table& table, const sc::DialectRules& rules) {
  const auto belongs_to_key = [&](const sc::Index& ix) {
    // An index with any of these traits is kept at once. The name check also guards the
    // dereference of ix.name below.
    if (ix.unique || !ix.name || ix.filter || !ix.include.empty() || !ix.descending.empty()) return false;
    return std::any_of(table.foreign_keys.begin(), table.foreign_keys.end(), [&](const sc::ForeignKey& fk) {
      // The same columns in the same order: an index on (a, b) does not belong to a key on (a) or
      // on (b, a).
      if (fk.columns != ix.columns) return false;
      if (fk.name == ix.name) return true;
      return text::ascii_iequals(*ix.name, *sc::fk_support_index(table, fk, rules).name) &&
             !sc::foreign_key_served(table, fk, &ix);
    });
  };
  // Kept indexes are copied, not moved, because foreign_key_served still reads the table while
  // later indexes are tested. The list is replaced after the last test.
  std::vector<sc::Index> kept;
  for (const auto& ix : table.indexes)
    if (!belongs_to_key(ix)) kept.push_back(ix);
  table.indexes = std::move(kept);
}

}  // namespace

// The dialect names are compared exactly, so an alias has to be resolved to the name of its rules
// first. A dialect without a branch here gets its text back unchanged.
std::optional<std::string> catalog_default(std::string_view dialect, const std::optional<std::string>& delivered,
                                           const std::optional<std::string>& extra, std::string_view type_text) {
  if (dialect == "mssql") return mssql_default(delivered);
  if (dialect == "mysql" || dialect == "mariadb") return mysql_default(delivered, extra, type_text);
  if (dialect == "postgres") return postgres_default(delivered);
  return delivered;
}

Expected<sc::Schema> build_schema_from_catalog(std::string_view dialect, std::string_view schema_name,
                                               const CatalogResults& results) {
  const sc::DialectRules* rules = sc::normalize_dialect_name(dialect);
  if (!rules) return unexpected("Bilinmeyen dialect: " + std::string(dialect));
  sc::Schema schema = sc::new_schema(std::string(schema_name), std::string(dialect));
  // No answers at all is not an error but a schema without tables.
  if (results.empty()) return schema;

  TableRegistry registry;
  if (auto it = results.find("columns"); it != results.end())
    for (const auto& row : it->second.rows) read_column(registry, *rules, CatalogRow{it->second.columns, row});
  using Pass = void (*)(TableRegistry&, const sc::DialectRules&, const db::QueryResult&);
  // These passes take a whole answer at once, in this order and after the columns. A query without
  // an entry is skipped.
  const std::pair<std::string_view, Pass> passes[] = {{"indexes", read_catalog_indexes},
                                                      {"foreign_keys", read_catalog_foreign_keys},
                                                      {"checks", read_catalog_checks},
                                                      {"table_options", read_catalog_table_options}};
  for (const auto& [name, pass] : passes)
    if (auto it = results.find(name); it != results.end()) pass(registry, *rules, it->second);

  const bool mysql = rules->name() == "mysql" || rules->name() == "mariadb";
  for (auto& [key, table] : registry) {
    if (mysql) drop_key_support_indexes(table, *rules);
    sort_table_parts(table, true);
  }
  schema.tables = collect_tables(registry);
  // collect_tables gives key order, in which the schema counts first. This sort puts the name
  // first and, being stable, leaves equal names in key order: a.users, b.orders, b.users become
  // b.orders, a.users, b.users.
  std::stable_sort(schema.tables.begin(), schema.tables.end(),
                   [](const sc::Table& a, const sc::Table& b) { return a.name < b.name; });
  return schema;
}

}  // namespace dv::schema_live
