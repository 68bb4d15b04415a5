// The one error type of the database layer. Only its displayed text ever
// reaches the page.
#pragma once

#include <string>
#include <utility>

#include "core/expected.h"

namespace dv::db {

enum class DbErrorKind {
  Connection,      // The server could not be reached or the link to it broke: the connection is gone.
  Query,           // The server refused or failed a statement; the connection stays usable.
  Authentication,  // The server answered but refused the user or password.
  Timeout,         // Connecting or logging in took longer than allowed; no detail.
  SshTunnel,       // The SSH tunnel in front of the server could not be set up or failed.
  ProxyTunnel,     // The SOCKS5 or HTTP proxy in front of the server refused or failed.
  Driver,          // Refused on this side before a server was asked (a setting or an ability missing).
  SessionNotFound, // No open session has the id (the detail); it was closed or never opened.
  Unknown,         // Anything else: a catalogue read gone wrong, a task that threw.
};

class DbError {
 public:
  DbError() = default;
  DbError(DbErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static DbError connection(std::string m) { return {DbErrorKind::Connection, std::move(m)}; }
  static DbError query(std::string m) { return {DbErrorKind::Query, std::move(m)}; }
  static DbError authentication(std::string m) { return {DbErrorKind::Authentication, std::move(m)}; }
  static DbError timeout() { return {DbErrorKind::Timeout, {}}; }
  static DbError ssh_tunnel(std::string m) { return {DbErrorKind::SshTunnel, std::move(m)}; }
  static DbError proxy_tunnel(std::string m) { return {DbErrorKind::ProxyTunnel, std::move(m)}; }
  static DbError driver(std::string m) { return {DbErrorKind::Driver, std::move(m)}; }
  static DbError session_not_found(std::string id) { return {DbErrorKind::SessionNotFound, std::move(id)}; }
  static DbError unknown(std::string m) { return {DbErrorKind::Unknown, std::move(m)}; }

  DbErrorKind kind() const { return kind_; }
  // The message text (the session id for SessionNotFound; empty for Timeout).
  const std::string& detail() const { return detail_; }
  // The displayed text: the kind's prefix around the detail.
  std::string message() const;

  bool operator==(const DbError&) const = default;

 private:
  DbErrorKind kind_ = DbErrorKind::Unknown;
  std::string detail_;
};

inline std::string format_db_error(const DbError& e) { return e.message(); }

template <class T>
using DbResult = dv::Expected<T, DbError>;

inline dv::Unexpected<DbError> db_fail(DbError e) { return {std::move(e)}; }

}  // namespace dv::db
