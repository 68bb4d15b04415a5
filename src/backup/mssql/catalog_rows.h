// Catalog rows of the script backup read into records: schema names,
// modules (views, functions, procedures) and the dependencies between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/expected.h"
#include "db/records.h"

namespace dv::backup {

struct MssqlModule {
  std::int64_t object_id = 0;
  std::string type;  // as the catalog stores it ("V ", "FN", ...)
  std::string schema;
  std::string name;
  std::string definition;
  bool uses_ansi_nulls = false;
  bool uses_quoted_identifier = false;
};

struct MssqlModuleDependency {
  std::int64_t referencing_id = 0;
  std::int64_t referenced_id = 0;
};

// Each reader stops at the first row it cannot read and answers its text.
dv::Expected<std::vector<std::string>> read_schema_names(const std::vector<dv::db::Row>& rows);
dv::Expected<std::vector<MssqlModule>> read_module_rows(const std::vector<dv::db::Row>& rows,
                                                        const std::string& database);
dv::Expected<std::vector<MssqlModuleDependency>> read_dependency_rows(const std::vector<dv::db::Row>& rows);

}  // namespace dv::backup
