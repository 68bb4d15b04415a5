/*
 * Reads rows from a database connection and writes them into an open GridFile. Both routes first
 * ask the manager for a stream and hand it a FileTaker, which writes each page and asks GO_ON
 * whether to continue. A table falls back to reading by limit and offset when the engine has no
 * stream, whereas a query is refused with a text. Neither calls finish() on the file: that stays
 * with the caller, who learns from the result whether all was written, the read was stopped or
 * something failed.
 */
#include "export/grid_file/table_read.h"

#include "db/manager/manager.h"
#include "db/records_json.h"
#include "sql_text/rerun_query.h"

DV_JSON_INSTANTIATE(dv::export_::ExportTable);
DV_JSON_INSTANTIATE(dv::export_::ExportQuery);

namespace dv::export_ {
namespace {

// Rows handed on at a time by the streamed read (few held, however wide
// they are), and read at a time by an engine without one (each such page
// past the first skips the rows before it).
constexpr std::uint32_t kStreamRows = 1000;
// Also the measure of the last page: one with fewer rows than this ends the paged read.
constexpr std::uint32_t kPageRows = 100000;

constexpr const char* kNoQueryStream = "Bu sunucu türünde sorgunun tüm sonucu akış halinde okunamıyor";

// Refers to ROWS without copying them, so the source must be used while the page is alive; both
// users pass it straight to write().
RowSource page_rows(const std::vector<dv::db::Row>& rows) {
  return [&rows](const RowVisitor& visit) {
    std::vector<dv::db::CellView> cells;
    for (const dv::db::Row& row : rows) {
      cells.resize(row.size());
      for (std::size_t i = 0; i < row.size(); ++i) dv::db::view_cell(row[i], cells[i]);
      visit(cells);
    }
  };
}

// page() returns false both for a failed write and for a stop that was asked for, so ERROR and
// STOPPED keep the two apart for whoever started the stream. It holds references only and must not
// outlive the file or GO_ON.
class FileTaker final : public dv::db::RowPageSink {
 public:
  FileTaker(GridFile& file, const std::function<bool(std::uint64_t)>& go_on) : file_(file), go_on_(go_on) {}
  bool page(dv::db::QueryResult& page) override {
    if (auto written = file_.write(page_rows(page.rows)); !written) {
      error = std::move(written.error());
      return false;
    }
    // Asked after the page is written, so the count it hears includes that page.
    stopped = !go_on_(file_.rows());
    return !stopped;
  }
  std::optional<std::string> error;
  bool stopped = false;

 private:
  GridFile& file_;
  const std::function<bool(std::uint64_t)>& go_on_;
};

}  // namespace

dv::Expected<bool> write_table_rows(dv::db::DbManager& manager, const ExportTable& source, GridFile& file,
                                    const std::function<bool(std::uint64_t)>& go_on) {
  dv::db::TableDataQuery query;
  query.database = source.database;
  query.table = source.table;
  query.where_clause = source.where_clause;
  query.order_by = source.order_by;
  query.limit = kStreamRows;
  FileTaker taker(file, go_on);
  auto streamed = manager.stream_table_rows(source.handle, query, taker);
  // The taker is looked at before the stream's own result: when it broke off the read, its reason
  // is the one to report, whatever the stream returned.
  if (taker.error) return dv::unexpected(std::move(*taker.error));
  if (taker.stopped) return false;
  if (!streamed) return dv::unexpected(dv::db::format_db_error(streamed.error()));
  // False means the engine has no such stream. The paged read below starts from the beginning, so
  // it counts on no page having been handed over by then.
  if (*streamed) return true;
  query.limit = kPageRows;
  while (true) {
    auto page = manager.get_table_data(source.handle, query);
    if (!page) return dv::unexpected(dv::db::format_db_error(page.error()));
    if (auto written = file.write(page_rows(page->rows)); !written) return dv::unexpected(std::move(written.error()));
    if (!go_on(file.rows())) return false;
    // With 250000 rows the pages hold 100000, 100000 and 50000, and the third ends the read. With
    // exactly 200000 a third, empty page is needed to find the end.
    if (page->rows.size() < kPageRows) return true;
    query.offset += kPageRows;
  }
}

// The engine is asked first, since without a stream no statement could be exported, whatever it
// says.
std::optional<std::string> query_rerun_refusal(dv::db::DbManager& manager, std::string_view sql,
                                               dv::profiles::EngineKind engine) {
  if (!manager.engine(engine).streams_query_rows()) return std::string(kNoQueryStream);
  return dv::sql_text::rerun_refusal(sql, engine);
}

dv::Expected<bool> write_query_rows(dv::db::DbManager& manager, const ExportQuery& source, GridFile& file,
                                    const std::function<bool(std::uint64_t)>& go_on) {
  auto engine = manager.engine_kind_of(source.handle);
  if (!engine) return dv::unexpected(dv::db::format_db_error(engine.error()));
  // Checked here too, before the statement runs, so a refused one adds no row to the file.
  if (auto refused = query_rerun_refusal(manager, source.sql, *engine)) return dv::unexpected(std::move(*refused));
  FileTaker taker(file, go_on);
  auto streamed = manager.stream_query_rows(source.handle, source.sql, source.database, kStreamRows, taker);
  if (taker.error) return dv::unexpected(std::move(*taker.error));
  if (taker.stopped) return false;
  if (!streamed) return dv::unexpected(dv::db::format_db_error(streamed.error()));
  // There is no paged fallback for a query, so an engine that turns out not to stream gives the
  // same text as the refusal above.
  if (!*streamed) return dv::unexpected(std::string(kNoQueryStream));
  return true;
}

}  // namespace dv::export_
