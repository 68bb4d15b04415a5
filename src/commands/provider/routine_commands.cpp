/*
 * Drops, creates and previews stored routines. Create and preview use the shared support
 * functions, while a drop has its own, since its statement depends on the server's flavour as well
 * as on the routine's kind and name.
 */
#include "commands/provider/routine_commands.h"

#include "commands/support/bind.h"
#include "commands/support/object_ddl.h"
#include "db/provider/routine_ddl.h"

namespace dv::commands {

namespace {

dv::Expected<JsonText> drop_routine(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& database,
                                    const std::string& kind, const std::string& name) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  // The builder can refuse, and then nothing has been sent to the server.
  auto sql = dv::db::build_drop_routine(family->flavour, kind, name);
  if (!sql) return dv::unexpected(std::move(sql).error());
  // The database goes along with the statement, and exec_reply turns the outcome, result or error,
  // into the reply.
  return exec_reply(m.execute(h, *sql, database));
}

}  // namespace

void handle_drop_routine(dv::shell::InvokeRequest&& request) {
  bind<drop_routine, "handle", "database", "kind", "name">(std::move(request));
}
// One statement as given, no client delimiters.
void handle_create_routine(dv::shell::InvokeRequest&& request) {
  bind<execute_as_given, "handle", "database", "sql">(std::move(request));
}
void handle_preview_routine_ddl(dv::shell::InvokeRequest&& request) {
  bind<preview_ddl<dv::db::RoutineSpec, dv::db::build_routine_ddl>, "handle", "spec">(std::move(request));
}

}  // namespace dv::commands
