#include "schema_live/sqlite_schema.h"

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/catalog_cells.h"
#include "schema_live/catalog_tables.h"
#include "schema_live/sqlite_create_text.h"

namespace dv::schema_live {

namespace sc = dv::schema_core;

namespace {

// Stands in as the filter when a partial index's WHERE text cannot be found, so the index is still
// seen to be partial.
constexpr std::string_view kPartialMark = "<kısmi index>";

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = text::ascii_upper(c);
  return out;
}

// Null when the key has no answer, which callers treat as nothing to read. The pointer refers into
// ANSWERS and lasts only as long as that map entry.
const db::QueryResult* answer(const SqliteTableAnswers& answers, std::string_view key) {
  const auto it = answers.find(key);
  return it == answers.end() ? nullptr : &it->second;
}

template <class Fn>
void each_row(const db::QueryResult& result, Fn&& fn) {
  for (const auto& cells : result.rows) fn(CatalogRow{result.columns, cells});
}

// A cell that gives no integer counts as not set.
bool flag(const CatalogRow& row, std::string_view name) { return catalog_int(row, name).value_or(0) != 0; }

// Fills the columns in row order and gathers the primary key on the way. Nullability and
// auto-increment of key columns are settled afterwards, once the whole key is known.
void read_columns(sc::Table& table, const std::string& create, const db::QueryResult& xinfo) {
  std::vector<std::pair<std::int64_t, std::string>> key;
  std::vector<std::string> declared;  // the declared type of each column, in column order
  each_row(xinfo, [&](const CatalogRow& row) {
    auto name = catalog_text(row, "name");
    // Skips the row before anything is pushed, so declared and table.columns stay index for index
    // in step.
    if (!name) return;
    std::string type = catalog_text(row, "type").value_or("");
    // SQLite allows a column without a type; it is shown as text.
    if (type.empty()) type = "text";
    NativeType mapped = map_native_type(sc::sqlite_rules(), type, false);
    sc::Column col;
    col.id = "col:" + table.name + "." + *name;
    col.data_type = std::move(mapped.data_type);
    col.raw_dialect = std::move(mapped.raw_dialect);
    col.nullable = !flag(row, "notnull");
    col.default_value = catalog_text(row, "dflt_value");
    // NULL, Null and null all become the one spelling "null".
    if (col.default_value && text::ascii_iequals(*col.default_value, "null")) col.default_value = "null";
    // hidden 2 and 3: a virtual and a stored generated column.
    const std::int64_t hidden = catalog_int(row, "hidden").value_or(0);
    if (hidden == 2 || hidden == 3) {
      col.generated_expression = sqlite_generated_expression(create, *name);
      col.generated_stored = hidden == 3;
    }
    // pk is the column's place in the key counted from 1, and 0 for a column outside it.
    if (const std::int64_t pos = catalog_int(row, "pk").value_or(0); pos >= 1) key.emplace_back(pos, *name);
    // Moved only here, after the id, the expression lookup and the key have used the name.
    col.name = std::move(*name);
    declared.push_back(std::move(type));
    table.columns.push_back(std::move(col));
  });
  // Key order can differ from column order: for columns a, b with PRIMARY KEY (b, a) the rows give
  // (2, a), (1, b), and sorting yields b, a.
  std::stable_sort(key.begin(), key.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (key.empty()) return;
  sc::PrimaryKey pk;
  for (auto& k : key) pk.columns.push_back(std::move(k.second));
  // SQLite enforces NOT NULL on the key of a WITHOUT ROWID table and on a
  // rowid alias (a lone key declared INTEGER) without saying so.
  const auto first_named = [&](const std::string& n) {
    return std::find_if(table.columns.begin(), table.columns.end(), [&](const sc::Column& c) { return c.name == n; });
  };
  if (table.without_rowid) {
    for (const auto& n : pk.columns)
      if (auto it = first_named(n); it != table.columns.end()) it->nullable = false;
  }
  if (pk.columns.size() == 1) {
    if (auto it = first_named(pk.columns.front()); it != table.columns.end()) {
      if (text::ascii_lower(it->data_type).find("int") != std::string::npos) it->auto_increment = true;
      const auto at = static_cast<std::size_t>(it - table.columns.begin());
      // Tests the declared text rather than the mapped type, since only INTEGER itself makes a
      // rowid alias: a lone INT or BIGINT key keeps the nullability its row reported.
      if (!table.without_rowid && text::ascii_iequals(text::trim(declared[at]), "integer")) it->nullable = false;
    }
  }
  table.primary_key = std::move(pk);
}

// The list has one row per column pair, and the rows of one constraint share an id. They are
// grouped by id first and then joined in seq order, so row order does not matter.
void read_foreign_keys(sc::Table& table, const db::QueryResult& list) {
  struct Header {
    std::string target;
    std::optional<std::string> on_delete, on_update;
  };
  struct Pair {
    std::int64_t seq;
    std::string from, to;
  };
  std::map<std::int64_t, Header> headers;
  std::map<std::int64_t, std::vector<Pair>> pairs;
  each_row(list, [&](const CatalogRow& row) {
    const std::int64_t id = catalog_int(row, "id").value_or(0);
    // The first row with a target sets the header; the later rows of a composite key add only
    // their pairs.
    if (auto target = catalog_text(row, "table"); target && !headers.contains(id))
      headers[id] = {*target, normalize_fk_action(catalog_text(row, "on_delete")),
                     normalize_fk_action(catalog_text(row, "on_update"))};
    // A missing "to" is kept as an empty string, the mark resolve_key_references looks for.
    pairs[id].push_back({catalog_int(row, "seq").value_or(0), catalog_text(row, "from").value_or(""),
                         catalog_text(row, "to").value_or("")});
  });
  // Goes by headers, so an id that never had a target yields no foreign key.
  for (auto& [id, header] : headers) {
    auto& cols = pairs[id];
    std::stable_sort(cols.begin(), cols.end(), [](const Pair& a, const Pair& b) { return a.seq < b.seq; });
    sc::ForeignKey fk;
    fk.id = "fk:" + table.name + "." + std::to_string(id);
    for (auto& p : cols) {
      fk.columns.push_back(std::move(p.from));
      fk.ref_columns.push_back(std::move(p.to));
    }
    fk.ref_table = std::move(header.target);
    fk.on_delete = std::move(header.on_delete);
    fk.on_update = std::move(header.on_update);
    table.foreign_keys.push_back(std::move(fk));
  }
}

void read_indexes(sc::Table& table, const SqliteTableAnswers& answers, const db::QueryResult& list) {
  each_row(list, [&](const CatalogRow& row) {
    auto name = catalog_text(row, "name");
    // The primary key was already read from table_xinfo, so its backing index is not listed again.
    if (!name || catalog_text(row, "origin") == "pk") return;
    sc::Index ix;
    ix.id = "idx:" + table.name + "." + *name;
    ix.unique = flag(row, "unique");
    if (flag(row, "partial")) {
      std::optional<std::string> where;
      if (const auto* sql = answer(answers, "index_sql:" + *name); sql && !sql->rows.empty())
        if (auto text = catalog_text(CatalogRow{sql->columns, sql->rows.front()}, "sql"))
          where = sqlite_index_where(*text);
      ix.filter = where ? std::move(*where) : std::string(kPartialMark);
    }
    if (const auto* info = answer(answers, "index_info:" + *name)) {
      std::vector<std::pair<std::int64_t, std::string>> cols;
      each_row(*info, [&](const CatalogRow& r) {
        // A key part without a name, such as an expression, is left out of the columns.
        if (auto c = catalog_text(r, "name")) cols.emplace_back(catalog_int(r, "seqno").value_or(0), std::move(*c));
      });
      std::stable_sort(cols.begin(), cols.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto& c : cols) ix.columns.push_back(std::move(c.second));
    }
    ix.name = std::move(name);
    table.indexes.push_back(std::move(ix));
  });
}

// A reference without a column list names the parent's primary key.
void resolve_key_references(TableRegistry& registry) {
  for (auto& [key, table] : registry) {
    for (auto& fk : table.foreign_keys) {
      // Leaves alone a foreign key whose parent columns are all named.
      if (std::none_of(fk.ref_columns.begin(), fk.ref_columns.end(), [](const auto& c) { return c.empty(); }))
        continue;
      auto parent = registry.find(fk.ref_table);
      // SQLite table names ignore ASCII case, so REFERENCES Users still finds users when the exact
      // lookup fails.
      if (parent == registry.end())
        parent = std::find_if(registry.begin(), registry.end(),
                              [&](const auto& e) { return text::ascii_iequals(e.first, fk.ref_table); });
      if (parent == registry.end() || !parent->second.primary_key) continue;
      const auto& pk = parent->second.primary_key->columns;
      // Replaces the list only when the counts match: two empty names against a key (x, y) become
      // x, y, while against a one-column key they stay empty.
      if (pk.size() == fk.ref_columns.size()) fk.ref_columns = pk;
    }
  }
}

}  // namespace

sc::Schema introspect_sqlite(std::string_view database, const db::QueryResult& listing, const SqliteAnswers& answers) {
  sc::Schema schema = sc::new_schema(std::string(database), "sqlite");
  TableRegistry registry;
  std::map<std::string, std::string, std::less<>> creates;
  each_row(listing, [&](const CatalogRow& row) {
    auto name = catalog_text(row, "name");
    // A listed table without an entry in ANSWERS is out of scope.
    if (!name || !answers.contains(*name)) return;
    std::string create = catalog_text(row, "sql").value_or("");
    sc::Table table = sc::new_table(*name);
    table.id = table_id(std::nullopt, *name);
    const std::string upper = ascii_upper(create);
    table.without_rowid = upper.find("WITHOUT ROWID") != std::string::npos;
    const auto close = upper.rfind(')');
    // Looks only after the last closing parenthesis, where table options stand, so a column named
    // strict does not count.
    table.strict = upper.find("STRICT", close == std::string::npos ? 0 : close) != std::string::npos;
    creates[*name] = std::move(create);
    registry[*name] = std::move(table);
  });
  for (const auto& [name, table_answers] : answers) {
    const auto it = registry.find(name);
    // Answers for a table the listing did not name are dropped.
    if (it == registry.end()) continue;
    sc::Table& table = it->second;
    if (const auto* xinfo = answer(table_answers, "table_xinfo")) read_columns(table, creates[name], *xinfo);
    if (const auto* fks = answer(table_answers, "foreign_keys")) read_foreign_keys(table, *fks);
    if (const auto* list = answer(table_answers, "index_list")) read_indexes(table, table_answers, *list);
  }
  // Has to follow the whole loop above: a parent may come later in name order than the table that
  // refers to it.
  resolve_key_references(registry);
  for (auto& [key, table] : registry) sort_table_parts(table, false);
  schema.tables = collect_tables(registry);
  return schema;
}

}  // namespace dv::schema_live
