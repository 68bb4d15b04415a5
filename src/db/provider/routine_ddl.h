// The routine form's record and its CREATE PROCEDURE or CREATE FUNCTION
// text for MySQL, MariaDB, PostgreSQL and SQL Server, and the drop of one
// routine by kind and name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/server_version.h"

namespace dv::db {

enum class ParamDirection { In, Out, Inout };

struct RoutineParam {
  std::string name;
  std::string data_type;
  ParamDirection direction = ParamDirection::In;
};

struct RoutineSpec {
  std::string name;
  std::string kind;
  std::vector<RoutineParam> params;
  std::optional<std::string> returns;
  std::string body;
  bool or_replace = false;
};

constexpr auto json_enum(dv::json::Tag<ParamDirection>) {
  return dv::json::enumeration<ParamDirection>(
      "ParamDirection", {{"in", ParamDirection::In}, {"out", ParamDirection::Out}, {"inout", ParamDirection::Inout}});
}
constexpr auto json_record(dv::json::Tag<RoutineParam>) {
  using dv::json::field;
  return dv::json::record<RoutineParam>("RoutineParam", field("name", &RoutineParam::name),
                                        field("dataType", &RoutineParam::data_type),
                                        field("direction", &RoutineParam::direction))
      .all_default();
}
constexpr auto json_record(dv::json::Tag<RoutineSpec>) {
  using dv::json::field;
  return dv::json::record<RoutineSpec>("RoutineSpec", field("name", &RoutineSpec::name),
                                       field("kind", &RoutineSpec::kind), field("params", &RoutineSpec::params),
                                       field("returns", &RoutineSpec::returns), field("body", &RoutineSpec::body),
                                       field("orReplace", &RoutineSpec::or_replace))
      .all_default();
}

// A type written unquoted: ASCII letters, digits and " (),.[]_".
bool is_valid_type_text(std::string_view type);
// The trimmed body, or "BEGIN\nEND" for a blank one.
std::string routine_body_or_empty_block(std::string_view body);
// SQL Server parameters: "@name type[ OUTPUT]" joined by ", ".
dv::Expected<std::string> build_mssql_param_list(const std::vector<RoutineParam>& params);

// The statement of SPEC, or the first refusal in the form's check order.
dv::Expected<std::string> build_routine_ddl(ServerFlavour family, const RoutineSpec& spec);

// "DROP PROCEDURE|FUNCTION IF EXISTS" of the trimmed NAME, quoted whole,
// without a parameter list.
dv::Expected<std::string> build_drop_routine(ServerFlavour family, std::string_view kind, std::string_view name);

}  // namespace dv::db
