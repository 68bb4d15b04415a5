#include "export/transfer/row_copy.h"

#include <algorithm>
#include <utility>

#include "core/read_ahead.h"
#include "core/text/unicode.h"
#include "db/manager/job_batches.h"
#include "db/manager/manager.h"
#include "export/cells/cell_values.h"
#include "export/transfer/source_pages.h"
#include "export/transfer/target_steps.h"

namespace dv::export_ {

namespace {

// What the reading hands the writing: the copied columns first, then a
// batch of rows at a time, or the failure that ended the reading.
struct Piece {
  std::vector<std::string> columns;
  std::vector<dv::db::DataChange> changes;
  std::optional<std::string> error;
};

}  // namespace

RowCopyOutcome copy_table_rows(dv::db::DbManager& m, const RowSource& source, TargetTable& target,
                               const RowCopyPlan& plan, const RowCopyProgress& progress) {
  RowCopyOutcome out;
  auto target_def = m.get_table_def(target.handle(), target.database(), target.table());
  if (!target_def) {
    out.error = "Hedef tablo tanımı alınamadı: " + dv::db::format_db_error(target_def.error());
    return out;
  }
  ColumnKindMap kinds;
  for (const auto& c : target_def->columns) {
    // The server computes a generated column and refuses a value for it.
    if (c.generated_expression) continue;
    column_kind_map_insert(kinds, c.name, value_kind_of_column(c.data_type));
  }

  SourcePager pager(m, source.handle, source.database, source.table, source.family, *source.def);
  const std::uint64_t batch_size = plan.batch_size == 0 ? 1 : plan.batch_size;
  // The source is read and converted on a thread of its own while the
  // target writes the batch before: first the copied columns, then the
  // batches in order, then what stopped the reading, if anything.
  ReadAhead<Piece> pieces(2, [&](ReadAhead<Piece>::Hands& hands) {
    std::vector<KindedColumn> common;
    bool started = false;
    Piece batch;
    std::size_t n = 0;  // the rows of BATCH; past them, changes kept for their memory
    auto hand_over = [&] {
      batch.changes.resize(n);
      n = 0;
      return hands.put(std::exchange(batch, hands.spare().value_or(Piece{})));
    };
    auto stopped = [] { return std::optional<std::string>(std::string()); };
    auto failure = pager.each_page([&](dv::db::QueryResult& page) -> std::optional<std::string> {
      if (!started) {
        started = true;
        // The first page (empty for an empty table) names the columns.
        std::vector<dv::db::ColumnMeta> names = page.columns;
        if (names.empty()) {
          for (const auto& c : source.def->columns) names.push_back({c.name, std::nullopt});
        }
        if (plan.lower_case_target)
          for (auto& c : names) c.name = dv::text::to_lower_text(c.name);
        common = column_kind_lookup(names, plan.selection, kinds);
        if (common.empty()) return std::string(plan.no_common_column);
        Piece first;
        for (const auto& c : common) first.columns.push_back(c.name);
        if (!hands.put(std::move(first))) return stopped();
      }
      for (const auto& row : page.rows) {
        if (n == batch.changes.size()) {
          if (n == 0)
            batch.changes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(batch_size, kSourcePageRows)));
          batch.changes.emplace_back();
        }
        dv::db::DataChange& change = batch.changes[n++];
        change.kind = "insert";
        change.key.clear();
        change.values.resize(common.size());
        for (std::size_t k = 0; k < common.size(); ++k) {
          const KindedColumn& c = common[k];
          change.values[k].column = c.name;
          change.values[k].value =
              c.position < row.size() ? convert_cell_to_kind(row[c.position], c.kind) : dv::db::CellValue{};
        }
        if (n >= batch_size && !hand_over()) return stopped();
      }
      return std::nullopt;
    });
    if (failure) {
      Piece last;
      last.error = std::move(failure);
      (void)hands.put(std::move(last));
    } else if (n > 0) {
      (void)hand_over();
    }
  });
  std::uint64_t total = 0;
  std::uint64_t processed = 0;
  bool ready = false;
  std::optional<std::string> copied;
  dv::db::JobBatches batches(m, target.handle(), target.database(), target.table(),
                             [&](std::uint64_t rows, std::uint64_t written) {
                               out.inserted += written;
                               processed += rows;
                               total = std::max(total, processed);
                               progress(processed, total);
                             });
  while (auto piece = pieces.take()) {
    if (piece->error) {
      copied = std::move(piece->error);
      break;
    }
    if (!ready) {
      // The rows come in pages; the count gives the events their total.
      if (auto n = m.count_table_rows(source.handle, source.database, source.table, std::nullopt)) total = *n;
      if ((copied = target.begin_rows(*target_def, piece->columns))) break;
      ready = true;
      if (plan.announce_start) progress(0, total);
      continue;
    }
    if (auto written = batches.write(piece->changes); !written) {
      copied = dv::db::format_db_error(written.error());
      break;
    }
    pieces.give_back(std::move(*piece));
  }
  // The last batch may still be committing; what stopped the copy is told
  // after the batches it let in.
  if (auto settled = batches.finish(); !settled && !copied) copied = dv::db::format_db_error(settled.error());
  if (ready) {
    auto ended = target.end_rows(!copied);
    if (!copied) copied = std::move(ended);
  }
  out.error = std::move(copied);
  return out;
}

}  // namespace dv::export_
