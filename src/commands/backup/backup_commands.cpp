#include "commands/backup/backup_commands.h"

#include "backup/backup.h"
#include "commands/support/bind.h"
#include "db/manager/manager.h"

namespace dv::commands {

void handle_analyze_local_backup(dv::shell::InvokeRequest&& req) {
  bind<&dv::backup::validate_local_backup_request, "handle", "options">(std::move(req));
}

// The job outlives the request: it keeps a share of the manager and a sink
// on the application, which lives as long as the process.
void handle_start_local_backup(dv::shell::InvokeRequest&& req) {
  if (!req.app) return req.reply.reject(detail::no_app_text(req.name));
  auto manager = req.app->state_of<dv::db::DbManager>();
  if (!manager) return req.reply.reject(kNoManagerText);
  auto handle = read_command_arg<dv::db::ConnectionHandle>(req, req.name, "handle");
  if (!handle) return req.reply.reject(handle.error());
  auto options = read_command_arg<dv::backup::LocalBackupOptions>(req, req.name, "options");
  if (!options) return req.reply.reject(options.error());
  auto events = std::make_shared<dv::shell::AppEventSink>(*req.app);
  reply_with(req.reply, dv::backup::start_local_backup(std::move(manager), std::move(events), std::move(*handle),
                                                       std::move(*options)));
}

}  // namespace dv::commands
