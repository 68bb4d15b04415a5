#include "export/transfer/row_copy.h"

#include <algorithm>

#include "db/manager/manager.h"
#include "export/cells/cell_values.h"
#include "export/transfer/source_pages.h"
#include "export/transfer/target_steps.h"

namespace dv::exchange {

RowCopyOutcome copy_table_rows(dv::db::DbManager& m, const RowSource& source, TargetTable& target,
                               const RowCopyPlan& plan, const RowCopyProgress& progress) {
  RowCopyOutcome out;
  auto target_def = m.get_table_def(target.handle(), target.database(), target.table());
  if (!target_def) {
    out.error = "Hedef tablo tanımı alınamadı: " + dv::db::format_db_error(target_def.error());
    return out;
  }
  ColumnKindMap kinds;
  for (const auto& c : target_def->columns) column_kind_map_insert(kinds, c.name, value_kind_of_column(c.data_type));

  SourcePager pager(m, source.handle, source.database, source.table, source.family, *source.def);
  std::vector<KindedColumn> common;
  std::uint64_t total = 0;
  std::uint64_t processed = 0;
  // The first page (empty for an empty table) names the columns.
  auto start = [&](const dv::db::QueryResult& page) -> std::optional<std::string> {
    std::vector<dv::db::ColumnMeta> names = page.columns;
    if (names.empty()) {
      for (const auto& c : source.def->columns) names.push_back({c.name, std::nullopt});
    }
    common = column_kind_lookup(names, plan.selection, kinds);
    if (common.empty()) return std::string(plan.no_common_column);
    // The rows come in pages; the count gives the events their total.
    if (auto n = m.count_table_rows(source.handle, source.database, source.table, std::nullopt)) total = *n;
    std::vector<std::string> copied;
    copied.reserve(common.size());
    for (const auto& c : common) copied.push_back(c.name);
    if (auto e = target.begin_rows(*target_def, copied)) return e;
    if (plan.announce_start) progress(0, total);
    return std::nullopt;
  };
  const std::uint64_t batch_size = plan.batch_size == 0 ? 1 : plan.batch_size;
  std::vector<dv::db::DataChange> batch;
  batch.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(batch_size, kSourcePageRows)));
  auto apply = [&]() -> std::optional<std::string> {
    auto n = m.apply_data_changes(target.handle(), target.database(), target.table(), batch);
    if (!n) return dv::db::format_db_error(n.error());
    out.inserted += *n;
    processed += batch.size();
    batch.clear();
    total = std::max(total, processed);
    progress(processed, total);
    return std::nullopt;
  };
  bool started = false;
  bool ready = false;
  auto copied = pager.each_page([&](dv::db::QueryResult& page) -> std::optional<std::string> {
    if (!started) {
      started = true;
      if (auto e = start(page)) return e;
      ready = true;
    }
    for (const auto& row : page.rows) {
      dv::db::DataChange change{"insert", {}, {}};
      change.values.reserve(common.size());
      for (const auto& c : common) {
        change.values.push_back(
            {c.name, c.position < row.size() ? convert_cell_to_kind(row[c.position], c.kind) : dv::db::CellValue{}});
      }
      batch.push_back(std::move(change));
      if (batch.size() >= batch_size) {
        if (auto e = apply()) return e;
      }
    }
    return std::nullopt;
  });
  if (!copied && !batch.empty()) copied = apply();
  if (ready) {
    auto ended = target.end_rows(!copied);
    if (!copied) copied = std::move(ended);
  }
  out.error = std::move(copied);
  return out;
}

}  // namespace dv::exchange
