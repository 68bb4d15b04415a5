// The wire client of one attachment: the connection (absent before an attach
// or after teardown), the database handle and the SQL dialect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firebird_wire/connect.h"

namespace dv::firebird_wire {

struct WireClient {
  std::optional<WireConnection> connection;
  uint32_t database_handle = 0;
  uint32_t dialect = 3;

  // The connection, or "Client not connected ..." (or the broken-stream error).
  FbResult<WireConnection*> connected();
};

struct AttachOptions {
  std::optional<std::string> role;
  uint8_t dialect = 3;
  bool no_db_triggers = false;
};

// Traditional DES crypt(3) with Firebird's legacy salt, salt removed (11 chars).
std::string legacy_password_hash(std::string_view password);

FbResult<Bytes> build_dpb(const WireConnection& conn, std::string_view user, std::string_view password,
                          const AttachOptions& options);

// op_attach; the database handle.
FbResult<uint32_t> send_attach(WireConnection& conn, std::string_view database, std::string_view user,
                               std::string_view password, const AttachOptions& options);

// Connects, authenticates and attaches; the socket is closed when any step fails.
FbResult<WireClient> attach_database(const std::string& host, uint16_t port, std::string_view database,
                                     std::string_view user, std::string_view password,
                                     const AttachOptions& attach = {}, const ConnectOptions& connect = {},
                                     Charset charset = Charset::utf8());

// Teardown of a client being dropped: drops STATEMENTS, rolls back
// TRANSACTION, detaches and closes the socket. Failures are ignored.
void detach_on_drop(WireClient& client, const std::vector<uint32_t>& statements,
                    std::optional<uint32_t> transaction);

}  // namespace dv::firebird_wire
