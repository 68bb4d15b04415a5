// The user editor's record and the ordered statements it turns into per
// server family: create or password, privileges, rename, role memberships.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"
#include "db/profile_types.h"
#include "db/provider/account.h"

namespace dv::db {

enum class PrivilegeAction { Grant, Revoke };
enum class PrivilegeScope { Global, Database, Table };

struct PrivilegeGrant {
  PrivilegeAction action = PrivilegeAction::Grant;
  PrivilegeScope scope = PrivilegeScope::Global;
  std::string database;
  std::string table;
  std::string object_type;
  std::vector<std::string> privileges;
  bool with_grant_option = false;
};

struct RoleAssignment {
  std::string role;
  bool assign = false;
};

struct UserSpec {
  std::string user;
  std::string host;
  bool is_new = false;
  std::optional<std::string> password;
  std::string new_user;
  std::string new_host;
  std::vector<RoleAssignment> roles;
  std::vector<PrivilegeGrant> privileges;
};

constexpr auto json_enum(dv::json::Tag<PrivilegeAction>) {
  return dv::json::enumeration<PrivilegeAction>("PrivilegeAction",
                                                {{"grant", PrivilegeAction::Grant}, {"revoke", PrivilegeAction::Revoke}});
}
constexpr auto json_enum(dv::json::Tag<PrivilegeScope>) {
  return dv::json::enumeration<PrivilegeScope>(
      "PrivilegeScope",
      {{"global", PrivilegeScope::Global}, {"database", PrivilegeScope::Database}, {"table", PrivilegeScope::Table}});
}
constexpr auto json_record(dv::json::Tag<PrivilegeGrant>) {
  using dv::json::field;
  return dv::json::record<PrivilegeGrant>(
             "PrivilegeGrant", field("action", &PrivilegeGrant::action), field("scope", &PrivilegeGrant::scope),
             field("database", &PrivilegeGrant::database), field("table", &PrivilegeGrant::table),
             field("objectType", &PrivilegeGrant::object_type), field("privileges", &PrivilegeGrant::privileges),
             field("withGrantOption", &PrivilegeGrant::with_grant_option))
      .all_default();
}
constexpr auto json_record(dv::json::Tag<RoleAssignment>) {
  using dv::json::field;
  return dv::json::record<RoleAssignment>("RoleAssignment", field("role", &RoleAssignment::role),
                                          field("assign", &RoleAssignment::assign))
      .all_default();
}
constexpr auto json_record(dv::json::Tag<UserSpec>) {
  using dv::json::field;
  return dv::json::record<UserSpec>("UserSpec", field("user", &UserSpec::user), field("host", &UserSpec::host),
                                    field("isNew", &UserSpec::is_new), field("password", &UserSpec::password),
                                    field("newUser", &UserSpec::new_user), field("newHost", &UserSpec::new_host),
                                    field("roles", &UserSpec::roles), field("privileges", &UserSpec::privileges))
      .all_default();
}

// The object after ON; none only for SQL Server's global scope.
dv::Expected<std::optional<std::string>> privilege_target(ServerFlavour family, const PrivilegeGrant& entry);
// The privilege names trimmed, upper-cased and joined by ", ".
dv::Expected<std::string> join_privilege_list(ServerFlavour family, const std::vector<std::string>& privileges);
// One GRANT or REVOKE, or none when the entry asks for nothing.
dv::Expected<std::optional<std::string>> build_privilege_ddl(ServerFlavour family, std::string_view user,
                                                             std::string_view host, const PrivilegeGrant& entry);

// The statements of SPEC for the session's family, in their order; empty
// when nothing changes. A failure builds nothing.
dv::Expected<std::vector<std::string>> build_user_ddl(EngineKind kind, const std::optional<std::string>& server_version,
                                                      const UserSpec& spec, PasswordDisplay display);

// The statements as one text for the editor's preview.
std::string join_user_ddl(const std::vector<std::string>& statements);

}  // namespace dv::db
