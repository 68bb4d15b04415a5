/*
 * Turns MySQL catalog rows into a diagram model. The loader runs four queries in a fixed order and
 * collects their rows; the builder then makes tables first, columns second, and indexes and
 * foreign keys last, since the later steps look up what the earlier ones created. Catalog rows
 * link by name, while the model links by freshly made ids, so the name lookups here are where one
 * is exchanged for the other. The builder needs no connection and works on rows alone.
 */
#include "migrate/diagram_loader.h"

#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/text/ascii.h"
#include "db/connection_handle.h"
#include "db/quoting/quoting.h"
#include "db/session_id.h"
#include "db/traits.h"

namespace dv::migrate {

namespace {

// A text cell, or nullptr for any other cell and for one past the row's end.
const std::string* text_at(const db::Row& row, std::size_t i) {
  if (i >= row.size()) return nullptr;
  return std::get_if<std::string>(&row[i]);
}

std::optional<std::string> opt_text(const db::Row& row, std::size_t i) {
  const std::string* s = text_at(row, i);
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = dv::text::ascii_upper(c);
  return out;
}

// Exact, case-sensitive match; the pointer goes into the table's column vector and holds only
// until that vector changes.
const ColumnModel* column_named(const TableModel& t, std::string_view name) {
  for (const auto& c : t.columns)
    if (c.name == name) return &c;
  return nullptr;
}

// Cell 1 must hold text, as it is dereferenced unchecked; the caller tests it first. The id is
// left empty for the caller to fill.
ColumnModel column_of(const db::Row& row) {
  ColumnModel c;
  c.name = *text_at(row, 1);
  const std::string* data_type = text_at(row, 2);
  c.type = data_type ? upper_ascii(*data_type) : "VARCHAR";
  const std::string column_type = opt_text(row, 3).value_or("");
  // The length is what stands between the first "(" and the last ")": "decimal(10,2)" gives
  // "10,2", and "int" gives none. Searching for the last ")" keeps an enum value that itself
  // contains one whole.
  const auto open = column_type.find('(');
  const auto close = column_type.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open)
    c.length = column_type.substr(open + 1, close - open - 1);
  // Signedness is read from COLUMN_TYPE, as in "int(10) unsigned"; DATA_TYPE carries the bare type
  // name alone.
  c.is_unsigned = upper_ascii(column_type).find("UNSIGNED") != std::string::npos;
  const std::string* nullable = text_at(row, 4);
  // A missing or non-text cell counts as not nullable.
  c.nullable = nullable && dv::text::ascii_iequals(*nullable, "YES");
  c.auto_increment = upper_ascii(opt_text(row, 6).value_or("")).find("AUTO_INCREMENT") != std::string::npos;
  c.default_value = opt_text(row, 5);
  c.charset = opt_text(row, 7);
  c.collation = opt_text(row, 8);
  c.comment = opt_text(row, 9);
  return c;
}

}  // namespace

std::vector<std::string> diagram_catalog_queries(const std::string& database) {
  // Backslashes are doubled too: a name ending in one would end the literal.
  const std::string db = db::quote_literal_doubled(db::ServerFlavour::Mariadb, database);
  // The builder reads cells by position, so a change to a select list must be matched by the cell
  // numbers there. The ORDER BY clauses matter too: column, index part and key pair order in the
  // model is simply row order.
  return {
      "SELECT TABLE_NAME, ENGINE, TABLE_COLLATION, TABLE_COMMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = " +
          db + " AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME;",
      "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA, CHARACTER_SET_NAME, "
      "COLLATION_NAME, COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = " +
          db + " ORDER BY TABLE_NAME, ORDINAL_POSITION;",
      "SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, COLUMN_NAME, INDEX_TYPE FROM "
      "information_schema.STATISTICS WHERE TABLE_SCHEMA = " +
          db + " ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX;",
      "SELECT k.TABLE_NAME, k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_NAME, k.REFERENCED_COLUMN_NAME, "
      "r.UPDATE_RULE, r.DELETE_RULE FROM information_schema.KEY_COLUMN_USAGE k JOIN "
      "information_schema.REFERENTIAL_CONSTRAINTS r ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA AND "
      "r.CONSTRAINT_NAME = k.CONSTRAINT_NAME WHERE k.TABLE_SCHEMA = " +
          db + " AND k.REFERENCED_TABLE_NAME IS NOT NULL ORDER BY k.TABLE_NAME, k.CONSTRAINT_NAME, k.ORDINAL_POSITION;",
  };
}

DiagramModel build_diagram_model(const std::string& database, const DiagramCatalogRows& rows) {
  std::vector<TableModel> tables;
  // Holds positions and not pointers, because the vector still grows while this map is filled.
  std::unordered_map<std::string, std::size_t> by_name;
  std::size_t col = 0, line = 0;
  for (const auto& row : rows.tables) {
    const std::string* name = text_at(row, 0);
    if (!name) continue;
    TableModel t;
    t.id = db::new_uuid_v4();
    t.name = *name;
    t.engine = opt_text(row, 1);
    t.collation = opt_text(row, 2);
    // The collation's own character set: the model's default may not fit it
    // (utf8mb4 with latin1_swedish_ci is refused).
    if (t.collation) t.charset = t.collation->substr(0, t.collation->find('_'));
    t.comment = opt_text(row, 3);
    // Places run three to a row, 320 apart across and 360 down: the first table stands at (40,
    // 40), the third at (680, 40) and the fourth at (40, 400).
    t.position = {40.0 + 320.0 * static_cast<double>(col), 40.0 + 360.0 * static_cast<double>(line)};
    if (col == 2) {
      col = 0;
      ++line;
    } else {
      ++col;
    }
    // A repeated name replaces the earlier table in its slot, so a name maps to one table; the
    // grid place has already advanced by then.
    auto [it, fresh] = by_name.emplace(t.name, tables.size());
    if (fresh) {
      tables.push_back(std::move(t));
    } else {
      tables[it->second] = std::move(t);
    }
  }
  // The pointers given out stay valid because no table is added after this point. Growing the
  // vector later would break those kept in the foreign key list.
  auto table_named = [&](const std::string* name) -> TableModel* {
    if (!name) return nullptr;
    auto it = by_name.find(*name);
    return it == by_name.end() ? nullptr : &tables[it->second];
  };

  for (const auto& row : rows.columns) {
    // Tested before column_of, which relies on this cell being text.
    if (!text_at(row, 1)) continue;
    TableModel* t = table_named(text_at(row, 0));
    if (!t) continue;
    ColumnModel c = column_of(row);
    c.id = db::new_uuid_v4();
    t->columns.push_back(std::move(c));
  }

  // Indexes in the order the index query first names them.
  struct IndexAcc {
    std::string table;
    std::string name;
    bool non_unique;
    std::vector<std::string> columns;
    std::string type;
  };
  std::vector<IndexAcc> indexes;
  // Keyed by table and index name together, since index names repeat between tables, "PRIMARY"
  // above all.
  std::map<std::pair<std::string, std::string>, std::size_t> index_at;
  for (const auto& row : rows.indexes) {
    const std::string* table = text_at(row, 0);
    const std::string* name = text_at(row, 1);
    const std::string* column = text_at(row, 4);
    // MySQL gives a NULL column name for an expression part, so such a part is skipped; an index
    // with no other parts does not appear.
    if (!table || !name || !column) continue;
    auto [it, fresh] = index_at.emplace(std::make_pair(*table, *name), indexes.size());
    if (fresh) {
      const auto* flag = row.size() > 2 ? std::get_if<std::int64_t>(&row[2]) : nullptr;
      const std::string* type = text_at(row, 5);
      // Only an integer flag other than 1 makes the index unique: 0 gives unique, while 1, a
      // missing cell or a cell of another type gives non-unique. The type is taken from the
      // index's first row.
      indexes.push_back({*table, *name, !(flag && *flag != 1), {*column}, type ? *type : std::string()});
    } else {
      indexes[it->second].columns.push_back(*column);
    }
  }
  // Column ids exist by now, so the collected names can be exchanged for them; a name with no
  // loaded column is left out.
  for (auto& acc : indexes) {
    TableModel* t = table_named(&acc.table);
    if (!t) continue;
    IndexModel index;
    index.id = db::new_uuid_v4();
    index.name = acc.name;
    // A FULLTEXT or SPATIAL index keeps its kind: as a plain index its
    // TEXT or geometry column could not be keyed again.
    index.kind = dv::text::ascii_iequals(acc.name, "primary")      ? "PRIMARY"
                 : dv::text::ascii_iequals(acc.type, "FULLTEXT") ? "FULLTEXT"
                 : dv::text::ascii_iequals(acc.type, "SPATIAL")  ? "SPATIAL"
                 : acc.non_unique                                 ? "INDEX"
                                                                  : "UNIQUE";
    for (const auto& name : acc.columns)
      if (const ColumnModel* c = column_named(*t, name)) index.columns.push_back({c->id, std::nullopt, false});
    t->indexes.push_back(std::move(index));
  }

  // One key per constraint, its column pairs in ORDINAL_POSITION order.
  std::map<std::pair<std::string, std::string>, std::size_t> key_at;
  // Keys are gathered aside with their owners and attached after the last row, in the order the
  // constraints first appear.
  std::vector<std::pair<TableModel*, ForeignKeyModel>> keys;
  for (const auto& row : rows.foreign_keys) {
    const std::string *table = text_at(row, 0), *name = text_at(row, 1), *column = text_at(row, 2),
                      *ref_table = text_at(row, 3), *ref_column = text_at(row, 4);
    if (!table || !name || !column || !ref_table || !ref_column) continue;
    TableModel* ref = table_named(ref_table);
    if (!ref) continue;
    TableModel* owner = table_named(table);
    if (!owner) continue;
    const ColumnModel* c = column_named(*owner, *column);
    const ColumnModel* rc = column_named(*ref, *ref_column);
    // The checks stand before the emplace so that a new map entry is always followed by its key;
    // an entry without one would leave a position past the end of the list.
    if (!c || !rc) continue;
    auto [it, fresh] = key_at.emplace(std::make_pair(*table, *name), keys.size());
    if (fresh) {
      ForeignKeyModel fk;
      fk.id = db::new_uuid_v4();
      fk.name = *name;
      fk.ref_table_id = ref->id;
      // The rules come from the constraint's first accepted row; a cell without text falls back to
      // RESTRICT.
      fk.on_update = opt_text(row, 5).value_or("RESTRICT");
      fk.on_delete = opt_text(row, 6).value_or("RESTRICT");
      keys.emplace_back(owner, std::move(fk));
    }
    ForeignKeyModel& fk = keys[it->second].second;
    // Both lists grow together, so position i on one side pairs with position i on the other.
    fk.column_ids.push_back(c->id);
    fk.ref_column_ids.push_back(rc->id);
  }
  for (auto& [owner, fk] : keys) owner->foreign_keys.push_back(std::move(fk));

  DiagramModel model;
  model.version = 1;
  model.engine = "mysql";
  model.database = database;
  // The model's own character set and collation are fixed values, not read from the server; tables
  // carry theirs separately.
  model.charset = "utf8mb4";
  model.collation = "utf8mb4_turkish_ci";
  model.tables = std::move(tables);
  return model;
}

dv::Expected<DiagramModel> load_mysql_diagram_model(db::DbConnection& db, const db::ConnectionHandle& handle,
                                                    const std::string& database) {
  const auto queries = diagram_catalog_queries(database);
  DiagramCatalogRows rows;
  // Must list the targets in the order of diagram_catalog_queries, because the loop pairs them by
  // position. A fifth query would need a fifth target.
  std::vector<db::Row>* into[] = {&rows.tables, &rows.columns, &rows.indexes, &rows.foreign_keys};
  for (std::size_t i = 0; i < queries.size(); ++i) {
    auto result = db.run_query(handle, queries[i], database);
    // Stops at the first failure, so a partly loaded catalog is never built into a model.
    if (!result) return dv::unexpected(result.error().message());
    *into[i] = std::move(result->rows);
  }
  return build_diagram_model(database, rows);
}

}  // namespace dv::migrate
