// Fixed set-based trigger texts for SQL Server, which the row recipes do not
// serve; shown for the user to adapt, never run.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"

namespace dv::schema_core::trigger_recipes {

// The template RECIPE for TABLE, or "Güvensiz identifier: {}" for an unsafe
// table (checked first) or "Bilinmeyen MSSQL şablonu: {}".
dv::Expected<std::string> mssql_trigger_template(std::string_view recipe, std::string_view table);

}  // namespace dv::schema_core::trigger_recipes
