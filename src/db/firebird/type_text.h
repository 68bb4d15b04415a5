// The SQL type text of a column or parameter as Firebird's catalogue
// (RDB$FIELDS) describes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dv::db::firebird {

// FIELD_TYPE is RDB$FIELD_TYPE; the others are absent when their cell is
// not an integer. A scaled integer is NUMERIC(p,s), or DECIMAL(p,s) for
// sub-type 2, with the storage's own precision when none is given.
std::string firebird_type_text(std::int64_t field_type, std::optional<std::int64_t> sub_type,
                               std::optional<std::int64_t> precision, std::optional<std::int64_t> scale,
                               std::optional<std::int64_t> char_length);

}  // namespace dv::db::firebird
