/*
 * Words errors for display: a prefix by kind, with the SQL code for server errors, and a message
 * for an operation code that was not the expected reply.
 */
#include "firebird_wire/wire_error.h"

#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

std::string FirebirdError::text() const {
  switch (kind) {
    case Kind::Sql: return "sql error " + std::to_string(sql_code) + ": " + message;
    case Kind::Io: return "io error: " + message;
    case Kind::Other: break;
  }
  return "error: " + message;
}

FirebirdError connection_rejected(uint32_t op) {
  std::string m = "Connection rejected with code " + std::to_string(op);
  // Codes without a known name are reported by number alone.
  if (const char* name = wire_op_name(op)) {
    m += " (";
    m += name;
    m += ")";
  }
  return FirebirdError::other(std::move(m));
}

}  // namespace dv::firebird_wire
