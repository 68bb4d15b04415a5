// One libpq connection with its prepared-statement cache and the names of
// the types its results carry.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libpq-fe.h>

#include "core/expected.h"
#include "db/postgres/connect_options.h"

namespace dv::db::postgres {

// The text of a failed result: a server error as "{message} (SQLSTATE
// {code})", a client-side one as the client's message.
std::string pg_result_error(const PGresult* result, const PGconn* conn);
// Whether TEXT, made by pg_result_error, is a server error of SQLSTATE CODE.
inline bool pg_error_is(std::string_view text, std::string_view code) {
  return text.ends_with(" (SQLSTATE " + std::string(code) + ")");
}
// The client's last message on the connection, without its line break.
std::string pg_connection_error(const PGconn* conn);

class PgConnection {
 public:
  static constexpr std::size_t kStatementCacheSize = 100;

  // A statement prepared on this connection under its own name.
  struct Prepared {
    std::string name;
    bool described = false;  // the result's types are known by name
  };

  // Opens the connection: startup, TLS, login and the pinned session
  // settings (UTF-8, ISO dates, UTC, round-trip floats). The error is the
  // client's message.
  static dv::Expected<std::unique_ptr<PgConnection>> open(const PostgresConnectOptions& options);

  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PGconn* raw() const { return conn_; }

  // The cached statement of the text, prepared now if needed; with
  // describe, the names of its result types are looked up first too. The
  // error is the client's text; the SQLSTATE of a server error goes to
  // *sqlstate when given.
  dv::Expected<const Prepared*> prepare(const std::string& sql, bool describe, std::string* sqlstate = nullptr);
  bool is_prepared(const std::string& sql) const { return cache_.count(sql) != 0; }
  // Drops the statement from the cache and the server (after the server
  // lost or re-planned it).
  void forget(const std::string& sql);

  // Runs session housekeeping (BEGIN, COMMIT, ROLLBACK) by the simple query
  // protocol; false with error() set on failure.
  bool run_plain(const char* sql);
  bool ping();
  bool lost() const { return PQstatus(conn_) != CONNECTION_OK; }
  // Whether the server closed or ended the connection while it was asked
  // nothing, seen without a round trip. It speaks unasked (a setting's new
  // value, a notice), so what there is to read is read, and only the
  // connection's state says it ended.
  bool hung_up();
  // What the server said as it ended the session between statements
  // (empty when it said nothing, or has not ended it).
  const std::string& farewell() const { return farewell_; }
  PGTransactionStatusType transaction_status() const { return PQtransactionStatus(conn_); }
  // Whether the session settings every caller relies on are still in force
  // (a caller's SET can change them).
  bool settings_intact() const;

  // A user's own text ran here: unless it only read or changed rows, it may
  // have changed the session (SET, search_path, temporary tables, prepared
  // statements, listens, advisory locks).
  void note_user_text(std::string_view sql);
  bool session_touched() const { return session_touched_; }
  // The session as the connection opened it: DISCARD ALL (settings back to
  // those the connection opened with, the rest dropped), and with it this
  // side's statement cache. False with error() set on failure.
  bool restore_session();

  // The result's type name as the page shows it: the short upper-case name
  // of a built-in type, "ELEM[]" for its arrays, else the type's own name.
  std::string type_name(unsigned oid) const;

  const std::string& error() const { return error_; }

 private:
  explicit PgConnection(PGconn* c) : conn_(c) {}
  // Looks up the names of the types not known yet (between statements).
  bool learn_types(const PGresult* description);

  PGconn* conn_;
  bool ended_ = false;  // the server said farewell between statements
  std::string farewell_;  // its words then
  bool session_touched_ = false;
  std::string error_;
  std::uint64_t next_statement_ = 0;
  std::list<std::pair<std::string, Prepared>> lru_;  // by text, most recent first
  std::unordered_map<std::string, decltype(lru_)::iterator> cache_;
  std::unordered_map<unsigned, std::string> type_names_;  // types outside the built-in table
};

}  // namespace dv::db::postgres
