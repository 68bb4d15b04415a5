// One MySQL/MariaDB client connection with its prepared-statement cache.
#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <mysql.h>

#include "core/expected.h"
#include "db/mysql/mysql_options.h"

namespace dv::db::mysql {

class MysqlConnection {
 public:
  static constexpr std::size_t kStatementCacheSize = 100;

  // Opens the connection: handshake, TLS, login, session settings. The
  // error is the client's message.
  static dv::Expected<std::unique_ptr<MysqlConnection>> open(const MysqlConnectOptions& options);

  ~MysqlConnection();
  MysqlConnection(const MysqlConnection&) = delete;
  MysqlConnection& operator=(const MysqlConnection&) = delete;

  MYSQL* raw() const { return mysql_; }

  // A prepared statement for the text, from the cache or prepared now; null
  // on failure (see error()). The statement stays owned by the cache.
  MYSQL_STMT* prepare(const std::string& sql);
  // Whether the last prepare failed because the server prepares no such
  // statement (1295): nothing of the text ran.
  bool prepare_unsupported() const { return prepare_unsupported_; }
  // Drops a statement from the cache (after it failed in a way that leaves
  // it unusable).
  void forget(const std::string& sql);

  // Runs a statement whose result is not wanted, by the text protocol
  // (session housekeeping: USE, transaction control).
  bool run_plain(const std::string& sql);
  // Sends the text by the text protocol; reading its results is the
  // caller's (note_client_error after a failure there).
  bool run_text_query(const std::string& sql);
  // Keeps the client's last failure in mind: a lost connection is marked.
  void note_client_error();
  // Makes the database current (the protocol's init-db command: the name
  // travels as it is, nothing is spliced into SQL).
  bool select_database(const std::string& name);
  // Keeps the statement's failure as this connection's last error.
  void note_stmt_error(MYSQL_STMT* stmt);

  // A user's own text ran here: unless it only read or changed rows, it may
  // have changed the session (SET NAMES, sql_mode, time zone, variables).
  void note_user_text(std::string_view sql);
  bool session_touched() const { return session_touched_; }
  // The session as a fresh connection has it (the server's reset, then the
  // settings every connection gets); the prepared statements are dropped.
  bool restore_session();

  bool ping();
  // Whether the server has closed or killed the connection while it was
  // asked nothing, seen without a round trip: it never speaks unasked, so
  // anything to read (its farewell error, the end of the stream) says so.
  bool hung_up() const;
  // The rows the last UPDATE matched (it reports only those it changed as
  // affected), from the server's info text; nothing when there is none.
  std::optional<std::uint64_t> rows_matched() const;
  bool in_transaction() const;
  bool autocommit() const;
  // The database the session is in now, as the server reports it.
  std::optional<std::string> current_database() const;

  // The text of the last failure on this connection: a server's error as
  // its own client shows it, "{errno} ({sqlstate}): {message}"; a failure of
  // the client itself as the client's message.
  std::string error() const;
  // The parts of the last failure.
  unsigned error_code() const;
  std::string error_message() const;
  std::string error_sqlstate() const;
  // Whether the last failure was reported by the server (not the client).
  bool server_error() const;
  // Whether the last failure means the connection itself is gone.
  bool lost() const;
  void mark_lost() { lost_ = true; }

 private:
  explicit MysqlConnection(MYSQL* m) : mysql_(m) {}
  std::string cache_key(const std::string& sql) const;

  MYSQL* mysql_;
  bool lost_ = false;
  int fd_ = -1;  // noted as an engine socket while >= 0
  bool prepare_unsupported_ = false;
  bool session_touched_ = false;
  std::string stmt_error_;
  std::string stmt_sqlstate_;
  unsigned stmt_errno_ = 0;
  std::list<std::pair<std::string, MYSQL_STMT*>> lru_;  // by database and text, most recent first
  std::unordered_map<std::string, decltype(lru_)::iterator> cache_;
};

}  // namespace dv::db::mysql
