// op_connect, protocol negotiation and SRP authentication.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "firebird_wire/connection.h"

namespace dv::firebird_wire {

struct ConnectOptions {
  SocketTimeouts timeouts;
  // The SRP private value a; drawn from the secure generator when absent.
  std::optional<SrpSecret> client_secret;
  // op_cont_auth exchanges accepted before the connect is given up.
  unsigned max_auth_exchanges = 8;
};

// The login that CNCT_login and the SRP proof use: a user enclosed in double
// quotes loses them and keeps its case, any other is upper-cased.
std::string firebird_login(std::string_view user);

// USER, else USERNAME, else empty.
std::string os_user_name();

Bytes build_user_identification(std::string_view login, std::string_view public_a_hex,
                                std::string_view os_user, std::string_view host);
Bytes build_connect_packet(std::string_view database, ByteView user_identification);

FbResult<SrpServerData> parse_srp_server_data(ByteView data);

FbResult<WireConnection> connect_and_authenticate(const std::string& host, uint16_t port,
                                                  std::string_view database, std::string_view user,
                                                  std::string_view password, Charset charset,
                                                  const ConnectOptions& options = {});

// The same over a stream that is already connected (scripted peers use it).
FbResult<WireConnection> authenticate_on(WireStream stream, std::string_view database,
                                         std::string_view user, std::string_view password,
                                         Charset charset, const ConnectOptions& options = {});

}  // namespace dv::firebird_wire
