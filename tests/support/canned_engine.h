// An engine that answers run_query from a table of canned results keyed by
// the exact SQL text, and writes down every text with its database. An
// unscripted text fails, so a test sees any statement it did not expect.
// Install it with DbManager::set_engine under the kind a test needs; its
// sessions report the server version given.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/traits.h"

namespace dv::test {

// Stands in for a database engine in tests: connecting succeeds without a server, scripted queries
// get their stored answers, and the remaining data calls fail. Scripting calls return the engine
// itself, so they can be chained before it is handed over. Answers are stored by value and aren't
// used up, so a repeated query gets the same result. Scripting, querying and reading the log share
// one lock.
class CannedEngine final : public dv::db::DbConnection {
 public:
  using Answer = std::variant<dv::db::QueryResult, dv::db::DbError>;
  // One text handed to run_query or execute, with the database passed along; the database has no
  // part in choosing the answer.
  struct Sent {
    std::string sql;
    dv::db::OptText database;
  };

  // Without a version, the handles report none, which lets a test cover code that has to cope with
  // an unknown server.
  explicit CannedEngine(std::optional<std::string> server_version) : version_(std::move(server_version)) {}

  // The answer to SQL, whatever the database.
  CannedEngine& answer(std::string sql, Answer a);
  // Rows of cells for SQL.
  CannedEngine& rows(std::string sql, std::vector<dv::db::Row> rows);
  // Texts in the order they arrived, repeats and failed ones included.
  std::vector<Sent> sent() const;

  dv::db::DbResult<dv::db::ConnectionHandle> connect(const dv::profiles::SessionConfig& p) override;
  // Succeeds for any handle, as no session is tracked; queries still work afterwards.
  dv::db::DbResult<void> disconnect(const dv::db::ConnectionHandle&) override { return {}; }
  bool ping(const dv::db::ConnectionHandle&) override { return true; }
  // A scripted DbError comes back as the call's failure, so error paths can be tested like
  // results.
  dv::db::DbResult<dv::db::QueryResult> run_query(const dv::db::ConnectionHandle& h, const std::string& sql,
                                                  const dv::db::OptText& database) override;
  // Fails even when the text has a scripted answer, since answers serve run_query alone.
  dv::db::DbResult<dv::db::ExecResult> execute(const dv::db::ConnectionHandle& h, const std::string& sql,
                                               const dv::db::OptText& database) override;
  dv::db::DbResult<std::vector<dv::db::DatabaseEntry>> list_databases(const dv::db::ConnectionHandle&) override;
  dv::db::DbResult<std::vector<dv::db::ObjectEntry>> list_tables(const dv::db::ConnectionHandle&,
                                                                 const std::string&) override;
  dv::db::DbResult<std::vector<dv::db::RoutineEntry>> list_routines(const dv::db::ConnectionHandle&,
                                                                    const std::string&) override;
  dv::db::DbResult<dv::db::RoutineDefinition> get_routine_def(const dv::db::ConnectionHandle&, const std::string&,
                                                              const std::string&, const std::string&) override;
  dv::db::DbResult<std::vector<dv::db::DiagramEntry>> list_diagrams(const dv::db::ConnectionHandle&,
                                                                    const std::string&) override;
  dv::db::DbResult<std::vector<dv::db::UserEntry>> list_users(const dv::db::ConnectionHandle&) override;
  dv::db::DbResult<dv::db::TableDef> get_table_def(const dv::db::ConnectionHandle&, const std::string&,
                                                   const std::string&) override;
  dv::db::DbResult<dv::db::QueryResult> get_table_data(const dv::db::ConnectionHandle&,
                                                       const dv::db::TableDataQuery&) override;
  dv::db::DbResult<std::uint64_t> count_table_rows(const dv::db::ConnectionHandle&, const std::string&,
                                                   const std::string&, const dv::db::OptText&) override;
  dv::db::DbResult<std::uint64_t> apply_data_changes(const dv::db::ConnectionHandle&, const std::string&,
                                                     const std::string&,
                                                     const std::vector<dv::db::DataChange>&) override;
  dv::db::DbResult<std::vector<dv::db::ObjectEntry>> list_triggers(const dv::db::ConnectionHandle&,
                                                                   const std::string&) override;

 private:
  std::optional<std::string> version_;
  // Mutable because sent is const and still has to lock.
  mutable std::mutex mutex_;
  // Holds either a result or an error under each text, so one statement can't have different
  // answers for successive calls.
  std::map<std::string, Answer> answers_;
  // Grows for the engine's whole life. Nothing clears it, so a test interested in a later step has
  // to compare from the size it saw before.
  std::vector<Sent> sent_;
};

}  // namespace dv::test
