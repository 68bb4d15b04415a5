#include "commands/dump/dump_file_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/support/bind.h"
#include "commands/support/open_jobs.h"
#include "db/manager/manager.h"
#include "dump/script_file.h"
#include "dump/sql_dump.h"

namespace dv::commands {
namespace {

using dv::dump::ScriptFile;

OpenJobs<ScriptFile>& open_dumps() {
  static OpenJobs<ScriptFile> dumps;
  return dumps;
}

std::string unknown_dump(const std::string& id) { return "Döküm işi bulunamadı: " + id; }

dv::Expected<std::string, dv::ErrorText> start_dump(std::string path, std::optional<std::string> encoding,
                                                    std::optional<bool> overwrite) {
  auto file = ScriptFile::open(path, encoding, overwrite.value_or(true));
  if (!file) return dv::unexpected(std::move(file.error()));
  return open_dumps().add(std::shared_ptr<ScriptFile>(std::move(*file)));
}

// The bytes of the finished file. The job is over either way: a failed or
// stopped dump leaves nothing at the path.
dv::Expected<std::uint64_t> run_dump(dv::db::DbManager& manager, dv::EventSink& events, std::string id,
                                     dv::db::ConnectionHandle handle, std::string database,
                                     std::vector<std::string> tables, dv::dump::DumpOptions options,
                                     std::optional<dv::dump::DumpSelection> selection) {
  // Held here, not in the table, so that a cancel can drop the entry at once.
  const auto file = open_dumps().find(id);
  if (!file) return dv::unexpected(unknown_dump(id));
  const auto lists = dv::dump::dump_lists(std::move(tables), std::move(selection));
  auto done = dv::dump::write_sql_dump(manager, handle, database, lists, options, events, *file);
  open_dumps().take(id);
  if (!done) return dv::unexpected(std::move(done).error());
  return file->finish();
}

bool cancel_dump(std::string id) {
  const auto file = open_dumps().take(id);
  if (file) file->stop();
  return file != nullptr;
}

}  // namespace

void handle_dump_file_start(dv::shell::InvokeRequest&& req) {
  bind<&start_dump, "path", "encoding", "overwrite">(std::move(req));
}

void handle_dump_file_run(dv::shell::InvokeRequest&& req) {
  bind<&run_dump, "jobId", "handle", "database", "tables", "options", "selection">(std::move(req));
}

void handle_dump_file_cancel(dv::shell::InvokeRequest&& req) { bind<&cancel_dump, "jobId">(std::move(req)); }

}  // namespace dv::commands
