#include "db/postgres/pg_connection.h"

#include <poll.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>
#include <openssl/x509.h>

#include "core/text/ascii.h"
#include "core/text/sql_lead_word.h"
#include "db/no_server_text.h"
#include "db/postgres/pg_nul_text.h"
#include "db/postgres/type_names.h"

namespace dv::db::postgres {

namespace {

// Session settings that make the text form of values stable: UTF-8, ISO
// dates, instants in UTC, intervals in the server's own style, bytea in hex
// and floats with enough digits to read back exactly (on every version).
constexpr const char* kSessionOptions =
    "-c DateStyle=ISO,MDY -c TimeZone=UTC -c IntervalStyle=postgres -c extra_float_digits=3 -c bytea_output=hex";

std::string trimmed_message(const char* m) {
  std::string s = m ? m : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// A locked client key fails the connection instead of making the TLS
// library prompt on the terminal: this engine takes no key pass phrase.
int no_key_pass_phrase(char* buf, int size, PGconn*) {
  if (size > 0) buf[0] = '\0';
  return 0;
}

const char* root_store_file() {
  static const std::string file = X509_get_default_cert_file();
  return file.c_str();
}

}  // namespace

const char* pg_sslmode_text(PgSslMode mode) {
  switch (mode) {
    case PgSslMode::Disable: return "disable";
    case PgSslMode::Prefer: return "prefer";
    case PgSslMode::Require: return "require";
    case PgSslMode::VerifyCa: return "verify-ca";
    case PgSslMode::VerifyFull: return "verify-full";
  }
  return "require";
}

std::string pg_connection_error(const PGconn* conn) { return trimmed_message(PQerrorMessage(conn)); }

std::string pg_result_error(const PGresult* result, const PGconn* conn) {
  if (result) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    if (primary && *primary) return code && *code ? fmt::format("{} (SQLSTATE {})", primary, code) : primary;
    std::string m = trimmed_message(PQresultErrorMessage(result));
    if (!m.empty()) return m;
  }
  return pg_connection_error(conn);
}

dv::Expected<std::unique_ptr<PgConnection>> PgConnection::open(const PostgresConnectOptions& o) {
  static std::once_flag hook_once;
  std::call_once(hook_once, [] { PQsetSSLKeyPassHook_OpenSSL(no_key_pass_phrase); });
  if (auto refused = pg_nul_refusal({o.host, o.user, o.password.value_or(""), o.database}))
    return dv::unexpected(std::move(*refused));

  const std::string port = std::to_string(o.port);
  const std::string timeout = std::to_string(std::max<std::uint32_t>(o.timeout_s, 3));
  std::vector<const char*> keys;
  std::vector<const char*> values;
  auto set = [&](const char* k, const char* v) {
    keys.push_back(k);
    values.push_back(v);
  };
  set("host", o.host.c_str());
  set("port", port.c_str());
  set("user", o.user.c_str());
  if (o.password) set("password", o.password->c_str());
  set("dbname", o.database.c_str());
  set("connect_timeout", timeout.c_str());
  set("client_encoding", "UTF8");
  set("options", kSessionOptions);
  set("sslmode", pg_sslmode_text(o.ssl_mode));
  if (o.ssl_mode == PgSslMode::VerifyCa || o.ssl_mode == PgSslMode::VerifyFull)
    set("sslrootcert", o.ca_path ? o.ca_path->c_str() : root_store_file());
  if (o.client_cert_path) set("sslcert", o.client_cert_path->c_str());
  if (o.client_key_path) set("sslkey", o.client_key_path->c_str());
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname 0: the database name is a name, never a connection string.
  PGconn* c = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!c) return dv::unexpected(std::string("PostgreSQL istemcisi başlatılamadı (bellek yetersiz)"));
  std::unique_ptr<PgConnection> conn(new PgConnection(c));
  if (PQstatus(c) != CONNECTION_OK) {
    std::string client = pg_connection_error(c);
    // libpq tells a refused or silent address only in its words
    if (client.find("Connection refused") != std::string::npos || client.find("timeout expired") != std::string::npos)
      return dv::unexpected(dv::db::no_server_text(o.host, o.port, client));
    return dv::unexpected(std::move(client));
  }
  // The server's notices ("table does not exist, skipping") have no reply
  // to travel in; the core writes no log, so they are not printed either.
  // Only a farewell between statements (the session ended by the server or
  // by another session) is kept: the connection is of no more use.
  PQsetNoticeReceiver(
      c,
      [](void* self, const PGresult* r) {
        const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
        if (severity && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC")) {
          auto* held = static_cast<PgConnection*>(self);
          held->ended_ = true;
          const char* words = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
          held->farewell_ = words ? words : "";
        }
      },
      conn.get());
  return conn;
}

PgConnection::~PgConnection() { PQfinish(conn_); }

bool PgConnection::run_plain(const char* sql) {
  PGresult* r = PQexec(conn_, sql);
  const auto status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
  if (!ok) error_ = pg_result_error(r, conn_);
  PQclear(r);
  return ok;
}

bool PgConnection::ping() {
  if (lost()) return false;
  PGresult* r = PQexec(conn_, "");
  const bool ok = PQresultStatus(r) == PGRES_EMPTY_QUERY;
  PQclear(r);
  return ok;
}

bool PgConnection::hung_up() {
  // Bounded: a server that keeps talking is not one that left.
  for (int reads = 0; reads < 16; ++reads) {
    if (lost() || ended_) return true;
    pollfd p{PQsocket(conn_), POLLIN, 0};
    if (p.fd < 0) return true;
    if (poll(&p, 1, 0) == 0) return false;
    if (!PQconsumeInput(conn_)) return true;
    // Parsed now: the server's farewell comes before the end of the stream
    // and, unasked, as a notice.
    (void)PQisBusy(conn_);
  }
  return lost() || ended_;
}

bool PgConnection::settings_intact() const {
  auto is = [&](const char* name, std::string_view want, bool prefix) {
    const char* v = PQparameterStatus(conn_, name);
    if (!v) return false;
    const std::string_view have(v);
    return prefix ? have.substr(0, want.size()) == want : have == want;
  };
  return is("client_encoding", "UTF8", false) && is("DateStyle", "ISO", true) && is("TimeZone", "UTC", false) &&
         is("IntervalStyle", "postgres", false);
}

void PgConnection::note_user_text(std::string_view sql) {
  if (session_touched_) return;
  constexpr std::string_view kSetConfig = "set_config";
  // A read may still set a setting through set_config, as a dump's first
  // statement does with search_path.
  const bool rows_only = text::sql_leads_with(sql, {"SELECT", "WITH", "TABLE", "VALUES", "SHOW", "INSERT", "UPDATE",
                                                     "DELETE", "MERGE", "EXPLAIN"}) &&
                         std::search(sql.begin(), sql.end(), kSetConfig.begin(), kSetConfig.end(), [](char a, char b) {
                           return text::ascii_lower(a) == b;
                         }) == sql.end();
  session_touched_ = !rows_only;
}

bool PgConnection::restore_session() {
  if (!run_plain("DISCARD ALL")) return false;
  // The server deallocated them all.
  lru_.clear();
  cache_.clear();
  session_touched_ = false;
  return true;
}

dv::Expected<const PgConnection::Prepared*> PgConnection::prepare(const std::string& sql, bool describe,
                                                                   std::string* sqlstate) {
  auto fail = [&](PGresult* r) {
    error_ = pg_result_error(r, conn_);
    if (sqlstate) {
      const char* code = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
      *sqlstate = code ? code : "";
    }
    PQclear(r);
    return dv::unexpected(error_);
  };
  Prepared* p;
  if (auto it = cache_.find(sql); it != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
    p = &it->second->second;
  } else {
    std::string name = "dv_" + std::to_string(++next_statement_);
    PGresult* r = PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) return fail(r);
    PQclear(r);
    lru_.emplace_front(sql, Prepared{std::move(name), false});
    cache_[sql] = lru_.begin();
    p = &lru_.front().second;
    if (lru_.size() > kStatementCacheSize) forget(lru_.back().first);
  }
  if (describe && !p->described) {
    PGresult* d = PQdescribePrepared(conn_, p->name.c_str());
    if (PQresultStatus(d) != PGRES_COMMAND_OK) return fail(d);
    learn_types(d);
    PQclear(d);
    p->described = true;
  }
  return p;
}

void PgConnection::forget(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) return;
  const std::string deallocate = "DEALLOCATE " + it->second->second.name;
  lru_.erase(it->second);
  cache_.erase(it);
  // A statement the server no longer has is no failure here.
  if (!lost() && transaction_status() != PQTRANS_INERROR) PQclear(PQexec(conn_, deallocate.c_str()));
}

bool PgConnection::learn_types(const PGresult* description) {
  std::string wanted;
  for (int i = 0; i < PQnfields(description); ++i) {
    const unsigned oid = PQftype(description, i);
    if (pg_builtin_type_name(oid) || type_names_.count(oid)) continue;
    wanted += wanted.empty() ? "{" : ",";
    wanted += std::to_string(oid);
  }
  if (wanted.empty()) return true;
  wanted += '}';
  const char* values[] = {wanted.c_str()};
  PGresult* r = PQexecParams(conn_,
                             "SELECT t.oid::int8::text, t.typname::text, t.typcategory::text, t.typelem::int8::text, "
                             "e.typname::text FROM pg_catalog.pg_type t LEFT JOIN pg_catalog.pg_type e ON e.oid = "
                             "t.typelem WHERE t.oid = ANY($1::oid[])",
                             1, nullptr, values, nullptr, nullptr, 0);
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
  for (int row = 0; ok && row < PQntuples(r); ++row) {
    const auto oid = static_cast<unsigned>(std::stoul(PQgetvalue(r, row, 0)));
    std::string name = PQgetvalue(r, row, 1);
    if (std::string_view(PQgetvalue(r, row, 2)) == "A" && !PQgetisnull(r, row, 4)) {
      const auto elem = static_cast<unsigned>(std::stoul(PQgetvalue(r, row, 3)));
      auto builtin = pg_builtin_type_name(elem);
      name = (builtin ? std::string(*builtin) : std::string(PQgetvalue(r, row, 4))) + "[]";
    }
    type_names_[oid] = std::move(name);
  }
  PQclear(r);
  return ok;
}

std::string PgConnection::type_name(unsigned oid) const {
  if (auto builtin = pg_builtin_type_name(oid)) return std::string(*builtin);
  if (auto it = type_names_.find(oid); it != type_names_.end()) return it->second;
  return std::to_string(oid);
}

}  // namespace dv::db::postgres
