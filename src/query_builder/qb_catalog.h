// The fixed catalog queries the page runs itself to fill the query builder's
// table, column and foreign-key lists.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"
#include "query_builder/query_model.h"

namespace dv::query_builder {

// KIND is "tables", "columns" or "foreign_keys", compared byte for byte;
// any other kind fails with "Bilinmeyen katalog türü: {kind}".
dv::Expected<std::string> catalog_sql(QbDialect dialect, std::string_view kind);

}  // namespace dv::query_builder
