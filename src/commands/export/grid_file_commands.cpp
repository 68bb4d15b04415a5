#include "commands/export/grid_file_commands.h"

#include <memory>
#include <optional>

#include "commands/export/cursor_rows.h"
#include "commands/support/bind.h"
#include "commands/support/page_jobs.h"
#include "core/jobs/started_jobs.h"
#include "db/manager/manager.h"
#include "db/session_id.h"
#include "export/grid_file/grid_file.h"
#include "export/grid_file/table_read.h"
#include "sql_text/rerun_query.h"

namespace dv::commands {
namespace {

using dv::export_::ExportQuery;
using dv::export_::ExportTable;
using dv::export_::GridFile;

// An export of a table the core reads itself has SOURCE; of a query it runs
// again, QUERY. Each part, and the finish, takes the job for itself: a
// second caller of the same id is refused rather than interleaving rows.
struct OpenExport {
  OpenExport(GridFile f, std::optional<ExportTable> s, std::optional<ExportQuery> q)
      : file(std::move(f)), source(std::move(s)), query(std::move(q)) {}
  GridFile file;
  std::optional<ExportTable> source;
  std::optional<ExportQuery> query;
};

dv::jobs::StartedJobs<OpenExport>& open_exports() {
  static dv::jobs::StartedJobs<OpenExport> exports("Dışa aktarma işi");
  return exports;
}

// A page that goes without finishing or cancelling its export ends it with
// its socket: nothing would ever feed or finish the file. Without OVERWRITE
// a file at the path stays: the page asks first.
dv::Expected<std::string, dv::ErrorText> start_export(std::string path, std::optional<std::string> encoding,
                                                      std::optional<bool> overwrite,
                                                      std::vector<dv::db::ColumnMeta> columns,
                                                      dv::export_::ExportFormat format,
                                                      dv::export_::ExportOptions options,
                                                      dv::profiles::EngineKind engine, std::optional<ExportTable> source,
                                                      std::optional<ExportQuery> query,
                                                      std::shared_ptr<dv::shell::CallerConnection> caller) {
  // Refused before a file is made for it.
  if (source && query) return dv::unexpected(std::string("Dışa aktarmanın tek bir kaynağı olabilir"));
  if (query) {
    if (auto refused = dv::sql_text::rerun_refusal(query->sql, engine)) return dv::unexpected(std::move(*refused));
  }
  auto id = open_exports().start(dv::db::new_uuid_v4(), [&]() -> dv::Expected<std::unique_ptr<OpenExport>, dv::ErrorText> {
    auto file = GridFile::open(path, encoding, overwrite.value_or(false),
                               dv::export_::GridWriter(std::move(columns), format, std::move(options), engine));
    if (!file) return dv::unexpected(std::move(file.error()));
    return std::make_unique<OpenExport>(std::move(*file), std::move(source), std::move(query));
  });
  if (id) end_with_caller(open_exports(), *id, caller);
  return id;
}

// The rows written. An export of a table or a query reads all of its rows
// first, telling how many are written as it goes; a cancel meanwhile stops
// the read. The job ends either way.
dv::Expected<std::uint64_t> finish_export(dv::jobs::JobRun<OpenExport> run, dv::shell::InvokeRequest& req) {
  OpenExport& entry = run.work();
  if (entry.source || entry.query) {
    auto manager = req.app ? req.app->state_of<dv::db::DbManager>() : nullptr;
    if (!manager) return dv::unexpected(std::string(kNoManagerText));
    dv::shell::AppEventSink events(*req.app);
    const auto go_on = [&](std::uint64_t rows) {
      events.emit("export-file-progress", {{"jobId", run.id()}, {"rows", rows}});
      return !run.cancelled();
    };
    auto read = entry.source ? dv::export_::write_table_rows(*manager, *entry.source, entry.file, go_on)
                             : dv::export_::write_query_rows(*manager, *entry.query, entry.file, go_on);
    if (!read) return dv::unexpected(std::move(read.error()));
    // Cancelled: the page hears of it as of an export that is no more.
    if (!*read) return dv::unexpected(open_exports().not_found(run.id()));
  }
  if (auto done = entry.file.finish(); !done) return dv::unexpected(std::move(done.error()));
  return entry.file.rows();
}

// Ending the job drops the file, and with it what was written of it.
bool cancel_export(std::string id) { return open_exports().cancel(id); }

// null: the statement's whole result can be exported by running it again.
std::optional<std::string> query_refusal(dv::db::DbManager& manager, std::string sql, dv::profiles::EngineKind engine) {
  return dv::export_::query_rerun_refusal(manager, sql, engine);
}

}  // namespace

void handle_export_file_start(dv::shell::InvokeRequest&& req) {
  bind<&start_export, "path", "encoding", "overwrite", "columns", "format", "options", "dbType", "source", "query">(
      std::move(req));
}

void handle_export_query_refusal(dv::shell::InvokeRequest&& req) { bind<&query_refusal, "sql", "dbType">(std::move(req)); }

// Replies the rows written so far. A failed write ends the export: the
// file is dropped, since its rows would be incomplete. A part may say how
// many rows come before it ("from"): the page sends the next part before
// the last one is answered, and one that arrives out of turn ends the
// export rather than being written in the wrong place.
void handle_export_file_rows(dv::shell::InvokeRequest&& req) {
  auto id = read_command_arg<std::string>(req, req.name, "jobId");
  if (!id) return req.reply.reject(id.error());
  auto from = read_command_arg<std::optional<std::uint64_t>>(req, req.name, "from");
  if (!from) return req.reply.reject(from.error());
  // A refused part ends the export before the reply says so.
  std::optional<std::string> refused;
  std::uint64_t count = 0;
  {
    auto run = open_exports().take(*id);
    if (!run) return req.reply.reject(run.error());
    GridFile& file = run->work().file;
    if (*from && **from != file.rows()) {
      refused = "Dışa aktarma parçası sırasız geldi: " + std::to_string(file.rows()) + " satırdan sonraki beklenirken " +
                std::to_string(**from) + " satırdan sonraki";
    } else {
      dv::Expected<void> written;
      const auto text = req.args.has_text() ? req.args.member_text("rows") : std::nullopt;
      auto rows = walk_command_arg(req, req.name, "rows", [&](dv::json::Cursor& c) {
        written = file.write(cursor_rows(c, text.value_or(std::string_view())));
      });
      if (!rows || !written) {
        refused = !rows ? rows.error() : written.error();
      } else {
        count = file.rows();
        run->keep();
      }
    }
  }
  if (refused) return req.reply.reject(*refused);
  reply_with(req.reply, count);
}

void handle_export_file_finish(dv::shell::InvokeRequest&& req) {
  auto id = read_command_arg<std::string>(req, req.name, "jobId");
  if (!id) return req.reply.reject(id.error());
  auto run = open_exports().take(*id);
  if (!run) return req.reply.reject(run.error());
  // The file goes before the reply when the export fails.
  auto done = finish_export(std::move(*run), req);
  reply_with(req.reply, std::move(done));
}

void handle_export_file_cancel(dv::shell::InvokeRequest&& req) { bind<&cancel_export, "jobId">(std::move(req)); }

}  // namespace dv::commands
