/*
 * Connects the page to pack backups, restores and their inspection. The inspecting commands bind
 * straight to dbpack functions, while the two starts first settle their arguments and then hand
 * the job its own share of the manager and the event sink. Cancelling goes through the job
 * registry by id alone, so it needs neither a session nor the manager.
 */
#include "commands/dbpack/backup_restore_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/support/bind.h"
#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "dbpack/dbpack.h"
#include "platform/folders/user_file.h"

namespace dv::commands {

namespace {

// The registry's bool is the whole answer; there is no error text on this path.
bool cancel_job(const std::string& job_id) { return dv::jobs::cancel_registered_job(job_id); }

// The jobs outlive the request: each keeps a share of the manager and a sink
// on the application, which lives as long as the process.
dv::Expected<std::string, dv::ErrorText> start_full_backup(std::shared_ptr<dv::db::DbManager> manager,
                                                           std::shared_ptr<dv::EventSink> events,
                                                           dv::db::ConnectionHandle handle,
                                                           std::vector<std::string> databases, std::string out_path,
                                                           std::optional<dv::dbpack::PackOptions> options,
                                                           std::optional<bool> overwrite) {
  dv::dbpack::FullBackupRequest request;
  // Left out counts as false, so replacing a file takes an explicit true.
  request.overwrite = overwrite.value_or(false);
  request.handle = std::move(handle);
  request.databases = std::move(databases);
  request.out_path = std::move(out_path);
  // Given options replace the defaults as a whole; the two are not merged here.
  request.options = options ? std::move(*options) : dv::dbpack::default_pack_options();
  return dv::dbpack::start_full_backup(std::move(manager), std::move(events), std::move(request));
}

// A path that is no pack file to read is said at once, not by the job: the
// job reports the rest.
dv::Expected<std::string> start_restore(std::shared_ptr<dv::db::DbManager> manager,
                                        std::shared_ptr<dv::EventSink> events, dv::db::ConnectionHandle handle,
                                        std::string path, dv::dbpack::RestoreOptions options) {
  // Only a probe: the job gets the path and not this opened file, so passing here does not promise
  // that the file is still readable later.
  if (auto pack = dv::folders::open_user_file(path); !pack)
    return dv::unexpected("Paket dosyası açılamadı: " + pack.error());
  // The path is moved only now, after the probe has used it.
  return dv::dbpack::start_restore(std::move(manager), std::move(events),
                                   {std::move(handle), std::move(path), std::move(options)});
}

}  // namespace

void handle_cancel_job(dv::shell::InvokeRequest&& req) { bind<&cancel_job, "jobId">(std::move(req)); }

// Works from the path alone, without a session.
void handle_inspect_pack(dv::shell::InvokeRequest&& req) { bind<&dv::dbpack::load_pack, "path">(std::move(req)); }

void handle_get_server_info(dv::shell::InvokeRequest&& req) {
  bind<&dv::dbpack::get_server_info, "handle">(std::move(req));
}

void handle_get_database_details(dv::shell::InvokeRequest&& req) {
  bind<&dv::dbpack::get_database_details, "handle">(std::move(req));
}

void handle_start_full_backup(dv::shell::InvokeRequest&& req) {
  // The last two are optional in start_full_backup, which fills in their defaults.
  bind<&start_full_backup, "handle", "databases", "outPath", "options", "overwrite">(std::move(req));
}

void handle_analyze_preflight(dv::shell::InvokeRequest&& req) {
  // The source's description comes from the page as an argument; only the target is given as a
  // session.
  bind<&dv::dbpack::analyze_preflight, "targetHandle", "sourceInfo", "databases">(std::move(req));
}

void handle_inspect_bak_file(dv::shell::InvokeRequest&& req) {
  // Takes a session as well as a path, unlike the offline inspection of a .bak file.
  bind<&dv::dbpack::inspect_bak_file, "handle", "filePath">(std::move(req));
}

void handle_start_restore(dv::shell::InvokeRequest&& req) {
  // "packPath" fills the parameter called path: the position counts, not the name.
  bind<&start_restore, "handle", "packPath", "options">(std::move(req));
}

}  // namespace dv::commands
