// An engine for tests of the long data jobs: every call goes to a real
// inner engine (a SQLite one, say) and is written down; a chosen batch or
// page fails, and statements can be kept from the inner engine, so batch
// counts, events and mid-run failures can be checked. Install it with
// DbManager::set_engine under any kind to have that kind's texts written.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/event_sink.h"
#include "db/traits.h"

namespace dv::test {

class RecordingEngine final : public dv::db::DbConnection {
 public:
  explicit RecordingEngine(std::unique_ptr<dv::db::DbConnection> inner) : inner_(std::move(inner)) {}

  // What was asked, in order.
  std::vector<std::string> executed;              // execute's statements
  std::vector<std::string> queried;               // run_query's texts
  std::vector<dv::db::TableDataQuery> pages;      // get_table_data's requests
  std::vector<std::size_t> batches;               // apply_data_changes' change counts
  std::vector<std::vector<std::size_t>> change_sets;  // apply_data_change_sets' counts per set
  // The n-th (from 1) apply_data_changes call fails; 0: none.
  std::size_t fail_batch = 0;
  // Statements are written down but not run (the inner server would
  // refuse another family's texts); they answer no rows.
  bool keep_statements = false;

  dv::db::DbResult<dv::db::ConnectionHandle> connect(const dv::profiles::SessionConfig& p) override;
  dv::db::DbResult<void> disconnect(const dv::db::ConnectionHandle& h) override { return inner_->disconnect(h); }
  bool ping(const dv::db::ConnectionHandle& h) override { return inner_->ping(h); }
  dv::db::DbResult<dv::db::QueryResult> run_query(const dv::db::ConnectionHandle& h, const std::string& sql,
                                                  const dv::db::OptText& database) override;
  dv::db::DbResult<dv::db::ExecResult> execute(const dv::db::ConnectionHandle& h, const std::string& sql,
                                               const dv::db::OptText& database) override;
  dv::db::DbResult<std::vector<dv::db::DatabaseEntry>> list_databases(const dv::db::ConnectionHandle& h) override {
    return inner_->list_databases(h);
  }
  dv::db::DbResult<std::vector<dv::db::ObjectEntry>> list_tables(const dv::db::ConnectionHandle& h,
                                                                 const std::string& d) override {
    return inner_->list_tables(h, d);
  }
  dv::db::DbResult<std::vector<dv::db::RoutineEntry>> list_routines(const dv::db::ConnectionHandle& h,
                                                                    const std::string& d) override {
    return inner_->list_routines(h, d);
  }
  dv::db::DbResult<dv::db::RoutineDefinition> get_routine_def(const dv::db::ConnectionHandle& h, const std::string& d,
                                                              const std::string& type,
                                                              const std::string& name) override;
  dv::db::DbResult<std::vector<dv::db::DiagramEntry>> list_diagrams(const dv::db::ConnectionHandle& h,
                                                                    const std::string& d) override {
    return inner_->list_diagrams(h, d);
  }
  dv::db::DbResult<std::vector<dv::db::UserEntry>> list_users(const dv::db::ConnectionHandle& h) override {
    return inner_->list_users(h);
  }
  dv::db::DbResult<dv::db::TableDef> get_table_def(const dv::db::ConnectionHandle& h, const std::string& d,
                                                   const std::string& table) override;
  dv::db::DbResult<dv::db::QueryResult> get_table_data(const dv::db::ConnectionHandle& h,
                                                       const dv::db::TableDataQuery& q) override;
  dv::db::DbResult<std::uint64_t> count_table_rows(const dv::db::ConnectionHandle& h, const std::string& d,
                                                   const std::string& table, const dv::db::OptText& w) override {
    return inner_->count_table_rows(h, d, table, w);
  }
  dv::db::DbResult<std::uint64_t> apply_data_changes(const dv::db::ConnectionHandle& h, const std::string& d,
                                                     const std::string& table,
                                                     const std::vector<dv::db::DataChange>& changes) override;
  dv::db::DbResult<std::vector<std::uint64_t>> apply_data_change_sets(
      const dv::db::ConnectionHandle& h, const std::string& d,
      const std::vector<dv::db::DataChangeSet>& sets) override;
  dv::db::DbResult<std::vector<dv::db::ObjectEntry>> list_triggers(const dv::db::ConnectionHandle& h,
                                                                   const std::string& d) override {
    return inner_->list_triggers(h, d);
  }

  // Routine and table definitions to answer by name, instead of the inner
  // engine (whose rows are still read).
  std::vector<dv::db::RoutineDefinition> routines;
  std::vector<dv::db::TableDef> tables;

 private:
  std::unique_ptr<dv::db::DbConnection> inner_;
  std::mutex mutex_;
};

// Events as they were emitted.
struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};
class RecordingSink final : public dv::EventSink {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    events.push_back({std::string(event), payload});
  }
  std::vector<RecordedEvent> events;
};

}  // namespace dv::test
