// A query tab's connection as QueryTabs holds it: the engine's own
// connection, which it owns and closes when it goes, with the server ending
// it told in the words the page shows. Once the engine finds the connection
// gone, every later call fails at once with the same words and nothing is
// sent again; QueryTabs then lets it go and the tab's next run opens another.
// Used by one run at a time; cancel() may come from another thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/records_json.h"
#include "db/traits.h"

namespace dv::db {

// What the page is told when the server ended a tab's connection: the
// server's (or the client's) own words in SERVER_WORDS, and what went with
// the connection. HAD_TRANSACTION: whether one was open then (nullopt:
// unknown).
DbError lost_connection_error(const DbError& server_words, std::optional<bool> had_transaction);

class TabConnection final : public LeasedConnection {
 public:
  explicit TabConnection(std::unique_ptr<LeasedConnection> inner) : inner_(std::move(inner)) {}

  DbResult<QueryResult> run_query(const std::string& sql) override;
  DbResult<ExecResult> execute(const std::string& sql) override;
  DbResult<QueryResult> run_query_capped(const std::string& sql, std::size_t max_rows, bool& truncated) override;
  DbResult<QueryResult> run_query_input(const std::string& sql, std::string_view input, std::size_t max_rows,
                                        bool& truncated) override;
  DbResult<std::uint64_t> run_query_text(const std::string& sql, std::string_view input, std::size_t max_rows,
                                         bool& truncated, StreamedRows& rows) override;
  DbResult<bool> use_database(const std::string& database) override;
  bool cancel() override { return inner_->cancel(); }
  // Once lost: nothing is open, the server rolled it back.
  std::optional<bool> in_transaction() override;
  bool lost() override { return lost_; }
  // The loss as told, once the engine finds the connection ended without a
  // round trip (see LeasedConnection::hung_up).
  std::optional<DbError> hung_up() override;
  std::optional<std::string> current_database() override { return inner_->current_database(); }
  bool backslash_escapes() override { return inner_->backslash_escapes(); }

 private:
  // R, or the loss in the page's words when the connection went with it.
  template <class T>
  DbResult<T> told(DbResult<T> r);

  std::unique_ptr<LeasedConnection> inner_;
  bool lost_ = false;
  std::optional<DbError> why_;  // the loss as told, once lost
};

}  // namespace dv::db
