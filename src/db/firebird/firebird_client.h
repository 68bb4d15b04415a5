// One attached Firebird connection as the engine uses it: the transaction it
// holds between calls, a cache of prepared statements, and the rules that
// decide when a statement's work is committed or rolled back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "firebird_wire/fetch.h"
#include "firebird_wire/transaction.h"

namespace dv::db::firebird {

namespace fbw = dv::firebird_wire;

class FirebirdClient;

// The rows of one statement sent through query(). Closing it (by close() or
// at its end of life) frees the cursor and ends the statement's transaction.
class FirebirdRowReader {
 public:
  FirebirdRowReader(FirebirdRowReader&& o) noexcept;
  FirebirdRowReader& operator=(FirebirdRowReader&&) = delete;
  FirebirdRowReader(const FirebirdRowReader&) = delete;
  FirebirdRowReader& operator=(const FirebirdRowReader&) = delete;
  ~FirebirdRowReader() { close(); }

  // The next row, or nothing after the last one.
  fbw::FbResult<std::optional<fbw::FbRow>> next();
  // Commits, unless a read failed: a statement whose rows could not all be
  // read is rolled back, so a reported failure leaves nothing behind.
  void close();
  // The rows the statement changed, as the server counted them.
  std::uint64_t changed() const { return changed_; }

 private:
  friend class FirebirdClient;
  FirebirdRowReader(FirebirdClient& client, std::string sql, fbw::PreparedStatement st, std::uint64_t changed)
      : client_(&client), sql_(std::move(sql)), st_(std::move(st)), changed_(changed) {}

  FirebirdClient* client_;
  std::string sql_;
  fbw::PreparedStatement st_;
  std::uint64_t changed_ = 0;
  bool read_failed_ = false;
};

class FirebirdClient {
 public:
  static constexpr std::size_t kStatementCacheSize = 20;

  explicit FirebirdClient(fbw::WireClient wire) : wire_(std::move(wire)) {}
  // Teardown: frees the cached statements, rolls back a held transaction,
  // detaches and closes the socket; failures are not reported.
  ~FirebirdClient();
  FirebirdClient(const FirebirdClient&) = delete;
  FirebirdClient& operator=(const FirebirdClient&) = delete;

  // Starts or reuses the held transaction, prepares (or takes from the cache)
  // and executes. A failure rolls the held transaction back unless an
  // explicit transaction is open.
  fbw::FbResult<FirebirdRowReader> query(const std::string& sql, std::vector<fbw::FbValue> params = {});
  // The same, to the affected-row count; committed on success, rolled back on
  // failure, unless an explicit transaction is open.
  fbw::FbResult<std::uint64_t> execute(const std::string& sql, std::vector<fbw::FbValue> params = {});

  // An explicit transaction keeps every statement's work until commit() or
  // rollback() ends it.
  fbw::FbResult<void> begin();
  // Rolls back the held transaction and starts the one SQL (a SET
  // TRANSACTION) describes, as the explicit transaction.
  fbw::FbResult<void> begin_as(const std::string& sql);
  // Ends the explicit transaction; when the commit fails it is rolled back
  // and the commit's error answered.
  fbw::FbResult<void> commit();
  void rollback();
  bool in_explicit_transaction() const { return explicit_; }
  bool holds_transaction() const { return held_.has_value(); }
  // A script's rule, as the server's own client keeps it: inside an
  // explicit transaction a DDL statement runs and commits in a transaction
  // of its own at once, leaving the explicit one's work as it is.
  void commit_ddl_apart(bool on) { ddl_apart_ = on; }
  // For the transactions started from now on.
  void set_transaction_options(const fbw::TransactionOptions& o) { options_ = o; }
  // What the statement prepared last was; nothing before the first.
  std::optional<fbw::StatementKind> last_kind() const { return last_kind_; }

  fbw::WireClient& wire() { return wire_; }
  std::size_t cached_statements() const { return cache_.size(); }
  // Drops the kept statements that may hold a user's table (an INSERT, a
  // COUNT): kept over an idle session, they would make another client's
  // DROP TABLE wait. Those reading only the catalogue stay.
  void release_idle_statements();

 private:
  friend class FirebirdRowReader;

  fbw::FbResult<std::uint32_t> transaction();
  struct Executed {
    std::uint64_t rows;
    fbw::PreparedStatement st;
  };
  // Prepares (or takes from the cache) and executes in the held or a new
  // transaction. On failure the statement is dropped and, outside an explicit
  // transaction, the transaction rolled back; a failed rollback is answered
  // in place of the statement's error when REPORT_ROLLBACK.
  fbw::FbResult<Executed> run(const std::string& sql, std::vector<fbw::FbValue> params, bool report_rollback);
  // Ends the held transaction, if any (index 0 commit, 2 rollback). A failed
  // commit is rolled back and its error answered.
  fbw::FbResult<void> end_held(fbw::TransactionEnd end);
  // Called after a statement's work unless an explicit transaction is open.
  void end_implicit(fbw::TransactionEnd end) {
    if (!explicit_) (void)end_held(end);
  }

  // Prepared statement for SQL, taken out of the cache while in use. DDL is
  // never cached, and empties the cache before it runs; nor is a statement
  // whose rows come from the user's tables.
  fbw::FbResult<fbw::PreparedStatement> take_statement(const std::string& sql, std::uint32_t transaction);
  // Closes the cursor and puts the statement back; a statement that cannot
  // be closed is dropped.
  void give_back(const std::string& sql, fbw::PreparedStatement st);
  void drop(const fbw::PreparedStatement& st);
  void clear_cache();

  fbw::WireClient wire_;
  std::optional<std::uint32_t> held_;
  bool explicit_ = false;
  bool ddl_apart_ = false;
  std::optional<fbw::StatementKind> last_kind_;
  fbw::TransactionOptions options_;  // read committed, no record version, write, wait
  // Most recently used at the front.
  struct Kept {
    fbw::PreparedStatement st;
    bool catalogue_only;  // kept while the session is idle
  };
  std::list<std::pair<std::string, Kept>> cache_;
  std::unordered_map<std::string, decltype(cache_)::iterator> by_sql_;
};

}  // namespace dv::db::firebird
