/*
 * Turns the answers of the catalog queries into primary keys, indexes, foreign keys, check
 * constraints and table options on tables already in the registry. Index and foreign key answers
 * have one row per column, so their rows are first grouped by key, then collected, sorted by
 * ordinal and stored as one object. Checks and table options are handled row by row. Rows whose
 * table is not registered are skipped, so the registry must be filled before these passes run. One
 * reader serves the different engines by trying each engine's labels in turn, a missing label
 * simply giving no value.
 */
#include <algorithm>
#include <map>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "schema_live/catalog_cells.h"
#include "schema_live/catalog_passes.h"

namespace dv::schema_live {

namespace sc = dv::schema_core;

namespace {

// Row positions by group key, visited in byte order of the keys.
using Groups = std::map<std::string, std::vector<std::size_t>>;

// Rows of one group need not be adjacent. Positions are pushed in ascending order, so a group
// keeps the order of the answer, and a group exists only once a row is pushed, so
// positions.front() is there for the callers.
Groups group_rows(const db::QueryResult& result, const std::vector<std::string_view>& names) {
  Groups groups;
  for (std::size_t i = 0; i < result.rows.size(); ++i)
    groups[catalog_group_key(CatalogRow{result.columns, result.rows[i]}, names)].push_back(i);
  return groups;
}

// The registered table of a row, or none; the schema counts only where the
// dialect keys tables by it.
sc::Table* find_table(TableRegistry& registry, const sc::DialectRules& rules, const std::optional<std::string>& schema,
                      const std::string& name) {
  const auto it = registry.find(table_key(rules.supports_schemas() ? schema : std::nullopt, name));
  return it == registry.end() ? nullptr : &it->second;
}

// The table of a row by its own schema and table name; a row without a
// table name has none.
sc::Table* row_table(TableRegistry& registry, const sc::DialectRules& rules, const CatalogRow& row) {
  const auto name = catalog_text(row, "table_name");
  return name ? find_table(registry, rules, catalog_text(row, "schema_name"), *name) : nullptr;
}

// B is read only when A is missing or gives no value; an empty text under A still wins.
std::optional<std::string> first_text(const CatalogRow& row, std::string_view a, std::string_view b) {
  if (auto t = catalog_text(row, a)) return t;
  return catalog_text(row, b);
}

// One key part while its index is being collected. Direction travels with the name, so sorting by
// ordinal cannot separate them.
struct KeyColumn {
  std::string name;
  std::int64_t ordinal = 0;
  bool descending = false;
};

}  // namespace

// Codes are compared in lower case as PostgreSQL stores them; blanks around a code are ignored and
// an unknown code gives none.
std::optional<std::string> pg_fk_action(const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  const std::string_view c = text::trim(*code);
  if (c == "a") return "NO ACTION";
  if (c == "c") return "CASCADE";
  if (c == "d") return "SET DEFAULT";
  if (c == "n") return "SET NULL";
  if (c == "r") return "RESTRICT";
  return std::nullopt;
}

// Flags, type and filter are taken from a group's first row, since the queries repeat them on each
// row of an index; only the columns come from all rows. The primary key is assigned but indexes
// are appended, so a second run over the same registry would double the indexes.
void read_catalog_indexes(TableRegistry& registry, const sc::DialectRules& rules, const db::QueryResult& result) {
  const bool pg = rules.name() == "postgres";
  for (const auto& [key, positions] : group_rows(result, {"schema_name", "table_name", "index_name"})) {
    const CatalogRow first{result.columns, result.rows[positions.front()]};
    sc::Table* table = find_table(registry, rules, catalog_text(first, "schema_name"),
                                  catalog_text(first, "table_name").value_or(""));
    if (!table) continue;
    std::string name = catalog_text(first, "index_name").value_or("");
    // MySQL's answer has no primary key flag; its primary key is recognised by the index name
    // PRIMARY.
    const bool primary = catalog_bool(first, "is_primary_key").value_or(false) ||
                         (pg && catalog_bool(first, "indisprimary").value_or(false)) ||
                         text::ascii_iequals(name, "primary");
    // MySQL reports the opposite flag, so a NON_UNIQUE of 0 means unique. It is compared as text
    // so that a missing label does not count as 0.
    const bool unique = catalog_bool(first, "is_unique").value_or(false) ||
                        catalog_bool(first, "indisunique").value_or(false) ||
                        text::trim(catalog_text(first, "non_unique").value_or("")) == "0";
    const bool unique_constraint = catalog_bool(first, "is_unique_constraint").value_or(false);
    // Stays unset when the engine says nothing about clustering, which differs from false.
    std::optional<bool> clustered;
    std::string type_desc = catalog_text(first, "type_desc").value_or("");
    for (char& c : type_desc) c = text::ascii_upper(c);
    // "NONCLUSTERED" contains "CLUSTERED", so it has to be tested first.
    if (type_desc.find("NONCLUSTERED") != std::string::npos) {
      clustered = false;
    } else if (type_desc.find("CLUSTERED") != std::string::npos) {
      clustered = true;
    } else if (pg) {
      clustered = catalog_bool(first, "indisclustered");
    }

    // A key part without a column is an expression (PostgreSQL's, MySQL's
    // functional parts), which the model cannot hold: read as its plain
    // columns alone it would be another index, which a plan would make.
    const bool on_expression = std::any_of(positions.begin(), positions.end(), [&](std::size_t at) {
      return !catalog_text(CatalogRow{result.columns, result.rows[at]}, "column_name");
    });
    if (on_expression) continue;
    std::vector<KeyColumn> keys;
    std::vector<std::string> include;
    for (std::size_t at : positions) {
      const CatalogRow row{result.columns, result.rows[at]};
      // The on_expression check has already dropped groups with a row lacking a column name, so
      // both moves below may dereference column without a test.
      auto column = catalog_text(row, "column_name");
      // Included columns carry no sort position and stay in the order of the answer.
      if (catalog_bool(row, "is_included_column").value_or(false) || catalog_bool(row, "is_include").value_or(false)) {
        include.push_back(std::move(*column));
        continue;
      }
      KeyColumn k;
      k.name = std::move(*column);
      // MySQL and PostgreSQL answer with ord, SQL Server with key_ordinal. With neither, all parts
      // get 0 and the stable sort leaves them in the order of the answer.
      k.ordinal = catalog_int(row, "ord").value_or(catalog_int(row, "key_ordinal").value_or(0));
      k.descending = catalog_bool(row, "is_descending_key").value_or(false) ||
                     catalog_bool(row, "is_descending").value_or(false) || catalog_text(row, "collation") == "D";
      keys.push_back(std::move(k));
    }
    std::stable_sort(keys.begin(), keys.end(), [](const KeyColumn& a, const KeyColumn& b) { return a.ordinal < b.ordinal; });
    if (keys.empty()) continue;
    std::vector<std::string> columns, descending;
    for (auto& k : keys) {
      // The name is copied here before the next line moves it away.
      if (k.descending) descending.push_back(k.name);
      columns.push_back(std::move(k.name));
    }
    // A primary key is stored only as such and does not appear among the indexes as well.
    if (primary) {
      table->primary_key = sc::PrimaryKey{name, std::move(columns), clustered};
      continue;
    }
    sc::Index ix;
    // The id has to be built before name is moved into the index.
    ix.id = "idx:" + table_key(table->schema, table->name) + "." + name;
    ix.name = std::move(name);
    ix.columns = std::move(columns);
    ix.unique = unique || unique_constraint;
    ix.index_type = catalog_text(first, "index_type");
    ix.include = std::move(include);
    if (auto filter = catalog_text(first, "filter_definition"); filter && !text::is_blank(*filter))
      ix.filter = std::move(filter);
    ix.descending = std::move(descending);
    ix.clustered = clustered;
    table->indexes.push_back(std::move(ix));
  }
}

void read_catalog_foreign_keys(TableRegistry& registry, const sc::DialectRules& rules, const db::QueryResult& result) {
  // Both spellings of schema and table are in the key because the engines label them differently;
  // an absent one is empty. A row with child_schema "app", child_table "orders" and fk_name "fk_o"
  // gives the parts "", "app", "", "orders", "fk_o".
  const auto groups = group_rows(result, {"schema_name", "child_schema", "table_name", "child_table", "fk_name"});
  for (const auto& [key, positions] : groups) {
    const CatalogRow first{result.columns, result.rows[positions.front()]};
    sc::Table* table = find_table(registry, rules, first_text(first, "child_schema", "schema_name"),
                                  first_text(first, "child_table", "table_name").value_or(""));
    if (!table) continue;
    const std::string name = catalog_text(first, "fk_name").value_or("");
    std::vector<std::pair<std::int64_t, std::string>> child, parent;
    sc::ForeignKey fk;
    for (std::size_t at : positions) {
      const CatalogRow row{result.columns, result.rows[at]};
      const std::int64_t ord = catalog_int(row, "ord").value_or(0);
      if (auto c = catalog_text(row, "child_col")) child.emplace_back(ord, std::move(*c));
      if (auto p = catalog_text(row, "parent_col")) parent.emplace_back(ord, std::move(*p));
      if (fk.ref_table.empty()) fk.ref_table = catalog_text(row, "parent_table").value_or("");
      // The first row that yields an action decides. Worded actions are tried first, then
      // PostgreSQL's letter code.
      if (!fk.on_delete) {
        fk.on_delete = normalize_fk_action(catalog_text(row, "on_delete"));
        if (!fk.on_delete) fk.on_delete = pg_fk_action(catalog_text(row, "confdeltype"));
      }
      if (!fk.on_update) {
        fk.on_update = normalize_fk_action(catalog_text(row, "on_update"));
        if (!fk.on_update) fk.on_update = pg_fk_action(catalog_text(row, "confupdtype"));
      }
      fk.deferrable = catalog_bool(row, "condeferrable").value_or(false);
    }
    // Child and parent columns share their row's ordinal and are sorted by the same rule, so when
    // each row has both, equal positions in the two lists name one column pair.
    const auto by_ordinal = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(child.begin(), child.end(), by_ordinal);
    std::stable_sort(parent.begin(), parent.end(), by_ordinal);
    if (child.empty()) continue;
    fk.id = "fk:" + table_key(table->schema, table->name) + "." + name;
    if (!name.empty()) fk.name = name;
    for (auto& c : child) fk.columns.push_back(std::move(c.second));
    for (auto& p : parent) fk.ref_columns.push_back(std::move(p.second));
    table->foreign_keys.push_back(std::move(fk));
  }
}

void read_catalog_checks(TableRegistry& registry, const sc::DialectRules& rules, const db::QueryResult& result) {
  const bool pg = rules.name() == "postgres";
  for (const auto& cells : result.rows) {
    const CatalogRow row{result.columns, cells};
    sc::Table* table = row_table(registry, rules, row);
    if (!table) continue;
    const std::string name = catalog_text(row, "check_name").value_or("");
    std::string expression = first_text(row, "check_definition", "check_clause").value_or("");
    if (pg) {
      const std::string_view t = text::trim(expression);
      // PostgreSQL returns the whole clause: "CHECK ((qty > 0))" loses its keyword, then one outer
      // pair of parentheses, and is stored as "(qty > 0)".
      if (t.size() >= 6 && text::ascii_iequals(t.substr(0, 6), "CHECK ")) {
        std::string_view rest = text::trim(t.substr(6));
        if (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')') rest = rest.substr(1, rest.size() - 2);
        // rest views into expression, so the text is copied out before the assignment replaces it.
        expression = std::string(rest);
      }
    }
    sc::CheckConstraint ck;
    ck.id = "ck:" + table_key(table->schema, table->name) + "." + name;
    if (!name.empty()) ck.name = name;
    ck.expression = std::move(expression);
    table->check_constraints.push_back(std::move(ck));
  }
}

void read_catalog_table_options(TableRegistry& registry, const sc::DialectRules& rules,
                                const db::QueryResult& result) {
  for (const auto& cells : result.rows) {
    const CatalogRow row{result.columns, cells};
    sc::Table* table = row_table(registry, rules, row);
    if (!table) continue;
    table->engine = catalog_text(row, "engine");
    if (auto collation = catalog_text(row, "table_collation")) {
      // MySQL collation names start with their character set: "utf8mb4_general_ci" gives the
      // charset "utf8mb4". A name without an underscore, such as "binary", is stored as the
      // charset alone.
      if (const auto cut = collation->find('_'); cut != std::string::npos) {
        table->charset = collation->substr(0, cut);
        table->collation = std::move(collation);
      } else {
        table->charset = std::move(collation);
      }
    }
    if (auto comment = catalog_text(row, "table_comment"); comment && !text::is_blank(*comment))
      table->comment = std::move(comment);
  }
}

}  // namespace dv::schema_live
