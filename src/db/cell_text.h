// Result cells as text, for catalog answers whose cell kinds vary by engine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/records.h"

namespace dv::db {

// Bool as true/false, numbers in decimal (a double in its shortest form
// that reads back, without exponent), text as is; null and bytes give none.
std::optional<std::string> cell_to_text(const CellValue& cell);

// The text of each row's first cell, skipping rows without one.
std::vector<std::string> first_column_texts(const std::vector<Row>& rows);

}  // namespace dv::db
