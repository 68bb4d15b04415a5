#include "commands/export/grid_file_commands.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "commands/export/cursor_rows.h"
#include "commands/support/bind.h"
#include "commands/support/open_jobs.h"
#include "db/manager/manager.h"
#include "export/grid_file/grid_file.h"
#include "export/grid_file/table_read.h"

namespace dv::commands {
namespace {

using dv::export_::ExportTable;
using dv::export_::GridFile;

// One page feeds an export at a time; its own lock keeps a second caller
// of the same id from interleaving rows. An export of a table the core
// reads itself has SOURCE, and stops once cancelled.
struct OpenExport {
  OpenExport(GridFile f, std::optional<ExportTable> s) : file(std::move(f)), source(std::move(s)) {}
  std::mutex lock;
  GridFile file;
  std::optional<ExportTable> source;
  std::atomic<bool> cancelled{false};
};

OpenJobs<OpenExport>& open_exports() {
  static OpenJobs<OpenExport> exports;
  return exports;
}

std::string unknown_export(const std::string& id) { return "Dışa aktarma işi bulunamadı: " + id; }

bool cancel_export(std::string id);

// A page that goes without finishing or cancelling its export ends it with
// its socket: nothing would ever feed or finish the file.
dv::Expected<std::string, dv::ErrorText> start_export(std::string path, std::optional<std::string> encoding,
                                                      std::optional<bool> overwrite,
                                                      std::vector<dv::db::ColumnMeta> columns,
                                                      dv::export_::ExportFormat format,
                                                      dv::export_::ExportOptions options,
                                                      dv::profiles::EngineKind engine, std::optional<ExportTable> source,
                                                      std::shared_ptr<dv::shell::CallerConnection> caller) {
  auto file = GridFile::open(path, encoding, overwrite.value_or(true),
                             dv::export_::GridWriter(std::move(columns), format, std::move(options), engine));
  if (!file) return dv::unexpected(std::move(file.error()));
  std::string id = open_exports().add(std::make_shared<OpenExport>(std::move(*file), std::move(source)));
  if (caller) caller->on_close([id] { cancel_export(id); });
  return id;
}

// The rows written so far.
dv::Expected<std::uint64_t> finish_export(std::string id) {
  auto entry = open_exports().take(id);
  if (!entry) return dv::unexpected(unknown_export(id));
  std::lock_guard<std::mutex> hold(entry->lock);
  if (auto done = entry->file.finish(); !done) return dv::unexpected(std::move(done.error()));
  return entry->file.rows();
}

// An export of a table reads all of its rows first, telling how many are
// written as it goes; the job stays open (and cancellable) until they are.
dv::Expected<std::uint64_t> finish_table_export(dv::db::DbManager& manager, dv::EventSink& events, std::string id) {
  auto entry = open_exports().find(id);
  if (!entry) return dv::unexpected(unknown_export(id));
  {
    std::lock_guard<std::mutex> hold(entry->lock);
    auto read = dv::export_::write_table_rows(manager, *entry->source, entry->file, [&](std::uint64_t rows) {
      events.emit("export-file-progress", {{"jobId", id}, {"rows", rows}});
      return !entry->cancelled;
    });
    if (!read) {
      open_exports().take(id);
      return dv::unexpected(std::move(read.error()));
    }
  }
  return finish_export(std::move(id));
}

// Dropping the last share of the file removes what was written of it.
bool cancel_export(std::string id) {
  auto entry = open_exports().take(id);
  if (entry) entry->cancelled = true;
  return entry != nullptr;
}

}  // namespace

void handle_export_file_start(dv::shell::InvokeRequest&& req) {
  bind<&start_export, "path", "encoding", "overwrite", "columns", "format", "options", "dbType", "source">(std::move(req));
}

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
  auto entry = open_exports().find(*id);
  if (!entry) return req.reply.reject(unknown_export(*id));
  std::lock_guard<std::mutex> hold(entry->lock);
  if (*from && **from != entry->file.rows()) {
    open_exports().take(*id);
    return req.reply.reject("Dışa aktarma parçası sırasız geldi: " + std::to_string(entry->file.rows()) +
                            " satırdan sonraki beklenirken " + std::to_string(**from) + " satırdan sonraki");
  }
  dv::Expected<void> written;
  const auto text = req.args.has_text() ? req.args.member_text("rows") : std::nullopt;
  auto rows = walk_command_arg(req, req.name, "rows", [&](dv::json::Cursor& c) {
    written = entry->file.write(cursor_rows(c, text.value_or(std::string_view())));
  });
  if (!rows || !written) {
    open_exports().take(*id);
    return req.reply.reject(!rows ? rows.error() : written.error());
  }
  reply_with(req.reply, entry->file.rows());
}

void handle_export_file_finish(dv::shell::InvokeRequest&& req) {
  auto id = read_command_arg<std::string>(req, req.name, "jobId");
  if (!id) return req.reply.reject(id.error());
  // not held here: a cancelled read's file goes before the reply
  const bool table = [&] {
    const auto entry = open_exports().find(*id);
    return entry && entry->source;
  }();
  if (table) return bind<&finish_table_export, "jobId">(std::move(req));
  bind<&finish_export, "jobId">(std::move(req));
}

void handle_export_file_cancel(dv::shell::InvokeRequest&& req) { bind<&cancel_export, "jobId">(std::move(req)); }

}  // namespace dv::commands
