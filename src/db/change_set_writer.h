// Several tables' changes written in one transaction: what find and
// replace writes. An engine that can writes them through this interface
// beside DbConnection; its apply_data_changes is the one-table case.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/catalog_records.h"
#include "db/connection_handle.h"
#include "db/error.h"

namespace dv::db {

// One table's changes; the caller keeps them.
struct DataChangeSet {
  std::string table;
  std::span<const DataChange> changes;
};

class ChangeSetWriter {
 public:
  virtual ~ChangeSetWriter() = default;
  // Every set's changes, set after set, in one transaction: each set's
  // count, or the first refusal with nothing kept (where the server can
  // undo it: a MySQL text names the rows its MyISAM, Aria or MEMORY tables
  // kept). A keyed change matching more than one row is refused.
  virtual DbResult<std::vector<std::uint64_t>> apply_data_change_sets(const ConnectionHandle& h,
                                                                      const std::string& database,
                                                                      const std::vector<DataChangeSet>& sets) = 0;
};

// apply_data_changes of a writer: its one-table case.
inline DbResult<std::uint64_t> apply_one_change_set(ChangeSetWriter& writer, const ConnectionHandle& h,
                                                    const std::string& database, const std::string& table,
                                                    const std::vector<DataChange>& changes) {
  auto n = writer.apply_data_change_sets(h, database, {DataChangeSet{table, changes}});
  if (!n) return db_fail(std::move(n).error());
  return n->empty() ? std::uint64_t{0} : n->front();
}

}  // namespace dv::db
