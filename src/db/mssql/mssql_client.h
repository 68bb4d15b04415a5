// One TDS connection of a SQL Server session on FreeTDS's db-lib, and the
// first-come-first-served lock every operation of the session holds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/records.h"

struct tds_dblib_dbprocess;

namespace dv::db::mssql {

using DbProc = tds_dblib_dbprocess;

// Waiters are served in the order they arrived.
class FifoMutex {
 public:
  void lock();
  void unlock();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0, serving_ = 0;
};

// Said, before the client library's own words, when encryption was asked
// for and the server answered that it has none.
inline constexpr std::string_view kEncryptionNotOffered =
    "Sunucu şifreleme sunmadı (\"no encryption\"); şifreleme istenen bağlantı şifresiz kurulmaz";

struct MssqlSettings {
  std::string host;
  std::uint16_t port = 1433;
  std::optional<std::string> database;
  std::string user;
  std::string password;
  std::string encryption;  // FreeTDS's level: "off" or "require"
  bool verify_certificate = false;  // chain and host name
  int login_seconds = 3;
};

// What a response delivered: the first result set's columns (none when no
// set came) and the row counts of its completion tokens: their sum, and the
// last one, which is the request's own statement's (the counts of trigger
// statements come before it).
struct TdsResponse {
  bool has_result_set = false;
  std::vector<ColumnMeta> columns;
  std::uint64_t counted = 0;
  std::uint64_t last_count = 0;
};

// Called for each row of the first result set, the row current on PROC.
using RowSink = std::function<DbResult<void>(DbProc* proc, int columns)>;

class MssqlClient {
 public:
  // Opens the TDS session (PRELOGIN, TLS when negotiated, LOGIN7). Errors:
  // Timeout, or Connection with "ADDRESS: text".
  static DbResult<std::shared_ptr<MssqlClient>> open(const MssqlSettings& settings, const std::string& address);
  ~MssqlClient();
  MssqlClient(const MssqlClient&) = delete;
  MssqlClient& operator=(const MssqlClient&) = delete;

  // The text as a plain SQL batch, read to its end.
  DbResult<TdsResponse> batch(const std::string& sql, const RowSink& rows = {});
  // The text through sp_executesql with PARAMS bound as @P1, @P2 ...
  DbResult<TdsResponse> statement(const std::string& sql, const std::vector<CellValue>& params,
                                  const RowSink& rows = {});

  FifoMutex& mutex() { return mutex_; }

  // Another connection opened as this one was, outside its session.
  DbResult<std::shared_ptr<MssqlClient>> open_another() const { return open(settings_, address_); }

  // Sends the attention that stops the request running now, from any
  // thread; false when none runs. The request then fails as cancelled and
  // the connection serves the next one.
  bool cancel();

  // Whether the connection is gone (the server closed it, the route broke).
  bool dead() const;
  // The database the connection is in, as the server's last ENVCHANGE said
  // (the login's, a USE's); nullopt when none was said.
  std::optional<std::string> current_database() const;

 private:
  MssqlClient(DbProc* proc, int fd, MssqlSettings settings, std::string address)
      : proc_(proc), fd_(fd), settings_(std::move(settings)), address_(std::move(address)) {}
  DbResult<TdsResponse> read_response(bool sent, const RowSink& rows, TdsResponse& out);
  void forget_socket();
  // A request's time on the wire, for cancel().
  class Running;

  DbProc* proc_;
  int fd_;  // noted as an engine socket while >= 0
  FifoMutex mutex_;
  const MssqlSettings settings_;
  const std::string address_;
  // The protocol library's socket under PROC, learnt from its first read.
  std::atomic<void*> tds_{nullptr};
  std::mutex cancel_mutex_;
  bool running_ = false;
  bool cancelled_ = false;
};

// An operation's hold on its session's connection, from start to end.
class HeldClient {
 public:
  explicit HeldClient(std::shared_ptr<MssqlClient> c) : client_(std::move(c)) { client_->mutex().lock(); }
  ~HeldClient() { client_->mutex().unlock(); }
  HeldClient(const HeldClient&) = delete;
  HeldClient& operator=(const HeldClient&) = delete;
  MssqlClient& operator*() { return *client_; }
  MssqlClient* operator->() { return client_.get(); }

 private:
  std::shared_ptr<MssqlClient> client_;
};

// The columns of the result set current on PROC.
std::vector<ColumnMeta> mssql_columns(DbProc* proc);

// The SQL type a bound value is declared as in sp_executesql's list.
std::string mssql_param_declaration(const CellValue& v);

}  // namespace dv::db::mssql
