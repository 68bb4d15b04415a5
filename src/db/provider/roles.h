// Server-level roles (PostgreSQL roles, SQL Server server roles): the list
// query and its rows, and the create, change and drop statements.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/records.h"
#include "db/server_version.h"

namespace dv::db {

struct RoleSpec {
  std::string name;
  std::string new_name;
  std::optional<std::string> password;
  bool is_new = false;
};

constexpr auto json_record(dv::json::Tag<RoleSpec>) {
  using dv::json::field;
  return dv::json::record<RoleSpec>("RoleSpec", field("name", &RoleSpec::name),
                                    field("newName", &RoleSpec::new_name), field("password", &RoleSpec::password),
                                    field("isNew", &RoleSpec::is_new))
      .all_default();
}

struct RoleEntry {
  std::string name;
  bool is_system = false;
  bool operator==(const RoleEntry&) const = default;
};

constexpr auto json_record(dv::json::Tag<RoleEntry>) {
  using dv::json::field;
  return dv::json::record<RoleEntry>("RoleEntry", field("name", &RoleEntry::name),
                                     field("isSystem", &RoleEntry::is_system));
}

// A result cell as the role and grant lists show it: null as empty, a
// boolean as true/false, bytes as UTF-8.
std::string cell_text(const CellValue& cell);

dv::Expected<std::string> role_list_sql(ServerFlavour family);
// Rows of the list query: blank names left out, the flag read leniently.
std::vector<RoleEntry> role_entries(const std::vector<Row>& rows);

dv::Expected<std::string> drop_role_statement(ServerFlavour family, std::string_view name);
// The statements of one save, in order; never empty.
dv::Expected<std::vector<std::string>> save_role_statements(ServerFlavour family, const RoleSpec& spec);

}  // namespace dv::db
