// The outer statement that has the server return the rows of a SELECT as
// JSON: one object per row, or one array of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "query_builder/query_model.h"

namespace dv::query_builder {

// SELECT_TEXT wrapped for MODE (json or json_array); NAMES are the inner
// SELECT's result columns, in order.
std::string wrap_json_output(std::string_view select_text, const std::vector<std::string>& names, QbDialect dialect,
                             OutputMode mode);

}  // namespace dv::query_builder
