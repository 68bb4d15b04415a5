// Reading catalog answers by column label: each engine delivers its own
// cell kinds (a bit, a boolean, "YES"), so values are read leniently and a
// missing label or a null cell gives no value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"

namespace dv::schema_live {

// One row of a result together with the result's labels.
struct CatalogRow {
  const std::vector<db::ColumnMeta>& labels;
  const db::Row& cells;
};

// The cell under the first label equal to NAME ignoring ASCII case.
const db::CellValue* catalog_cell(const CatalogRow& row, std::string_view name);

// Bytes count as text when they are valid UTF-8.
std::optional<std::string> catalog_text(const CatalogRow& row, std::string_view name);
// A double truncates toward zero (NaN gives 0, out of range the nearest
// limit); a text reads as a trimmed decimal integer or gives none.
std::optional<std::int64_t> catalog_int(const CatalogRow& row, std::string_view name);
// A text is true for 1, y, t, on, yes, true and clustered, false otherwise.
std::optional<bool> catalog_bool(const CatalogRow& row, std::string_view name);

// The texts of NAMES (absent as empty) joined by U+001F.
std::string catalog_group_key(const CatalogRow& row, const std::vector<std::string_view>& names);

}  // namespace dv::schema_live
