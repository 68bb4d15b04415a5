// The data grid's edits, written back in one transaction: every change is
// kept or none.
#include "db/firebird/firebird_engine.h"
#include "db/firebird/row_query.h"
#include "db/grid_edits/grid_edits.h"
#include "db/quoting/quoting.h"

namespace dv::db::firebird {

namespace {

// A key value is matched with "= ?", a NULL one with "IS NULL".
constexpr GridDialect kFirebirdGrid{ServerFlavour::Firebird, " = ?", true};

}  // namespace

DbResult<std::uint64_t> FirebirdEngine::apply_data_changes(const ConnectionHandle& h, const std::string& database,
                                                             const std::string& table, const std::vector<DataChange>& changes) {
  return apply_one_change_set(*this, h, database, table, changes);
}

// Runs all sets inside one with_session call, so the session's lock is held from the first
// statement to the last. An error returned from the inner function leaves the remaining changes
// unsent.
DbResult<std::vector<std::uint64_t>> FirebirdEngine::apply_data_change_sets(const ConnectionHandle& h,
                                                                           const std::string&,
                                                                           const std::vector<DataChangeSet>& sets) {
  return with_session(h.session_id, [&](FirebirdClient& client) {
    return in_one_transaction(client, [&](FirebirdClient& c) -> DbResult<std::vector<std::uint64_t>> {
      std::vector<std::uint64_t> counts;
      counts.reserve(sets.size());
      for (const DataChangeSet& set : sets) {
        const std::string quoted_table = quote_identifier_by_family(ServerFlavour::Firebird, set.table);
        const auto& changes = set.changes;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < changes.size(); ++i) {
          auto st = grid_change_statement(kFirebirdGrid, quoted_table, changes[i]);
          if (!st) return db_fail(DbError::query(std::move(st).error()));
          std::vector<fbw::FbValue> params;
          params.reserve(st->cells.size());
          // The values follow the order of the statement's markers. They are copied, so the
          // caller's changes stay as they were.
          for (const CellValue* cell : st->cells) params.push_back(to_fb_value(*cell));
          auto n = c.execute(st->sql, std::move(params));
          if (!n) return db_fail(query_error(n.error()));
          // The statement has already run when its count is known, so this failure relies on the
          // surrounding transaction to undo it. With i = 2 and four rows matched, the message is
          // given change number 3 and the count 4. A count of 0 passes.
          if (grid_change_keyed(changes[i]) && *n > 1)
            return db_fail(DbError::query(grid_change_matches_many(i + 1, changes[i], *n)));
          total += *n;
        }
        // One total for each set, in the order of the sets: two changes of one row each followed
        // by an empty set give {2, 0}.
        counts.push_back(total);
      }
      return counts;
    });
  });
}

}  // namespace dv::db::firebird
