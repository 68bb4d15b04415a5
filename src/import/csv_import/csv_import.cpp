#include "import/csv_import/csv_import.h"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "core/read_ahead.h"
#include "db/manager/job_batches.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "export/cells/cell_values.h"
#include "import/csv/csv_reader.h"

DV_JSON_INSTANTIATE(dv::import::CsvImportRequest);

namespace dv::import {

namespace {

// Rows reserved ahead for a batch: a huge batch size grows as it fills.
constexpr std::uint64_t kReserveRows = 4096;

// A batch of converted rows, or the failure that ends the file's batches.
struct Batch {
  std::vector<dv::db::DataChange> changes;
  std::vector<std::uint64_t> lines;  // the file line each change's record begins on
  std::optional<std::string> error;
};

struct Target {
  std::size_t field = 0;  // the CSV column
  std::string column;
  dv::export_::ValueKind kind = dv::export_::ValueKind::Text;
};

// Reads the file record by record, the header's pending records first.
class Records {
 public:
  static dv::Expected<Records> open(const CsvImportRequest& r) {
    auto reader = open_csv_reader(r.path, r.options);
    if (!reader) return dv::unexpected(std::move(reader).error());
    auto header = read_csv_header(**reader, r.options.has_headers);
    if (!header) return dv::unexpected(std::move(header).error());
    const std::uint64_t first_line = (*reader)->record_line();
    return Records(std::move(*reader), std::move(*header), first_line);
  }
  const std::vector<std::string>& headers() const { return header_.headers; }
  dv::Expected<std::optional<CsvRecord>> next() {
    if (pending_ < header_.pending.size()) {
      line_ = first_line_;
      return std::optional<CsvRecord>(std::move(header_.pending[pending_++]));
    }
    auto record = read_csv_record(*reader_);
    line_ = reader_->record_line();
    return record;
  }
  // The file line on which the record next() gave last begins.
  std::uint64_t line() const { return line_; }

 private:
  Records(std::unique_ptr<CsvReader> reader, CsvHeader header, std::uint64_t first_line)
      : reader_(std::move(reader)), header_(std::move(header)), first_line_(first_line) {}
  std::unique_ptr<CsvReader> reader_;
  CsvHeader header_;
  std::size_t pending_ = 0;
  std::uint64_t first_line_;  // that of the header's pending record
  std::uint64_t line_ = 0;
};

// RECORD, begun on the file's LINE, as an insert into CHANGE, whose memory
// a batch filled before is used again.
dv::Expected<void> convert(const CsvRecord& record, std::uint64_t line, const std::vector<Target>& targets,
                           const std::optional<std::string>& null_text, dv::db::DataChange& change) {
  change.kind = "insert";
  change.key.clear();
  change.values.resize(targets.size());
  static const std::string empty;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const Target& t = targets[k];
    dv::db::ColumnValue& out = change.values[k];
    out.column = t.column;
    const std::string& text = t.field < record.size() ? record[t.field] : empty;
    if (null_text && text == *null_text) {
      out.value = dv::db::CellValue{};
      continue;
    }
    auto cell = dv::export_::parse_text_cell(text, t.kind);
    if (!cell) return dv::unexpected(fmt::format("Satır {} kolon \"{}\": {}", line, t.column, cell.error()));
    out.value = std::move(*cell);
  }
  return {};
}

// Every record converted and dropped again: the DELETE of a truncating
// import runs only when no field of the file would stop it later.
dv::Expected<void> check_whole_file(const CsvImportRequest& r, const std::vector<Target>& targets) {
  auto records = Records::open(r);
  if (!records) return dv::unexpected(std::move(records).error());
  dv::db::DataChange change;
  for (;;) {
    auto record = records->next();
    if (!record) return dv::unexpected(std::move(record).error());
    if (!*record) return {};
    if (auto done = convert(**record, records->line(), targets, r.options.null_text, change); !done)
      return dv::unexpected(std::move(done).error());
  }
}

}  // namespace

dv::Expected<CsvImportResult> import_csv(dv::db::DbManager& manager, dv::EventSink& events,
                                         const CsvImportRequest& r) {
  auto records = Records::open(r);
  if (!records) return dv::unexpected(std::move(records).error());
  if (records->headers().empty()) return dv::unexpected(std::string("CSV dosyası boş görünüyor"));
  auto def = manager.get_table_def(r.handle, r.database, r.table);
  if (!def) return dv::unexpected(dv::db::format_db_error(def.error()));
  dv::export_::ColumnKindMap kinds;
  for (const auto& c : def->columns)
    dv::export_::column_kind_map_insert(kinds, c.name, dv::export_::value_kind_of_column(c.data_type));

  std::vector<Target> targets;
  for (std::size_t i = 0; i < records->headers().size(); ++i) {
    if (i >= r.mapping.size() || !r.mapping[i]) continue;
    const auto found = kinds.find(*r.mapping[i]);
    if (found == kinds.end())
      return dv::unexpected(
          fmt::format("Hedef tabloda \"{}\" kolonu yok (CSV başlığı: \"{}\")", *r.mapping[i], records->headers()[i]));
    targets.push_back({i, *r.mapping[i], found->second});
  }
  CsvImportResult out;
  out.columns = targets.size();
  if (targets.empty()) return dv::unexpected(std::string("En az bir kolon eşlemesi gerekli"));

  if (r.options.truncate) {
    if (auto checked = check_whole_file(r, targets); !checked) return dv::unexpected(std::move(checked).error());
    auto kind = manager.lookup_engine_kind(r.handle.session_id);
    if (!kind) return dv::unexpected(dv::db::format_db_error(kind.error()));
    const auto family = dv::db::detect_server_flavour(*kind, r.handle.server_version).first;
    auto done = manager.execute(r.handle, "DELETE FROM " + dv::db::quote_identifier_by_family(family, r.table),
                                r.database);
    if (!done) return dv::unexpected(dv::db::format_db_error(done.error()));
  }

  const std::uint64_t batch_size = r.options.batch_size == 0 ? 1 : r.options.batch_size;
  // Batches written before a failure stay: the user is told how many rows went in.
  const auto failed = [&](const std::string& text) {
    return dv::unexpected(fmt::format("{}; {} satır eklendi", text, out.inserted));
  };
  // The next batch is read and converted while the server writes this one;
  // a failing record ends the batches, and its own is never sent.
  dv::ReadAhead<Batch> batches(2, [&](dv::ReadAhead<Batch>::Hands& hands) {
    for (bool more = true; more;) {
      Batch batch = hands.spare().value_or(Batch{});
      batch.changes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(batch_size, kReserveRows)));
      batch.lines.clear();
      batch.lines.reserve(batch.changes.capacity());
      std::size_t n = 0;
      while (n < batch_size) {
        auto record = records->next();
        if (!record) {
          batch.error = std::move(record).error();
          break;
        }
        if (!*record) break;
        if (n == batch.changes.size()) batch.changes.emplace_back();
        auto done = convert(**record, records->line(), targets, r.options.null_text, batch.changes[n]);
        if (!done) {
          batch.error = std::move(done).error();
          break;
        }
        batch.lines.push_back(records->line());
        ++n;
      }
      more = !batch.error && n == batch_size;
      batch.changes.resize(batch.error ? 0 : n);
      if (!hands.put(std::move(batch))) return;
    }
  });
  std::uint64_t processed = 0;
  std::deque<std::vector<std::uint64_t>> untold;  // the lines of each batch written and not yet told, in order
  dv::db::JobBatches target(manager, r.handle, r.database, r.table, [&](std::uint64_t rows, std::uint64_t written) {
    if (!untold.empty()) untold.pop_front();
    out.inserted += written;
    ++out.batched;
    processed += rows;
    nlohmann::ordered_json payload;
    payload["processed"] = processed;
    payload["total"] = 0;
    events.emit("csv-import-progress", payload);
  });
  // A failure is that of the first batch not yet told; where the engine
  // names the change of it that the server refused, its record's line goes
  // before the server's text.
  const auto refusal = [&](const dv::db::DbError& e) {
    std::string text = dv::db::format_db_error(e);
    const auto at = target.refused_change();
    if (!at || untold.empty() || *at >= untold.front().size()) return text;
    return fmt::format("Satır {}: {}", untold.front()[*at], text);
  };
  // The last batch may still be committing: the rows said to have gone in
  // are those of the batches committed.
  std::optional<std::string> stopped;
  while (auto batch = batches.take()) {
    if (batch->error) {
      stopped = std::move(batch->error);
      break;
    }
    if (batch->changes.empty()) break;
    untold.push_back(std::move(batch->lines));
    if (auto written = target.write(batch->changes); !written) {
      stopped = refusal(written.error());
      break;
    }
    batches.give_back(std::move(*batch));
  }
  if (auto settled = target.finish(); !settled && !stopped) stopped = refusal(settled.error());
  if (stopped) return failed(*stopped);
  return out;
}

}  // namespace dv::import
