// A server's refusal of a DDL statement explained: the rule code that would
// have caught it in the designer, where one applies, and a Turkish message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dv::schema_core {

struct DdlFailureClass {
  std::optional<std::string> code;
  std::string message;
  bool operator==(const DdlFailureClass&) const = default;
};

// DIALECT must be "mssql", "mysql", "mariadb", "sqlite" or "postgres"
// exactly for its driver codes to count; otherwise only the message's words.
DdlFailureClass classify_ddl_failure(std::string_view dialect, std::string_view driver_code,
                                     std::string_view message);

}  // namespace dv::schema_core
