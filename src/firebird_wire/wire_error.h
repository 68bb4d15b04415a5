// The one error type of the Firebird wire client.
#pragma once

#include <cstdint>
#include <string>

#include "core/expected.h"

namespace dv::firebird_wire {

inline constexpr const char* kMissingBytes = "Invalid server response, missing bytes";
inline constexpr const char* kClosedByServer = "Connection closed by the server";
inline constexpr const char* kNotConnected =
    "Client not connected to the server, call `attach_database` to connect";
// After a failure that left the byte stream out of step with the server.
inline constexpr const char* kConnectionBroken =
    "Connection is no longer usable after an earlier wire failure; reconnect";

struct FirebirdError {
  enum class Kind { Sql, Io, Other };
  Kind kind = Kind::Other;
  std::string message;
  int32_t sql_code = -1;  // Sql only
  // The server ended the attachment (a shutdown of it or of its database, a
  // lost link): the connection is of no further use, though the stream is
  // still in step.
  bool ends_attachment = false;
  // Nothing took the TCP connection at the address (refused, unreachable,
  // no answer in time): no server was reached at all.
  bool no_server = false;

  static FirebirdError sql(std::string m, int32_t code) { return {Kind::Sql, std::move(m), code, false, false}; }
  static FirebirdError io(std::string m) { return {Kind::Io, std::move(m), -1, false, false}; }
  static FirebirdError other(std::string m) { return {Kind::Other, std::move(m), -1, false, false}; }

  // Display form: "sql error {code}: {message}", "io error: {}", "error: {}".
  std::string text() const;
  bool is_missing_bytes() const { return kind == Kind::Other && message == kMissingBytes; }
};

template <class T>
using FbResult = Expected<T, FirebirdError>;

inline Unexpected<FirebirdError> fb_fail(FirebirdError e) { return {std::move(e)}; }
inline Unexpected<FirebirdError> fb_other(std::string m) { return {FirebirdError::other(std::move(m))}; }

// "Connection rejected with code {}{}" for an op code nobody expected.
FirebirdError connection_rejected(uint32_t op);

}  // namespace dv::firebird_wire
