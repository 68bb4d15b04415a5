#include "commands/dbpack/backup_restore_commands.h"

#include "commands/support/bind.h"
#include "core/jobs/job_registry.h"
#include "db/manager/manager.h"
#include "dbpack/dbpack.h"
#include "platform/folders/user_file.h"

namespace dv::commands {

namespace {

bool cancel_job(const std::string& job_id) { return dv::jobs::cancel_registered_job(job_id); }

}  // namespace

void handle_cancel_job(dv::shell::InvokeRequest&& req) { bind<&cancel_job, "jobId">(std::move(req)); }

void handle_inspect_pack(dv::shell::InvokeRequest&& req) { bind<&dv::dbpack::load_pack, "path">(std::move(req)); }

void handle_get_server_info(dv::shell::InvokeRequest&& req) {
  bind<&dv::dbpack::get_server_info, "handle">(std::move(req));
}

void handle_get_database_details(dv::shell::InvokeRequest&& req) {
  bind<&dv::dbpack::get_database_details, "handle">(std::move(req));
}

// The job outlives the request: it keeps a share of the manager and a sink
// on the application, which lives as long as the process.
void handle_start_full_backup(dv::shell::InvokeRequest&& req) {
  if (!req.app) return req.reply.reject(detail::no_app_text(req.name));
  auto manager = req.app->state_of<dv::db::DbManager>();
  if (!manager) return req.reply.reject(kNoManagerText);
  dv::dbpack::FullBackupRequest request;
  auto handle = read_command_arg<dv::db::ConnectionHandle>(req, req.name, "handle");
  if (!handle) return req.reply.reject(handle.error());
  auto databases = read_command_arg<std::vector<std::string>>(req, req.name, "databases");
  if (!databases) return req.reply.reject(databases.error());
  auto out_path = read_command_arg<std::string>(req, req.name, "outPath");
  if (!out_path) return req.reply.reject(out_path.error());
  auto options = read_command_arg<std::optional<dv::dbpack::PackOptions>>(req, req.name, "options");
  if (!options) return req.reply.reject(options.error());
  auto overwrite = read_command_arg<std::optional<bool>>(req, req.name, "overwrite");
  if (!overwrite) return req.reply.reject(overwrite.error());
  request.overwrite = overwrite->value_or(false);
  request.handle = std::move(*handle);
  request.databases = std::move(*databases);
  request.out_path = std::move(*out_path);
  request.options = options->value_or(dv::dbpack::default_pack_options());
  auto events = std::make_shared<dv::shell::AppEventSink>(*req.app);
  reply_with(req.reply, dv::dbpack::start_full_backup(std::move(manager), std::move(events), std::move(request)));
}

}  // namespace dv::commands

namespace dv::commands {

void handle_analyze_preflight(dv::shell::InvokeRequest&& req) {
  bind<&dv::dbpack::analyze_preflight, "targetHandle", "sourceInfo", "databases">(std::move(req));
}

void handle_inspect_bak_file(dv::shell::InvokeRequest&& req) {
  bind<&dv::dbpack::inspect_bak_file, "handle", "filePath">(std::move(req));
}

// Checks the arguments and that the pack is a file to read: the job
// reports the rest.
void handle_start_restore(dv::shell::InvokeRequest&& req) {
  if (!req.app) return req.reply.reject(detail::no_app_text(req.name));
  auto manager = req.app->state_of<dv::db::DbManager>();
  if (!manager) return req.reply.reject(kNoManagerText);
  auto handle = read_command_arg<dv::db::ConnectionHandle>(req, req.name, "handle");
  if (!handle) return req.reply.reject(handle.error());
  auto path = read_command_arg<std::string>(req, req.name, "packPath");
  if (!path) return req.reply.reject(path.error());
  // A path that is no pack file to read is said at once, not by the job.
  if (auto pack = dv::folders::open_user_file(*path); !pack)
    return req.reply.reject("Paket dosyası açılamadı: " + pack.error());
  auto options = read_command_arg<dv::dbpack::RestoreOptions>(req, req.name, "options");
  if (!options) return req.reply.reject(options.error());
  auto events = std::make_shared<dv::shell::AppEventSink>(*req.app);
  reply_with(req.reply, dv::dbpack::start_restore(std::move(manager), std::move(events),
                                                  {std::move(*handle), std::move(*path), std::move(*options)}));
}

}  // namespace dv::commands
