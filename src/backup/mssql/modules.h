// Views, functions and procedures of the script backup: read from the
// catalog, ordered so that each comes after what it references, dropped in
// reverse order near the top of the script and created near its end.
#pragma once

#include <string>
#include <vector>

#include "backup/mssql/catalog_query.h"
#include "backup/mssql/catalog_rows.h"
#include "core/expected.h"

namespace dv::backup {

inline constexpr std::string_view kModuleCycle =
    "View/rutin bağımlılıklarında döngü veya çözümlenemeyen şema bağımlılığı bulundu.";

dv::Expected<std::vector<MssqlModule>> read_modules(const MssqlCatalog& catalog);
dv::Expected<std::vector<MssqlModuleDependency>> read_module_dependencies(const MssqlCatalog& catalog);

// Creation order: dependencies first; among modules that are ready, views,
// then functions, then procedures, each by schema and name in byte order.
// A module's dependency on itself (a recursive procedure) is no edge.
dv::Expected<std::vector<MssqlModule>> order_modules(const std::vector<MssqlModule>& modules,
                                                     const std::vector<MssqlModuleDependency>& dependencies);
// Whether modules[i] sorts strictly before modules[j] among ready ones.
bool compare_mssql_modules(const std::vector<MssqlModule>& modules, std::size_t i, std::size_t j);

std::string module_drop_statement(const MssqlModule& m);
// The statement text of a module's CREATE batch (its own GO lines inside).
std::string module_create_text(const MssqlModule& m);
// A definition (trimmed) under the two SET options it was created with, in
// batches of their own; no GO after the definition.
std::string definition_with_options(bool ansi_nulls, bool quoted_identifier, std::string_view definition);

}  // namespace dv::backup
