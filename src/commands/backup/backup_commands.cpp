#include "commands/backup/backup_commands.h"

#include "backup/backup.h"
#include "commands/support/bind.h"
#include "db/manager/manager.h"

namespace dv::commands {

namespace {

// The job outlives the request: bind hands it a share of the manager and a
// sink on the application, which lives as long as the process.
dv::Expected<std::string> start_local_backup(std::shared_ptr<dv::db::DbManager> manager,
                                             std::shared_ptr<dv::EventSink> events, dv::db::ConnectionHandle handle,
                                             dv::backup::LocalBackupOptions options) {
  return dv::backup::start_local_backup(std::move(manager), std::move(events), std::move(handle), std::move(options));
}

}  // namespace

void handle_analyze_local_backup(dv::shell::InvokeRequest&& req) {
  bind<&dv::backup::validate_local_backup_request, "handle", "options">(std::move(req));
}

void handle_start_local_backup(dv::shell::InvokeRequest&& req) {
  bind<&start_local_backup, "handle", "options">(std::move(req));
}

}  // namespace dv::commands
