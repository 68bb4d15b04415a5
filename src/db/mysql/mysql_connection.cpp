#include "db/mysql/mysql_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include <errmsg.h>
#include <openssl/x509.h>

#include "core/text/ascii.h"
#include "core/text/sql_lead_word.h"
#include "db/engine_sockets.h"
#include "db/no_server_text.h"
#include "db/mysql/mysql_load_data.h"
#include "platform/process/close_on_exec.h"

namespace dv::db::mysql {

namespace {

// The session settings every connection gets: UTC for TIMESTAMP values and
// the SQL modes the program's own SQL relies on, added to the server's.
constexpr const char* kInitCommand =
    "SET time_zone='+00:00', sql_mode=TRIM(BOTH ',' FROM CONCAT(@@sql_mode, "
    "',PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION'))";

// ER_UNSUPPORTED_PS: "This command is not supported in the prepared
// statement protocol yet".
constexpr unsigned kUnsupportedPrepare = 1295;

constexpr const char* kTlsNotOffered = "Sunucu TLS sunmadı; TLS istenen bağlantı şifresiz kurulmaz.";

// The client library's waits for the socket go through here, so that a
// read that ran out of time is told from a connection the server closed:
// the library says "Lost connection" for both.
thread_local int t_timed_out_socket = -1;

int wait_for_socket(my_socket socket, my_bool is_read, int timeout_ms) {
  pollfd p{socket, static_cast<short>(is_read ? POLLIN : POLLOUT), 0};
  int rc = 0;
  do {
    rc = ::poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) {
    t_timed_out_socket = socket;
    errno = ETIMEDOUT;
  } else if (rc > 0 && t_timed_out_socket == socket) {
    t_timed_out_socket = -1;  // a socket of that number answers again
  }
  return rc;
}

// On a connection that is open: a TLS failure then is the stream ending
// under it (a KILL, a timeout), not a handshake.
bool is_connection_error(unsigned code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR ||
         code == CR_SSL_CONNECTION_ERROR ||
         code == CR_CONN_HOST_ERROR || code == CR_COMMANDS_OUT_OF_SYNC || code == 4031 /* ER_CLIENT_INTERACTION_TIMEOUT */ ||
         code == 1927 /* ER_CONNECTION_KILLED */ || code == 1053 /* ER_SERVER_SHUTDOWN */;
}

// Why the connect failed. A server that refuses before TLS is up (too many
// connections, a blocked host) sends its error in plain text, which the
// client hands on inside a warning about the TLS handshake: the server's
// own words, "{errno}: {message}", are what is shown.
std::string connect_failure(MYSQL* m) {
  const std::string_view text = mysql_error(m);
  constexpr std::string_view kUnverified = "cannot be verified: ";
  const auto at = text.find(kUnverified);
  if (at == std::string_view::npos) return std::string(text);
  std::string words(text.substr(at + kUnverified.size()));
  if (const auto dash = words.find(" - "); dash != std::string::npos) words.replace(dash, 3, ": ");
  return words;
}

void set_tls(MYSQL* m, const MysqlConnectOptions& o) {
  const my_bool yes = 1;
  if (o.tls == MysqlTls::Disabled) return;
  // The client certificate is offered in every TLS mode (servers may require
  // X509); its key may carry a pass phrase.
  if (o.client_cert_path) mysql_optionsv(m, MYSQL_OPT_SSL_CERT, o.client_cert_path->c_str());
  if (o.client_key_path) mysql_optionsv(m, MYSQL_OPT_SSL_KEY, o.client_key_path->c_str());
  // Always a pass phrase, empty when none is set: otherwise a locked key
  // makes the TLS library prompt on the terminal.
  mysql_optionsv(m, MARIADB_OPT_TLS_PASSPHRASE, o.client_key_passphrase ? o.client_key_passphrase->c_str() : "");
  switch (o.tls) {
    case MysqlTls::Disabled: break;
    case MysqlTls::Preferred:
      // TLS when the server offers it, plain otherwise. The client checks the
      // chain whenever a CA is set, so none is given in the unchecked modes.
      m->options.use_ssl = 1;
      break;
    case MysqlTls::Required: mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &yes); break;
    case MysqlTls::VerifyCa:
    case MysqlTls::VerifyFull:
      mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &yes);
      if (o.ca_path) {
        mysql_optionsv(m, MYSQL_OPT_SSL_CA, o.ca_path->c_str());
      } else {
        mysql_optionsv(m, MYSQL_OPT_SSL_CAPATH, X509_get_default_cert_dir());
      }
      // The host-name check comes with the client's server-certificate check.
      if (o.tls == MysqlTls::VerifyFull) mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
      break;
  }
}

}  // namespace

dv::Expected<std::unique_ptr<MysqlConnection>> MysqlConnection::open(const MysqlConnectOptions& o) {
  MYSQL* m = mysql_init(nullptr);
  if (!m) return dv::unexpected(std::string("MySQL istemcisi başlatılamadı (bellek yetersiz)"));
  std::unique_ptr<MysqlConnection> conn(new MysqlConnection(m));
  const unsigned protocol = MYSQL_PROTOCOL_TCP;  // "localhost" too goes over TCP
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
  const unsigned timeout = std::max<std::uint32_t>(o.timeout_s, 3);
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // No bytes for this long fails the call; a long result that keeps coming does not.
  if (const unsigned io = engine_read_timeout(); io > 0) {
    mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &io);
    mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &io);
    mysql_optionsv(m, MARIADB_OPT_IO_WAIT, &wait_for_socket);
  }
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(m, MYSQL_INIT_COMMAND, kInitCommand);
  const my_bool no = 0;
  mysql_optionsv(m, MYSQL_ENABLE_CLEARTEXT_PLUGIN, &no);
  // A job's batch is served from its own buffer (mysql_load_data.h); every
  // other request for a local file is refused.
  const unsigned local_files = 1;
  mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &local_files);
  mysql_refuse_local_files(m);
  set_tls(m, o);
  const bool tls_required = o.tls != MysqlTls::Disabled && o.tls != MysqlTls::Preferred;
  if (!mysql_real_connect(m, o.host.c_str(), o.user.c_str(), o.password ? o.password->c_str() : nullptr,
                          o.database ? o.database->c_str() : nullptr, o.port, nullptr,
                          CLIENT_MULTI_RESULTS)) {
    // Refused for want of TLS (the host-name check does that itself): told
    // in the same words as below.
    if (tls_required && mysql_errno(m) == CR_SSL_CONNECTION_ERROR && !(m->server_capabilities & CLIENT_SSL))
      return dv::unexpected(std::string(kTlsNotOffered));
    // A server that answered with its own refusal is shown in its words;
    // only where nothing answered is the address said to be silent.
    std::string why = connect_failure(m);
    const bool answered = why != mysql_error(m);
    if (!answered && (mysql_errno(m) == CR_CONN_HOST_ERROR || mysql_errno(m) == CR_CONNECTION_ERROR))
      return dv::unexpected(dv::db::no_server_text(o.host, o.port, mysql_error(m)));
    return dv::unexpected(std::move(why));
  }
  // The client library goes on in plain text when the server offers no TLS,
  // even when told to require it: what was asked for is checked here.
  if (tls_required && mysql_get_ssl_cipher(m) == nullptr) return dv::unexpected(std::string(kTlsNotOffered));
  const int fd = static_cast<int>(mysql_get_socket(m));
  if (t_timed_out_socket == fd) t_timed_out_socket = -1;
  dv::process::set_close_on_exec(fd);
  note_engine_socket(fd);
  conn->fd_ = fd;
  return conn;
}

MysqlConnection::~MysqlConnection() {
  // A connection given up part way through a result would otherwise read
  // the rest of it while closing its statements.
  // It ends with a reset: closed plainly under TLS, the server went on
  // sending into it until its net_write_timeout, holding its tables.
  if (lost_) {
    const auto fd = mysql_get_socket(mysql_);
    if (fd >= 0) {
      const ::linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::shutdown(fd, SHUT_RDWR);
    }
  }
  for (auto& [sql, stmt] : lru_) mysql_stmt_close(stmt);
  if (fd_ >= 0) forget_engine_socket(fd_);
  mysql_close(mysql_);
}

std::string MysqlConnection::cache_key(const std::string& sql) const {
  // The server binds names at prepare time, so a text prepared in one
  // database is a different statement in another.
  std::string key = mysql_->db ? mysql_->db : "";
  key += '\0';
  key += sql;
  return key;
}

MYSQL_STMT* MysqlConnection::prepare(const std::string& sql) {
  prepare_unsupported_ = false;
  const std::string key = cache_key(sql);
  if (auto it = cache_.find(key); it != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
    return it->second->second;
  }
  MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
  if (!stmt) {
    stmt_error_ = mysql_error(mysql_);
    stmt_sqlstate_ = mysql_sqlstate(mysql_);
    stmt_errno_ = mysql_errno(mysql_);
    return nullptr;
  }
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
    note_stmt_error(stmt);
    prepare_unsupported_ = stmt_errno_ == kUnsupportedPrepare;
    mysql_stmt_close(stmt);
    return nullptr;
  }
  lru_.emplace_front(key, stmt);
  cache_[key] = lru_.begin();
  if (lru_.size() > kStatementCacheSize) {
    auto& [old_sql, old_stmt] = lru_.back();
    mysql_stmt_close(old_stmt);
    cache_.erase(old_sql);
    lru_.pop_back();
  }
  return stmt;
}

void MysqlConnection::forget(const std::string& sql) {
  auto it = cache_.find(cache_key(sql));
  if (it == cache_.end()) return;
  mysql_stmt_close(it->second->second);
  lru_.erase(it->second);
  cache_.erase(it);
}

void MysqlConnection::note_stmt_error(MYSQL_STMT* stmt) {
  stmt_error_ = mysql_stmt_error(stmt);
  stmt_sqlstate_ = mysql_stmt_sqlstate(stmt);
  stmt_errno_ = mysql_stmt_errno(stmt);
  if (is_connection_error(stmt_errno_)) lost_ = true;
}

bool MysqlConnection::select_database(const std::string& name) {
  stmt_errno_ = 0;
  if (mysql_select_db(mysql_, name.c_str()) != 0) {
    if (is_connection_error(mysql_errno(mysql_))) lost_ = true;
    return false;
  }
  return true;
}

bool MysqlConnection::run_text_query(const std::string& sql) {
  stmt_errno_ = 0;
  if (mysql_real_query(mysql_, sql.data(), sql.size()) == 0) return true;
  note_client_error();
  return false;
}

void MysqlConnection::note_client_error() {
  stmt_errno_ = 0;
  if (is_connection_error(mysql_errno(mysql_))) lost_ = true;
}

bool MysqlConnection::run_plain(const std::string& sql) {
  if (!run_text_query(sql)) return false;
  // Drain whatever the statement answered.
  do {
    if (MYSQL_RES* res = mysql_store_result(mysql_)) mysql_free_result(res);
  } while (mysql_next_result(mysql_) == 0);
  if (mysql_errno(mysql_) != 0) {
    if (is_connection_error(mysql_errno(mysql_))) lost_ = true;
    return false;
  }
  return true;
}

void MysqlConnection::note_user_text(std::string_view sql) {
  if (session_touched_) return;
  session_touched_ = !text::sql_leads_with(sql, {"SELECT", "WITH", "SHOW", "TABLE", "VALUES", "INSERT", "UPDATE",
                                                  "DELETE", "REPLACE", "EXPLAIN", "DESCRIBE", "DESC"});
}

bool MysqlConnection::restore_session() {
  if (mysql_reset_connection(mysql_) != 0) {
    lost_ = true;
    return false;
  }
  // The server forgot them all with the reset.
  for (auto& [sql, stmt] : lru_) mysql_stmt_close(stmt);
  lru_.clear();
  cache_.clear();
  session_touched_ = false;
  return run_plain(std::string("SET NAMES utf8mb4, ") + (kInitCommand + 4));
}

bool MysqlConnection::ping() {
  if (lost_) return false;
  if (mysql_ping(mysql_) != 0) {
    lost_ = true;
    return false;
  }
  return true;
}

bool MysqlConnection::hung_up() const {
  if (lost_) return true;
  pollfd p{static_cast<int>(mysql_get_socket(mysql_)), POLLIN, 0};
  return p.fd < 0 || poll(&p, 1, 0) != 0;
}

std::optional<std::uint64_t> MysqlConnection::rows_matched() const {
  const char* info = mysql_info(mysql_);
  if (!info) return std::nullopt;
  const std::string_view text(info);
  constexpr std::string_view kMatched = "Rows matched: ";
  const auto at = text.find(kMatched);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  bool any = false;
  for (std::size_t i = at + kMatched.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
    any = true;
  }
  return any ? std::optional<std::uint64_t>(n) : std::nullopt;
}

bool MysqlConnection::in_transaction() const { return (mysql_->server_status & SERVER_STATUS_IN_TRANS) != 0; }

bool MysqlConnection::autocommit() const { return (mysql_->server_status & SERVER_STATUS_AUTOCOMMIT) != 0; }

std::optional<std::string> MysqlConnection::current_database() const {
  if (!mysql_->db) return std::nullopt;
  return std::string(mysql_->db);
}

std::string MysqlConnection::error() const {
  if (!server_error()) return error_message();
  return std::to_string(error_code()) + " (" + error_sqlstate() + "): " + error_message();
}

unsigned MysqlConnection::error_code() const { return stmt_errno_ != 0 ? stmt_errno_ : mysql_errno(mysql_); }

std::string MysqlConnection::error_message() const {
  std::string text = stmt_errno_ != 0 ? stmt_error_ : std::string(mysql_error(mysql_));
  if (error_code() == CR_SERVER_LOST && fd_ >= 0 && t_timed_out_socket == fd_)
    return fmt::format("Sunucu {} saniye boyunca yanıt vermedi (okuma zaman aşımı): {}", engine_read_timeout(), text);
  return text;
}

std::string MysqlConnection::error_sqlstate() const {
  return stmt_errno_ != 0 ? stmt_sqlstate_ : std::string(mysql_sqlstate(mysql_));
}

bool MysqlConnection::server_error() const {
  // The client's own codes are 2000-2999 (and 5000 and up for this
  // connector); everything else that is set came from the server.
  const unsigned code = error_code();
  return code != 0 && (code < 2000 || code >= 3000) && code < 5000;
}

bool MysqlConnection::lost() const { return lost_; }

}  // namespace dv::db::mysql
