// The answers of the catalog queries as one schema of the model, for the
// dialects mysql, mariadb, postgres and mssql.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/records.h"
#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/model/model.h"

namespace dv::schema_live {

// Query name to its answer; an optional query that failed has no entry.
using CatalogResults = std::map<std::string, db::QueryResult, std::less<>>;

// Tables by name, their columns and indexes by name, keys and checks by id.
// Fails only for a dialect without rules: "Bilinmeyen dialect: {}".
Expected<schema_core::Schema> build_schema_from_catalog(std::string_view dialect, std::string_view schema_name,
                                                        const CatalogResults& results);

// A catalog default in the model's form: the whole-text functions of the
// current time and of a new UUID become "now", "now_utc" and "new_uuid".
std::optional<std::string> catalog_default(std::string_view dialect, const std::optional<std::string>& delivered,
                                           const std::optional<std::string>& extra, std::string_view type_text);

}  // namespace dv::schema_live
