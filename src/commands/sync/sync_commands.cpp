/*
 * Hands the decoded "request" argument to the sync function and sends its result as the reply.
 */
#include "commands/sync/sync_commands.h"

#include "commands/support/bind.h"
#include "db/manager/manager.h"
#include "sync/sync_tables.h"

namespace dv::commands {

void handle_sync_tables(dv::shell::InvokeRequest&& req) {
  bind<&dv::sync::sync_tables, "request">(std::move(req));
}

}  // namespace dv::commands
