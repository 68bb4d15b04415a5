// A report's rows turned into its reply. Cells count by their kind: a text
// only when Text, a count when Int or a Text of digits (single_integer's
// rule); a missing cell counts as one of the wrong kind. Rows keep the
// server's order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "reports/report_row.h"

namespace dv::reports {

// The reply's JSON text for every shape but CountPair, whose two results
// single_integer reads.
std::string shape_rows(Shape shape, const std::vector<dv::db::Row>& rows);

// The first cell of the first row: an Int as it is, a Text by
// parse_signed_decimal, anything else 0.
std::int64_t single_integer(const std::vector<dv::db::Row>& rows);
// The same for a number: a Float as it is, an Int converted, a Text by
// parse_decimal_number; none for a value that is not finite.
std::optional<double> single_number(const std::vector<dv::db::Row>& rows);

// An optional "+" or "-" and one or more ASCII digits, nothing else, within
// the signed 64-bit range; else 0.
std::int64_t parse_signed_decimal(std::string_view text);
// An optional sign, digits with an optional fraction, an optional exponent;
// no blanks and no words (nan, inf). Else 0; beyond the double range the
// infinity it reads as.
double parse_decimal_number(std::string_view text);

}  // namespace dv::reports
