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

inline bool grid_change_keyed(const DataChange& change) { return change.kind != "insert"; }

}  // namespace dv::db
