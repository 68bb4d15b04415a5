// The matcher of find and replace: occurrences of a search text found left
// to right by characters, never overlapping, optionally ignoring case and
// only where no word character stands beside them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "db/catalog_records.h"

namespace dv::table_tools {

struct Replaced {
  std::string text;
  std::size_t count = 0;
};

// SEARCH must not be empty. Without case, characters compare by the first
// character of their full lowercase mapping (U+0130 as i).
Replaced replace_in_text(std::string_view cell, std::string_view search, std::string_view replacement,
                         bool case_sensitive, bool whole_word);

// The columns a search without named columns looks at.
bool is_text_like_column(const dv::db::DataType& type);

}  // namespace dv::table_tools
