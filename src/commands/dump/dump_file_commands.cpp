/*
 * Dumps a database to a file in two steps, with a cancel beside them. start_dump opens the file
 * and stores it in open_dumps under a new id; run_dump takes it out by that id and writes the
 * script; cancel_dump names the same id. A run therefore needs an earlier start.
 */
#include "commands/dump/dump_file_commands.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/support/bind.h"
#include "commands/support/page_jobs.h"
#include "core/jobs/started_jobs.h"
#include "db/manager/manager.h"
#include "db/session_id.h"
#include "dump/script_file.h"
#include "dump/sql_dump.h"

namespace dv::commands {
namespace {

using dv::dump::ScriptFile;

dv::jobs::StartedJobs<ScriptFile>& open_dumps() {
  // Built on the first call, which C++ makes thread-safe, and shared by the three commands.
  static dv::jobs::StartedJobs<ScriptFile> dumps("Döküm işi");
  return dumps;
}

// Without OVERWRITE a file at the path stays: the page asks first.
dv::Expected<std::string, dv::ErrorText> start_dump(std::string path, std::optional<std::string> encoding,
                                                    std::optional<bool> overwrite,
                                                    std::shared_ptr<dv::shell::CallerConnection> caller) {
  // The lambda refers to this function's parameters, so it is usable only while start runs.
  auto id = open_dumps().start(dv::db::new_uuid_v4(),
                               [&] { return ScriptFile::open(path, encoding, overwrite.value_or(false)); });
  // After a refusal there is no id to tie to the caller's connection.
  if (id) end_with_caller(open_dumps(), *id, caller);
  return id;
}

// The bytes of the finished file. The job is over either way: a failed or
// stopped dump leaves nothing at the path.
dv::Expected<std::uint64_t> run_dump(dv::db::DbManager& manager, dv::EventSink& events, std::string id,
                                     dv::db::ConnectionHandle handle, std::string database,
                                     std::vector<std::string> tables, dv::dump::DumpOptions options,
                                     std::optional<dv::dump::DumpSelection> selection) {
  auto run = open_dumps().take(id);
  // An id that cannot be taken ends here, before the database is touched.
  if (!run) return dv::unexpected(std::move(run.error()));
  // A reference into run, which must stay in scope until finish() returns.
  ScriptFile& file = run->work();
  // Set before the first write, so the whole dump runs under the job.
  file.run_under(run->job());
  const auto lists = dv::dump::dump_lists(std::move(tables), std::move(selection));
  auto done = dv::dump::write_sql_dump(manager, handle, database, lists, options, events, file);
  if (!done) return dv::unexpected(std::move(done).error());
  // Reached only when the whole script was written.
  return file.finish();
}

bool cancel_dump(std::string id) { return open_dumps().cancel(id); }

}  // namespace

void handle_dump_file_start(dv::shell::InvokeRequest&& req) {
  bind<&start_dump, "path", "encoding", "overwrite">(std::move(req));
}

void handle_dump_file_run(dv::shell::InvokeRequest&& req) {
  // The id comes first, then the arguments in dump_sql's order.
  bind<&run_dump, "jobId", "handle", "database", "tables", "options", "selection">(std::move(req));
}

void handle_dump_file_cancel(dv::shell::InvokeRequest&& req) { bind<&cancel_dump, "jobId">(std::move(req)); }

}  // namespace dv::commands
