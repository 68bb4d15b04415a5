// Every row of a source table written into a target table in insert
// batches (one transaction each) while the source is read page by page,
// each cell turned into the kind of its target column. The table copy and
// the sync share it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/server_version.h"

namespace dv::db {
class DbManager;
}

namespace dv::export_ {

class TargetTable;

struct RowSource {
  dv::db::ConnectionHandle handle;
  std::string database;
  std::string table;
  dv::db::ServerFlavour family;
  const dv::db::TableDef* def = nullptr;  // as read from the source
};

struct RowCopyPlan {
  // Only these source columns (exact names); none: all.
  const std::unordered_set<std::string>* selection = nullptr;
  std::uint64_t batch_size = 500;  // 0 counts as 1
  // The answer when the source and the target share no column.
  std::string_view no_common_column;
  // Progress also once before the first batch, with nothing processed.
  bool announce_start = false;
  // The target's columns carry the source's names lower-cased, as a
  // migration that lower-cases names made them (a selection then names
  // the lower-cased columns).
  bool lower_case_target = false;
};

struct RowCopyOutcome {
  // The counts of the committed batches, also when a later one failed.
  std::uint64_t inserted = 0;
  std::optional<std::string> error;
};

// PROGRESS(processed, total) follows every committed batch; total is the
// source's row count when the copy starts (never below processed).
using RowCopyProgress = std::function<void(std::uint64_t processed, std::uint64_t total)>;

RowCopyOutcome copy_table_rows(dv::db::DbManager& manager, const RowSource& source, TargetTable& target,
                               const RowCopyPlan& plan, const RowCopyProgress& progress);

}  // namespace dv::export_
