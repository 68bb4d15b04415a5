/*
 * Turns pending grid edits into SQL text plus the list of cells to bind. One path writes a
 * statement per change; the other first measures a run of similar neighbouring changes, then
 * writes a single statement for that run. The run builders do not check their input again, so they
 * need a count the matching run function returned. Cells are appended in the order their markers
 * appear in the text, which both marker styles depend on.
 */
#include "db/grid_edits/grid_edits.h"

#include <set>

#include <fmt/format.h>

#include "core/text/blank.h"
#include "db/quoting/quoting.h"

namespace dv::db {

namespace {

// The marker of the next bound cell.
void append_marker(std::string& sql, const GridDialect& d, std::size_t bound_before) {
  // Numbers start at 1: with two cells already bound, the next marker is $3.
  if (d.numbered) {
    sql += '$';
    sql += std::to_string(bound_before + 1);
  } else {
    sql += '?';
  }
}

// Each column with EACH after its name; the trailing "?" of EACH is the
// cell's marker.
void append_joined(std::string& sql, const GridDialect& d, const std::vector<ColumnValue>& cols,
                   std::string_view each, std::string_view sep, std::vector<const CellValue*>& cells,
                   bool null_is_null = false) {
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i) sql += sep;
    sql += quote_identifier_by_family(d.family, cols[i].column);
    // No marker is written and no cell is added, so the numbering of later markers stays in step.
    if (null_is_null && cell_kind(cols[i].value) == CellKind::Null) {
      sql += " IS NULL";
      continue;
    }
    // An empty EACH writes bare names but still collects the cells, as the column list of an
    // INSERT needs. Otherwise the marker must be written before its cell is pushed, because its
    // number comes from the current count.
    if (!each.empty()) {
      sql += each.substr(0, each.size() - 1);
      append_marker(sql, d, cells.size());
    }
    cells.push_back(&cols[i].value);
  }
}

}  // namespace

dv::Expected<GridStatement> grid_change_statement(const GridDialect& d, const std::string& quoted_table,
                                                  const DataChange& c) {
  // The cells are pointers into the change, so the change must outlive the statement and stay
  // unmodified until it is bound.
  GridStatement st;
  std::string& sql = st.sql;
  if (c.kind == "insert") {
    if (c.values.empty()) return dv::unexpected(std::string("INSERT için en az bir kolon değeri gerekli"));
    sql = "INSERT INTO " + quoted_table + " (";
    append_joined(sql, d, c.values, "", ", ", st.cells);
    sql += ") VALUES (";
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      if (i) sql += ", ";
      // Index i is the right number because the column list above collected the cells in this same
      // order, starting from none.
      append_marker(sql, d, i);
    }
    sql += ")";
  } else if (c.kind == "update") {
    if (c.values.empty()) return dv::unexpected(std::string("UPDATE için en az bir SET değeri gerekli"));
    if (c.key.empty()) return dv::unexpected(std::string("UPDATE için WHERE eşleşmesi (key) gerekli"));
    sql = "UPDATE " + quoted_table + " SET ";
    append_joined(sql, d, c.values, " = ?", ", ", st.cells);
    sql += " WHERE ";
    // Numbering runs on from the SET values: two values and one key column give $1 and $2, then
    // $3.
    append_joined(sql, d, c.key, d.null_safe_eq, " AND ", st.cells, d.null_key_is_null);
  } else if (c.kind == "delete") {
    // An empty key would leave nothing after WHERE.
    if (c.key.empty()) return dv::unexpected(std::string("DELETE için WHERE eşleşmesi (key) gerekli"));
    sql = "DELETE FROM " + quoted_table + " WHERE ";
    append_joined(sql, d, c.key, d.null_safe_eq, " AND ", st.cells, d.null_key_is_null);
  } else {
    return dv::unexpected("Geçersiz değişiklik türü: \"" + c.kind + "\" (update|insert|delete olmalı)");
  }
  return st;
}

namespace {

bool same_columns(const std::vector<ColumnValue>& a, const std::vector<ColumnValue>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].column != b[i].column) return false;
  }
  return true;
}

// Counts only texts and byte strings; numbers and NULLs add nothing, so this is not the size of
// the whole statement.
std::size_t payload_bytes(const std::vector<ColumnValue>& values) {
  std::size_t n = 0;
  for (const auto& v : values) {
    if (const auto* s = std::get_if<std::string>(&v.value)) n += s->size();
    if (const auto* b = std::get_if<Bytes>(&v.value)) n += b->size();
  }
  return n;
}

}  // namespace

std::size_t grid_insert_run(std::span<const DataChange> changes, std::size_t first, std::size_t max_cells,
                            std::size_t max_bytes) {
  // FIRST must be a valid index; it is not checked.
  const DataChange& head = changes[first];
  if (head.kind != "insert" || head.values.empty()) return 1;
  const std::size_t width = head.values.size();
  std::size_t bytes = payload_bytes(head.values);
  std::size_t end = first + 1;
  // The test counts the row about to be added. With 3 columns and a limit of 10 cells, three rows
  // (9 cells) fit and a fourth (12) does not.
  for (; end < changes.size() && (end - first + 1) * width <= max_cells; ++end) {
    const DataChange& c = changes[end];
    if (c.kind != "insert" || !same_columns(c.values, head.values)) break;
    bytes += payload_bytes(c.values);
    // Breaking here leaves END on the row that went over, so that row is not part of the run. The
    // first row is not tested and goes out alone if it is too large.
    if (bytes > max_bytes) break;
  }
  return end - first;
}

GridStatement grid_insert_rows_statement(const GridDialect& d, const std::string& quoted_table,
                                         std::span<const DataChange> changes, std::size_t first, std::size_t count) {
  GridStatement st;
  std::string& sql = st.sql;
  const std::vector<ColumnValue>& head = changes[first].values;
  sql = "INSERT INTO " + quoted_table + " (";
  append_joined(sql, d, head, "", ", ", st.cells);
  // append_joined also collected the first row's cells. Kept, they would be bound twice and
  // numbered markers would start too high.
  st.cells.clear();
  st.cells.reserve(head.size() * count);
  sql += ") VALUES ";
  for (std::size_t r = first; r < first + count; ++r) {
    sql += r == first ? "(" : ", (";
    for (std::size_t i = 0; i < head.size(); ++i) {
      if (i) sql += ", ";
      append_marker(sql, d, st.cells.size());
      st.cells.push_back(&changes[r].values[i].value);
    }
    sql += ')';
  }
  return st;
}

std::size_t grid_update_run(std::span<const DataChange> changes, std::size_t first, std::size_t max_rows,
                            std::size_t max_cells, std::size_t max_bytes) {
  const DataChange& head = changes[first];
  if (head.kind != "update" || head.values.empty() || head.key.empty()) return 1;
  for (const auto& v : head.values) {
    for (const auto& k : head.key) {
      // MySQL carries out SET assignments from left to right, so a changed key column would be
      // seen by the CASE of a later column.
      if (v.column == k.column) return 1;
    }
  }
  // Each row binds (key, value) per set column and its key once more.
  const std::size_t width = head.values.size() * (head.key.size() + 1) + head.key.size();
  std::size_t bytes = payload_bytes(head.values) + payload_bytes(head.key);
  std::set<std::vector<CellValue>> keys;
  // Doubles stay out of the keys' set: a NaN has no order.
  auto key_of = [](const DataChange& c) -> std::optional<std::vector<CellValue>> {
    std::vector<CellValue> k;
    for (const auto& v : c.key) {
      if (cell_kind(v.value) == CellKind::Float) return std::nullopt;
      k.push_back(v.value);
    }
    return k;
  };
  auto head_key = key_of(head);
  if (!head_key) return 1;
  keys.insert(std::move(*head_key));
  std::size_t end = first + 1;
  for (; end < changes.size() && end - first < max_rows && (end - first + 1) * width <= max_cells; ++end) {
    const DataChange& c = changes[end];
    if (c.kind != "update" || !same_columns(c.values, head.values) || !same_columns(c.key, head.key)) break;
    bool same_kinds = true;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const CellKind a = cell_kind(c.values[i].value);
      const CellKind b = cell_kind(head.values[i].value);
      same_kinds = same_kinds && (a == b || a == CellKind::Null || b == CellKind::Null);
    }
    auto key = key_of(c);
    // A repeated key ends the run because CASE takes the first WHEN that matches, and the later
    // change to the same row would be lost.
    if (!same_kinds || !key || !keys.insert(std::move(*key)).second) break;
    bytes += payload_bytes(c.values) + payload_bytes(c.key);
    if (bytes > max_bytes) break;
  }
  return end - first;
}

GridStatement grid_update_rows_statement(const GridDialect& d, const std::string& quoted_table,
                                         std::span<const DataChange> changes, std::size_t first, std::size_t count) {
  GridStatement st;
  std::string& sql = st.sql;
  const DataChange& head = changes[first];
  // "`k` <=> ? AND `j` <=> ?" for row R.
  auto match = [&](std::size_t r) { append_joined(sql, d, changes[r].key, d.null_safe_eq, " AND ", st.cells, d.null_key_is_null); };
  sql = "UPDATE " + quoted_table + " SET ";
  // Setting v by key k for rows 1 to a and 2 to b gives CASE WHEN k = 1 THEN a WHEN k = 2 THEN b,
  // then a WHERE on both keys. The cells are 1, a, 2, b, 1, 2: six, as the width of 3 per row
  // foretells.
  for (std::size_t i = 0; i < head.values.size(); ++i) {
    const std::string column = quote_identifier_by_family(d.family, head.values[i].column);
    sql += i ? ", " : "";
    sql += column + " = CASE";
    for (std::size_t r = first; r < first + count; ++r) {
      sql += " WHEN ";
      match(r);
      sql += " THEN ";
      append_marker(sql, d, st.cells.size());
      st.cells.push_back(&changes[r].values[i].value);
    }
    // A CASE without ELSE yields NULL where no key matches; naming the column leaves its value as
    // it is.
    sql += " ELSE " + column + " END";
  }
  sql += " WHERE ";
  for (std::size_t r = first; r < first + count; ++r) {
    sql += r == first ? "(" : " OR (";
    match(r);
    sql += ')';
  }
  return st;
}

// KEYWORD is joined directly to the text, so it must bring its own trailing blank.
std::string grid_user_clause(std::string_view keyword, const std::optional<std::string>& text) {
  return text && !text::is_blank(*text) ? std::string(keyword) + *text + "\n" : std::string();
}

// Builds only the message. Its statement that nothing was applied becomes true through the
// caller's rollback.
std::string grid_change_matches_many(std::size_t number, const DataChange& change, std::uint64_t matched) {
  // A grid row stands for one row: a key that matches several (a table
  // without a unique key, duplicate rows) would silently change them all.
  return fmt::format(
      "{}. değişiklik ({}) tek bir satır yerine {} satırı etkiliyor; anahtar satırı tek başına belirlemiyor, "
      "hiçbir değişiklik uygulanmadı",
      number, change.kind, matched);
}

}  // namespace dv::db
