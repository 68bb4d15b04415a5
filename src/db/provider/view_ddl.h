// The view form's record and its CREATE VIEW text per server family, and
// the drop of one view by name.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/server_version.h"

namespace dv::db {

enum class ViewAlgorithm { Undefined, Merge, Temptable };
enum class ViewSecurity { Definer, Invoker };
enum class ViewCheckOption { None, Cascaded, Local };

struct ViewSpec {
  std::string name;
  std::string new_name;
  ViewAlgorithm algorithm = ViewAlgorithm::Undefined;
  std::string definer;
  ViewSecurity sql_security = ViewSecurity::Definer;
  std::string body;
  ViewCheckOption check_option = ViewCheckOption::None;
  bool or_replace = false;
};

constexpr auto json_enum(dv::json::Tag<ViewAlgorithm>) {
  return dv::json::enumeration<ViewAlgorithm>(
      "ViewAlgorithm",
      {{"undefined", ViewAlgorithm::Undefined}, {"merge", ViewAlgorithm::Merge}, {"temptable", ViewAlgorithm::Temptable}});
}
constexpr auto json_enum(dv::json::Tag<ViewSecurity>) {
  return dv::json::enumeration<ViewSecurity>("ViewSecurity",
                                             {{"definer", ViewSecurity::Definer}, {"invoker", ViewSecurity::Invoker}});
}
constexpr auto json_enum(dv::json::Tag<ViewCheckOption>) {
  return dv::json::enumeration<ViewCheckOption>(
      "ViewCheckOption",
      {{"none", ViewCheckOption::None}, {"cascaded", ViewCheckOption::Cascaded}, {"local", ViewCheckOption::Local}});
}
constexpr auto json_record(dv::json::Tag<ViewSpec>) {
  using dv::json::field;
  return dv::json::record<ViewSpec>("ViewSpec", field("name", &ViewSpec::name), field("newName", &ViewSpec::new_name),
                                    field("algorithm", &ViewSpec::algorithm), field("definer", &ViewSpec::definer),
                                    field("sqlSecurity", &ViewSpec::sql_security), field("body", &ViewSpec::body),
                                    field("checkOption", &ViewSpec::check_option),
                                    field("orReplace", &ViewSpec::or_replace))
      .all_default();
}

// The statement of SPEC, or the first refusal: name, body, definer.
dv::Expected<std::string> build_view_ddl(ServerFlavour family, const ViewSpec& spec);

// "DROP VIEW IF EXISTS" of the trimmed NAME, quoted whole.
dv::Expected<std::string> build_drop_view(ServerFlavour family, std::string_view name);

}  // namespace dv::db
