// The statements of a data grid's pending edits, the same for every engine
// but for the quoting and the null-safe comparison of the row's key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "db/catalog_records.h"
#include "db/server_version.h"

namespace dv::db {

struct GridStatement {
  std::string sql;
  // The cells bound to its markers in order: the values of an insert; the
  // values then the key of an update; the key of a delete. Cells of a change
  // that its statement does not use are not among them.
  std::vector<const CellValue*> cells;
};

// How an engine writes one edit: FAMILY quotes the column names, and each
// key column is matched with NULL_SAFE_EQ (" <=> ?", " IS ?"). With
// NULL_KEY_IS_NULL a NULL key value is matched by " IS NULL" and binds no
// cell, and NULL_SAFE_EQ serves the other values (" = ?").
struct GridDialect {
  ServerFlavour family;
  std::string_view null_safe_eq;
  bool null_key_is_null = false;
  // Markers written $1, $2, ... in binding order instead of "?".
  bool numbered = false;
};

// The statement of one change against QUOTED_TABLE, or the refusal of the
// change (an unknown kind, an insert or update without values, an update or
// delete without key).
dv::Expected<GridStatement> grid_change_statement(const GridDialect& dialect, const std::string& quoted_table,
                                                  const DataChange& change);

// The refusal of a change (its 1-based NUMBER in the list) whose key
// matched MATCHED rows instead of one: the whole call is rolled back.
std::string grid_change_matches_many(std::size_t number, const DataChange& change, std::uint64_t matched);

// KEYWORD and the grid's filter or sort text, which is the user's own SQL
// and goes in as written; nothing for an absent or blank text. A line break
// after it keeps a "--" comment at its end from swallowing what follows
// (the page's LIMIT).
std::string grid_user_clause(std::string_view keyword, const std::optional<std::string>& text);

// The most markers a statement of the server families takes, and the
// texts and bytes one multi-row INSERT carries at most (well below the
// smallest packet limit a MySQL server is set up with).
inline constexpr std::size_t kInsertRunMarkers = 65535;
inline constexpr std::size_t kInsertRunBytes = std::size_t{1} << 20;

// How many changes from FIRST on one multi-row INSERT can carry: the
// inserts in a row that name the same columns in the same order as
// changes[first], with at most MAX_CELLS bound cells and, past the first,
// at most MAX_BYTES bytes of texts and bytes. 1 when changes[first] is no
// insert of at least one value.
std::size_t grid_insert_run(std::span<const DataChange> changes, std::size_t first, std::size_t max_cells,
                            std::size_t max_bytes);

// The one INSERT of the COUNT changes from FIRST on (a run of the above):
// the columns of the first, then a row of markers per change.
GridStatement grid_insert_rows_statement(const GridDialect& dialect, const std::string& quoted_table,
                                         std::span<const DataChange> changes, std::size_t first, std::size_t count);

// How many updates from FIRST on one UPDATE can carry (below): the updates
// in a row that set the same columns and match the same key columns in the
// same order as changes[first], give each set column cells of one kind (a
// CASE of ints and doubles would round the ints), set no key column, repeat
// no key, and carry at most MAX_CELLS bound cells and MAX_BYTES bytes of
// texts and bytes past the first; at most MAX_ROWS. 1 when changes[first]
// is no update. Only for a key that matches at most one row: one statement
// cannot tell which key matched several.
std::size_t grid_update_run(std::span<const DataChange> changes, std::size_t first, std::size_t max_rows,
                            std::size_t max_cells, std::size_t max_bytes);

// The one UPDATE of the COUNT updates from FIRST on (a run of the above):
// each column set to a CASE over the rows' keys, and only those rows.
GridStatement grid_update_rows_statement(const GridDialect& dialect, const std::string& quoted_table,
                                         std::span<const DataChange> changes, std::size_t first, std::size_t count);

inline bool grid_change_keyed(const DataChange& change) { return change.kind != "insert"; }

}  // namespace dv::db
