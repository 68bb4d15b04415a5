// A visual query saved as a view or as a stored routine returning its rows:
// the statements to run, in order, or the one message that refuses them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "query_builder/query_model.h"

namespace dv::query_builder {

struct ProcParam {
  std::string name;
  std::string sql_type;
  std::optional<std::string> default_value;
};

constexpr auto json_record(dv::json::Tag<ProcParam>) {
  using dv::json::field;
  using T = ProcParam;
  return dv::json::record<T>("ProcParam", field("name", &T::name), field("sqlType", &T::sql_type),
                             field("defaultValue", &T::default_value));
}

// Refuses a blank name or one holding a control character: "{label} adı geçersiz.".
dv::Expected<void> check_object_name(std::string_view name, std::string_view label);

// 1 to 64 bytes once trimmed, of ASCII letters, digits and " _(),.".
bool is_valid_sql_type(std::string_view text);

dv::Expected<std::vector<std::string>> build_view_ddl(const QueryModel& model, QbDialect dialect,
                                                       const std::optional<std::string>& schema,
                                                       std::string_view name, bool or_replace);

dv::Expected<std::vector<std::string>> build_procedure_ddl(const QueryModel& model, QbDialect dialect,
                                                            const std::optional<std::string>& schema,
                                                            std::string_view name,
                                                            const std::vector<ProcParam>& params, bool or_replace);

}  // namespace dv::query_builder
