/*
 * Creates and drops databases on a session's server. Both commands go the same way: the session's
 * family is found first, the statement is built for that family, and the manager executes it with
 * its outcome as the reply. A failure at an earlier step becomes the reply and nothing is
 * executed.
 */
#include "commands/table_tools/database_commands.h"

#include <optional>
#include <string>

#include "commands/support/bind.h"
#include "commands/support/exec_reply.h"
#include "commands/support/session_family.h"
#include "core/json/record.h"
#include "db/connection_handle.h"
#include "db/provider/database_ddl.h"

namespace dv::commands {

namespace {

using dv::db::ConnectionHandle;
using dv::db::DbManager;

struct CreateDatabaseRequest {
  ConnectionHandle handle;
  std::string name;
  std::optional<std::string> charset;
  std::optional<std::string> collation;
};

// Maps the JSON keys to the members; the argument reader finds this overload through the Tag's
// type, so it has to stay in the struct's own namespace.
constexpr auto json_record(dv::json::Tag<CreateDatabaseRequest>) {
  using dv::json::field;
  using R = CreateDatabaseRequest;
  return dv::json::record<R>("CreateDatabaseRequest", field("handle", &R::handle), field("name", &R::name),
                             field("charset", &R::charset), field("collation", &R::collation));
}

dv::Expected<JsonText> create_database(DbManager& m, const CreateDatabaseRequest& request) {
  auto family = session_family(m, request.handle);
  if (!family) return failed(family.error());
  auto sql = dv::db::build_create_database(family->flavour, request.name, request.charset, request.collation);
  if (!sql) return dv::unexpected(std::move(sql).error());
  // No database is named to run in, as the one being created does not exist yet.
  return exec_reply(m.execute(request.handle, *sql, std::nullopt));
}

// No confirmation here: the page asks before it sends the drop.
dv::Expected<JsonText> drop_database(DbManager& m, const ConnectionHandle& h, const std::string& name) {
  auto family = session_family(m, h);
  if (!family) return failed(family.error());
  // The name appears only in the statement; it is not passed as the database to run in.
  return exec_reply(m.execute(h, dv::db::build_drop_database(family->flavour, name), std::nullopt));
}

}  // namespace

void handle_create_database(dv::shell::InvokeRequest&& request) {
  bind<create_database, "request">(std::move(request));
}
void handle_drop_database(dv::shell::InvokeRequest&& request) {
  bind<drop_database, "handle", "name">(std::move(request));
}

}  // namespace dv::commands
