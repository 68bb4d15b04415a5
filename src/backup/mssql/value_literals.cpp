/*
 * Prepares cell values for T-SQL INSERT statements. Literals come from the shared SQL writer once
 * non-finite doubles are refused. Date-time texts for the coarser column types are parsed by fixed
 * positions, rounded, and rebuilt through a day count, so that a carry can cross midnight, a month
 * or a year.
 */
#include "backup/mssql/value_literals.h"

#include <cmath>

#include "core/text/ascii.h"
#include "db/datetime_text.h"
#include "export/cells/cell_values.h"

namespace dv::backup {

namespace {

// Digits of TEXT[at, at + n) as a number, or -1.
int number_at(std::string_view text, std::size_t at, std::size_t n) {
  if (at + n > text.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace

dv::Expected<std::string> mssql_value_literal(const dv::db::CellValue& cell) {
  if (const auto* d = std::get_if<double>(&cell); d && !std::isfinite(*d))
    return dv::unexpected(std::string(kNonFiniteFloat));
  return dv::export_::sql_cell_literal(cell, dv::db::ServerFlavour::Mssql);
}

std::string round_datetime_to_millis(std::string_view text) {
  const int year = number_at(text, 0, 4), month = number_at(text, 5, 2), day = number_at(text, 8, 2);
  const int hour = number_at(text, 11, 2), minute = number_at(text, 14, 2), second = number_at(text, 17, 2);
  if (text.size() < 21 || year < 0 || month < 1 || day < 1 || hour < 0 || minute < 0 || second < 0 ||
      text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':' || text[19] != '.')
    return std::string(text);
  // At least one digit follows the dot here, and at most nine are accepted, which keeps number_at
  // within an int.
  const std::string_view fraction = text.substr(20);
  if (fraction.size() > 9 || number_at(fraction, 0, fraction.size()) < 0) return std::string(text);
  std::uint64_t nanos = 0;
  // Missing digits count as zeros on the right: "12" becomes 120000000 nanoseconds.
  for (std::size_t i = 0; i < 9; ++i) nanos = nanos * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  // Halves round up. "2024-01-31 23:59:59.9996" gives 1000 millis, so the seconds reach 86400 and
  // the result is midnight on 2024-02-01.
  std::uint64_t millis = (nanos + 500000) / 1000000;
  std::int64_t days = dv::db::days_from_civil({year, month, day});
  std::int64_t seconds = hour * 3600 + minute * 60 + second;
  if (millis == 1000) {
    millis = 0;
    if (++seconds == 86400) {
      seconds = 0;
      ++days;
    }
  }
  const dv::db::TimeOfDay t{static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                            static_cast<int>(seconds % 60), static_cast<std::uint32_t>(millis * 1000000)};
  return dv::db::datetime_text(dv::db::civil_from_days(days), t);
}

// The whole name must match, so datetime2 is not included.
bool is_millisecond_datetime_type(std::string_view type_name) {
  return dv::text::ascii_iequals(type_name, "datetime") || dv::text::ascii_iequals(type_name, "smalldatetime");
}

}  // namespace dv::backup
