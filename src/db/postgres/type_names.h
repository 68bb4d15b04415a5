// The short names of PostgreSQL's built-in types, by type OID (fixed by the
// server's catalogue), as result columns report them.
#pragma once

#include <optional>
#include <string_view>

namespace dv::db::postgres {

// "INT4", "TIMESTAMPTZ", "TEXT[]", ... or nothing for a type outside the
// built-in set (a domain's base type is reported by the server instead).
std::optional<std::string_view> pg_builtin_type_name(unsigned oid);

// Type OIDs whose values the cell conversion reads.
namespace pg_oid {
constexpr unsigned kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kJson = 114,
                   kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
                   kTime = 1083, kTimestamp = 1114, kTimestamptz = 1184, kNumeric = 1700, kJsonb = 3802;
}  // namespace pg_oid

}  // namespace dv::db::postgres
