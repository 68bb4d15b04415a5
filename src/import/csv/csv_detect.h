// Delimiter detection: the first lines of a file split by each candidate
// (comma, semicolon, tab, vertical bar); the most consistent split wins.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dv::import::csv_detail {

inline constexpr std::size_t kDetectChars = 65536;
inline constexpr std::size_t kDetectLines = 20;

// TEXT: the characters taken from the start of the file (UTF-8).
char32_t detect_delimiter_in(std::string_view text, char32_t quote);

// Removes the records that are exactly one empty field, keeping the order.
void drop_blank_records(std::vector<std::vector<std::string>>& records);

}  // namespace dv::import::csv_detail
