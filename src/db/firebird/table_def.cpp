// The definition of one table: its columns with types, defaults and identity,
// its primary key, indexes and foreign keys, from the RDB$ relations. The
// table name is bound unchanged, so it must be spelt as the catalogue keeps it.
#include "core/text/blank.h"
#include "db/firebird/firebird_engine.h"
#include "db/firebird/row_query.h"
#include "db/firebird/type_text.h"

namespace dv::db::firebird {

namespace {

// RDB$ names are CHAR cells, so a shorter name arrives padded with blanks. The result is a copy of
// its own and does not point into the row.
std::string trimmed_end(std::string_view s) { return std::string(text::trim_end(s)); }

// Nothing when the first cell gives no text. A cell of blanks still gives a value, the empty
// string, so callers that must refuse blank names have to test for that themselves.
std::optional<std::string> trimmed_name(const Row& row) {
  auto name = first_cell_text(row);
  if (!name) return std::nullopt;
  return std::string(text::trim(*name));
}

// Cell I as text trimmed at the end, when it is text.
std::optional<std::string> text_end(const Row& row, std::size_t i) {
  const std::string* t = text_at(row, i);
  if (!t) return std::nullopt;
  return trimmed_end(*t);
}

// The group of NAME (cell 0, trimmed at the end, not blank), made by MAKE
// on its first row; nothing for a row without a name.
template <class Record, class Make>
Record* group_of(std::vector<Record>& groups, const Row& row, Make&& make) {
  // A linear search by exact name, so rows of one group need not stand together; groups keep the
  // order in which their names first came.
  auto name = text_end(row, 0);
  if (!name || name->empty()) return nullptr;
  for (auto& g : groups)
    if (g.name == *name) return &g;
  groups.push_back(make(std::move(*name)));
  // The pointer holds only until the next call, whose push_back may move the vector's storage.
  // Callers finish with it within the same row.
  return &groups.back();
}

// One column row (name, position, null flag, default, identity, type,
// length, precision, scale, sub-type, character length, computed source).
std::optional<ColumnDef> column_def(const Row& row, const std::vector<std::string>& primary_key) {
  // A row without a readable name or type code gives no column, and the caller skips it instead of
  // failing the table.
  auto name = trimmed_name(row);
  if (!name) return std::nullopt;
  auto type = int_at(row, 5);
  if (!type) return std::nullopt;
  ColumnDef c;
  c.name = std::move(*name);
  // An absent flag compares unequal to 1, so both a NULL and a 0 cell make the column nullable.
  c.nullable = int_at(row, 2) != 1;
  c.default_value = text_end(row, 3);
  // Presence decides, not the number: identity type 0 is a valid kind too, and an ordinary column
  // has NULL here.
  c.auto_increment = int_at(row, 4).has_value();
  c.data_type.kind = DataType::Kind::Raw;
  if (auto computed = text_end(row, 11)) {
    c.data_type.raw = "COMPUTED BY (" + *computed + ")";
  } else {
    // The arguments are sub-type, precision, scale and character length, which is not the order of
    // the cells (9, 7, 8, 10). Changing the SELECT list means changing these indexes as well. Cell
    // 6, the storage length, is not used.
    c.data_type.raw = firebird_type_text(*type, int_at(row, 9), int_at(row, 7), int_at(row, 8), int_at(row, 10));
  }
  // Plain equality works because both names went through trimmed_name. With a composite key of A
  // and B, both columns are marked.
  for (const auto& k : primary_key) c.primary_key = c.primary_key || k == c.name;
  return c;
}

}  // namespace

// Runs four catalogue queries in one session and assembles the result from their rows. A failure
// of the column, index or foreign key query fails the call. The second parameter is ignored. A
// table name the catalogue does not hold gives no rows, hence a definition without columns rather
// than an error.
DbResult<TableDef> FirebirdEngine::get_table_def(const ConnectionHandle& h, const std::string&,
                                                 const std::string& table) {
  return with_session(h.session_id, [&](FirebirdClient& c) -> DbResult<TableDef> {
    // Each of the four queries has a single marker, so they share this one-cell list.
    const std::vector<CellValue> name{table};
    auto columns = run_rows(
        c,
        "SELECT f.RDB$FIELD_NAME, f.RDB$FIELD_POSITION, f.RDB$NULL_FLAG, f.RDB$DEFAULT_SOURCE, f.RDB$IDENTITY_TYPE, "
        "ft.RDB$FIELD_TYPE, ft.RDB$FIELD_LENGTH, ft.RDB$FIELD_PRECISION, ft.RDB$FIELD_SCALE, ft.RDB$FIELD_SUB_TYPE, "
        "ft.RDB$CHARACTER_LENGTH, ft.RDB$COMPUTED_SOURCE FROM RDB$RELATION_FIELDS f JOIN RDB$FIELDS ft ON "
        "ft.RDB$FIELD_NAME = f.RDB$FIELD_SOURCE WHERE f.RDB$RELATION_NAME = ? ORDER BY f.RDB$FIELD_POSITION",
        name);
    if (!columns) return db_fail(std::move(columns).error());

    // A primary key that cannot be read marks no column.
    std::vector<std::string> primary_key;
    // Read before the columns are built, since column_def marks each one from this list. The key's
    // own column order is not kept in the result.
    if (auto pk = run_rows(c,
                           "SELECT s.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS rc JOIN RDB$INDEX_SEGMENTS s ON "
                           "s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME WHERE rc.RDB$RELATION_NAME = ? AND "
                           "rc.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' ORDER BY s.RDB$FIELD_POSITION",
                           name)) {
      for (const Row& row : pk->rows)
        if (auto k = trimmed_name(row)) primary_key.push_back(std::move(*k));
    }

    TableDef def;
    def.name = table;
    for (const Row& row : columns->rows)
      if (auto col = column_def(row, primary_key)) def.columns.push_back(std::move(*col));

    // One row per index segment, in segment order, so the columns are appended in the index's
    // order. The inner join leaves out an index that has no segments, such as one on an
    // expression.
    auto indexes = run_rows(c,
                            "SELECT i.RDB$INDEX_NAME, i.RDB$UNIQUE_FLAG, s.RDB$FIELD_NAME FROM RDB$INDICES i JOIN "
                            "RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME WHERE i.RDB$RELATION_NAME = ? "
                            "AND i.RDB$SYSTEM_FLAG = 0 ORDER BY i.RDB$INDEX_NAME, s.RDB$FIELD_POSITION",
                            name);
    if (!indexes) return db_fail(std::move(indexes).error());
    for (const Row& row : indexes->rows) {
      // The maker runs on the index's first row only. Rows (IX, 1, A) and (IX, 1, B) give one
      // unique index with columns A and B.
      IndexDef* index = group_of(def.indexes, row, [&](std::string n) {
        IndexDef d;
        d.name = std::move(n);
        // Here an absent flag means not unique, since an empty optional does not equal 1.
        d.unique = int_at(row, 1) == 1;
        return d;
      });
      if (!index) continue;
      if (const std::string* field = text_at(row, 2)) index->columns.push_back(std::string(text::trim(*field)));
    }

    // S holds the child's columns and S2 those of the referenced constraint's index, paired by
    // equal position: the child's segment 1 meets the parent's segment 1. The LEFT JOINs keep the
    // child's column even when the referenced constraint is not found.
    auto keys = run_rows(
        c,
        "SELECT rc.RDB$CONSTRAINT_NAME, ref.RDB$DELETE_RULE, ref.RDB$UPDATE_RULE, s.RDB$FIELD_NAME, "
        "rc2.RDB$RELATION_NAME, s2.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS rc JOIN RDB$REF_CONSTRAINTS ref ON "
        "ref.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = "
        "rc.RDB$INDEX_NAME LEFT JOIN RDB$RELATION_CONSTRAINTS rc2 ON rc2.RDB$CONSTRAINT_NAME = ref.RDB$CONST_NAME_UQ "
        "LEFT JOIN RDB$INDEX_SEGMENTS s2 ON s2.RDB$INDEX_NAME = rc2.RDB$INDEX_NAME AND s2.RDB$FIELD_POSITION = "
        "s.RDB$FIELD_POSITION WHERE rc.RDB$RELATION_NAME = ? AND rc.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' ORDER BY "
        "rc.RDB$CONSTRAINT_NAME, s.RDB$FIELD_POSITION",
        name);
    if (!keys) return db_fail(std::move(keys).error());
    for (const Row& row : keys->rows) {
      ForeignKeyDef* key = group_of(def.foreign_keys, row, [&](std::string n) {
        ForeignKeyDef k;
        k.name = std::move(n);
        // Target and rules repeat on each row of a key, so taking them from the first is enough.
        // An unmatched target gives an empty table name.
        k.referenced_table = text_end(row, 4).value_or("");
        k.on_delete = text_end(row, 1);
        k.on_update = text_end(row, 2);
        return k;
      });
      if (!key) continue;
      if (auto col = text_end(row, 3)) key->columns.push_back(std::move(*col));
      if (auto col = text_end(row, 5)) key->referenced_columns.push_back(std::move(*col));
    }
    return def;
  });
}

}  // namespace dv::db::firebird
