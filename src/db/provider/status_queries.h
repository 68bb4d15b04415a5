// The readings of a MySQL/MariaDB server's status panels, as the statements
// sent for them; server_admin.h reads their rows.
#pragma once

namespace dv::db {

// Every status value (the version comment keeps servers before 5.0.2, which
// know no GLOBAL, reading their one scope).
inline constexpr char kGlobalStatusSql[] = "SHOW /*!50002 GLOBAL */ STATUS";
// The Com_ counters, and the Uptime their rates are over.
inline constexpr char kCommandCountersSql[] = "SHOW /*!50002 GLOBAL */ STATUS LIKE 'Com\\_%'";
inline constexpr char kUptimeSql[] = "SHOW /*!50002 GLOBAL */ STATUS LIKE 'Uptime'";
// The variables of the session, then of the server.
inline constexpr char kSessionVariablesSql[] = "SHOW VARIABLES";
inline constexpr char kGlobalVariablesSql[] = "SHOW GLOBAL VARIABLES";
// Sent to whatever server a session has: one without the variable answers
// its own refusal.
inline constexpr char kPerformanceSchemaSql[] = "SELECT @@performance_schema";

}  // namespace dv::db
