// Which columns a cross-validation condition looks up in other tables that
// no primary key or leading index column covers: each lookup runs per row.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "db/catalog_records.h"
#include "db/error.h"

namespace dv::schema_core::trigger_recipes {

struct UnindexedReference {
  std::string table;
  std::string column;
};

constexpr auto json_record(dv::json::Tag<UnindexedReference>) {
  using dv::json::field;
  using R = UnindexedReference;
  return dv::json::record<R>("UnindexedReference", field("table", &R::table), field("column", &R::column));
}

using TableDefSource = std::function<dv::db::DbResult<dv::db::TableDef>(const std::string& table)>;

// Each referenced table is fetched once, in byte order of the names. A
// definition without columns is a table that does not exist and is left
// out; a failed fetch is the answer, not an empty list.
dv::db::DbResult<std::vector<UnindexedReference>> unindexed_references(std::string_view condition,
                                                                       std::string_view own_table,
                                                                       const TableDefSource& fetch);

}  // namespace dv::schema_core::trigger_recipes
