/*
 * Reads integers strictly from cells that may hold a number, a boolean or text, giving none
 * instead of a rounded or partial value.
 */
#include "backup/mssql/cell_integers.h"

#include <charconv>
#include <string>
#include <string_view>

namespace dv::backup {

std::optional<std::int64_t> cell_to_i64(const dv::db::CellValue& cell) {
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return *i;
  if (const auto* b = std::get_if<bool>(&cell)) return *b ? 1 : 0;
  const auto* t = std::get_if<std::string>(&cell);
  if (!t) return std::nullopt;
  std::string_view digits = *t;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Only one sign was taken off, so "+-5" and a lone "-" end here.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  // Magnitude first, so that the smallest value does not overflow.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // The end check refuses trailing characters, such as those of "12.0" or "7 ".
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr std::uint64_t kMax = 9223372036854775807ULL;
  // The negative side reaches one further: "-9223372036854775808" is accepted, the same digits
  // without the minus are not.
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  // The smallest value is given directly, as its magnitude does not fit the signed type to be
  // negated.
  if (negative) return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> first_row_i64(const dv::db::QueryResult& r, std::size_t column) {
  if (r.rows.empty() || r.rows.front().size() <= column) return std::nullopt;
  return cell_to_i64(r.rows.front()[column]);
}

}  // namespace dv::backup
