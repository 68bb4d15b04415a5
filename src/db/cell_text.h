// Result cells as text, for catalog answers whose cell kinds vary by engine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/records.h"

namespace dv::db {

// How the kinds that listings disagree on are read. The defaults give none
// for null and bytes, for callers that skip such cells.
struct CellTextOptions {
  enum class BytesAs { None, List, Utf8, Size, Empty };
  // "1"/"0" in place of "true"/"false".
  bool bool_digits = false;
  // None; Bytes([1, 2]); the bytes as UTF-8, malformed ones as U+FFFD;
  // their count, "[2 bayt]"; "".
  BytesAs bytes = BytesAs::None;
  // Null as the empty text in place of none.
  bool null_empty = false;
  // Booleans as the empty text (a preview that shows no flag words).
  bool bool_empty = false;
  // Null as "NULL" in place of none.
  bool null_word = false;
};

// Bool as true/false, numbers in decimal (a double in its shortest form
// that reads back, without exponent; NaN, inf, -inf), text as is; null and
// bytes as the options say. With null_empty and a bytes reading it always gives a text.
std::optional<std::string> cell_to_text(const CellValue& cell, const CellTextOptions& options = {});

// The text of each row's first cell, skipping rows without one.
std::vector<std::string> first_column_texts(const std::vector<Row>& rows);

}  // namespace dv::db
