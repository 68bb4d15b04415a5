// Firebird values to the shared records and back: column descriptions,
// cells, statement parameters and the first cell of a row as text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/records.h"
#include "firebird_wire/values.h"

namespace dv::db::firebird {

namespace fbw = dv::firebird_wire;

// The type name of a delivered column: "VARCHAR", "BIGINT", "NUMERIC" (a
// scaled integer), "DATE", "TIME", "TIMESTAMP", ... or "UNKNOWN".
const char* column_type_name(const fbw::FbColumn& c);
std::vector<ColumnMeta> column_metas(const fbw::FbRow& row);

// Consumes the value: texts and bytes are moved, not copied. Dates, times
// and timestamps become text in the forms "%Y-%m-%d", "%H:%M:%S%.f" and
// "%Y-%m-%d %H:%M:%S%.f"; a 128-bit integer becomes its decimal text.
CellValue take_cell(fbw::FbColumn& c);
// The JSON text write_cell_json gives take_cell's value, appended to OUT
// straight from the delivered value; SCRATCH is reused for its dates.
void write_cell_json(const fbw::FbColumn& c, std::string& out, std::string& scratch);

fbw::FbValue to_fb_value(const CellValue& v);
std::vector<fbw::FbValue> to_fb_values(const std::vector<CellValue>& values);

// The first cell as text: text as it is, a boolean as "true"/"false", an
// integer or a float in decimal (a float in its shortest exact form, never
// with an exponent); nothing for null, bytes or a row without cells.
std::optional<std::string> first_cell_text(const Row& row);

// Cell I of a row only when it holds that kind; absent otherwise.
const std::string* text_at(const Row& row, std::size_t i);
std::optional<std::int64_t> int_at(const Row& row, std::size_t i);

}  // namespace dv::db::firebird
