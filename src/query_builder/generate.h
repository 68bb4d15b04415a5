// The SELECT statement of a visual query, validated, in one dialect.
#pragma once

#include <string>

#include "core/expected.h"
#include "query_builder/query_model.h"

namespace dv::query_builder {

// The finished statement (JSON-wrapped for the JSON modes), or the one
// message that says what to correct. FOR_VIEW: the text becomes a view's
// body (SQL Server then refuses the JSON modes and keeps its ORDER BY).
dv::Expected<std::string> generate_select(const QueryModel& model, QbDialect dialect, bool for_view);

}  // namespace dv::query_builder
