/*
 * Turns an authenticated connection into an attachment and later tears it down. attach_database()
 * connects, build_dpb() packs the user, options and credentials into the parameter block, and
 * send_attach() sends it and gets back the handle that the client keeps. What build_dpb() puts in
 * for the password depends on the negotiated protocol, so the version must be settled before it
 * runs. detach_on_drop() ends the attachment on a best-effort basis and leaves the client without
 * a connection.
 */
#include <crypt.h>

#include <algorithm>
#include <cstring>

#include "firebird_wire/client.h"
#include "firebird_wire/prepare.h"
#include "firebird_wire/transaction.h"
#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

namespace {
constexpr const char* kLegacySalt = "9z";
}

// The pointer refers into the client's own optional, so it is valid only until the connection is
// reset or the client is moved.
FbResult<WireConnection*> WireClient::connected() {
  if (!connection) return fb_other(kNotConnected);
  if (auto u = connection->check_usable(); !u) return fb_fail(u.error());
  return &*connection;
}

// DES crypt uses at most eight characters and stops at a NUL, so the password is cut to match. The
// result has 13 characters, two of salt and 11 of hash; only the 11 are returned, and an empty
// string stands for a failed crypt_r().
std::string legacy_password_hash(std::string_view password) {
  std::string p(password.substr(0, 8));
  p.erase(std::find(p.begin(), p.end(), '\0'), p.end());
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* h = crypt_r(p.c_str(), kLegacySalt, &data);
  if (!h || std::strlen(h) < 13) return {};
  return std::string(h + 2, 11);
}

FbResult<Bytes> build_dpb(const WireConnection& conn, std::string_view user, std::string_view password,
                          const AttachOptions& options) {
  std::vector<std::pair<uint8_t, std::string>> items;
  items.emplace_back(48, conn.charset.firebird_name);
  items.emplace_back(28, std::string(user));
  if (options.role) items.emplace_back(60, *options.role);
  items.emplace_back(63, std::string(1, char(options.dialect)));
  if (options.no_db_triggers) items.emplace_back(72, std::string(1, '\1'));
  switch (conn.version()) {
    case ProtocolVersion::V10: items.emplace_back(29, std::string(password)); break;
    case ProtocolVersion::V11:
    case ProtocolVersion::V12: items.emplace_back(30, legacy_password_hash(password)); break;
    case ProtocolVersion::V13:
      // A proof is still owed only when authenticate_on() left pending_auth set; otherwise no
      // password item is added for V13.
      if (conn.pending_auth) {
        const PendingAuth& p = *conn.pending_auth;
        items.emplace_back(86, plugin_name(p.kind));
        items.emplace_back(85, "Srp256,Srp");
        auto proof = srp_client_proof(p.kind, conn.client_secret, srp_public_key(conn.client_secret),
                                      firebird_login(user), password, p.data);
        if (!proof) return fb_fail(proof.error());
        items.emplace_back(84, to_hex(proof->m));
      }
      break;
  }
  size_t longest = 0;
  for (auto& [c, v] : items) longest = std::max(longest, v.size());
  // One value over 255 bytes switches the whole block to four-byte lengths, low byte first,
  // because the leading version byte governs every item. A 300-byte value is then preceded by 2C
  // 01 00 00.
  const bool v2 = longest > 255;
  Bytes dpb;
  dpb.push_back(v2 ? 2 : 1);
  for (auto& [c, v] : items) {
    dpb.push_back(c);
    if (v2) {
      uint32_t n = uint32_t(v.size());
      for (int k = 0; k < 4; ++k) dpb.push_back(uint8_t(n >> (8 * k)));
    } else {
      dpb.push_back(uint8_t(v.size()));
    }
    dpb.insert(dpb.end(), v.begin(), v.end());
  }
  return dpb;
}

FbResult<uint32_t> send_attach(WireConnection& conn, std::string_view database, std::string_view user,
                               std::string_view password, const AttachOptions& options) {
  auto dpb = build_dpb(conn, user, password, options);
  if (!dpb) return fb_fail(dpb.error());
  XdrWriter w(16 + database.size() + dpb->size() + 8);
  w.u32(op::Attach).u32(0).opaque(database).opaque(ByteView(*dpb));
  if (auto s = conn.send(w); !s) return fb_fail(s.error());
  auto r = conn.read_response();
  if (!r) return fb_fail(r.error());
  return r->handle;
}

FbResult<WireClient> attach_database(const std::string& host, uint16_t port, std::string_view database,
                                     std::string_view user, std::string_view password,
                                     const AttachOptions& attach, const ConnectOptions& connect,
                                     Charset charset) {
  auto conn = connect_and_authenticate(host, port, database, user, password, std::move(charset), connect);
  if (!conn) return fb_fail(conn.error());
  auto handle = send_attach(*conn, database, user, password, attach);
  if (!handle) return fb_fail(handle.error());  // the connection closes with its stream
  WireClient client;
  client.connection.emplace(std::move(*conn));
  client.database_handle = *handle;
  client.dialect = attach.dialect;
  return client;
}

void detach_on_drop(WireClient& client, const std::vector<uint32_t>& statements,
                    std::optional<uint32_t> transaction) {
  // A teardown waits briefly for a server that has gone away.
  if (client.connection) client.connection->stream().set_io_timeout(std::chrono::seconds(10));
  // Statements and the transaction go first, since their handles belong to the attachment that
  // op::Detach ends.
  for (uint32_t s : statements) (void)free_statement(client, s, FreeOption::Drop);
  if (transaction) (void)transaction_op(client, *transaction, TransactionEnd::Rollback);
  if (!client.connection) return;
  WireConnection& conn = *client.connection;
  XdrWriter w(8);
  w.u32(op::Detach).u32(client.database_handle);
  if (conn.send(w)) (void)conn.read_response();
  client.connection.reset();
}

}  // namespace dv::firebird_wire
