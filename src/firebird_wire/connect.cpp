/*
 * Opens a connection to a Firebird server, settles the protocol version and proves the password
 * with SRP. authenticate_on() drives the exchange: it sends the offer with the client's public
 * key, reads the answer through parse_accept_reply(), then loops over parse_cont_auth_reply()
 * until no plugin step is pending. The parsers run inside WireConnection::read_reply(), which
 * starts them again when bytes are short, so they leave the connection's own fields alone. A proof
 * is either sent here, with encryption switched on once it is accepted, or left in pending_auth
 * for the attach.
 */
#include "firebird_wire/connect.h"

#include <locale.h>
#include <wctype.h>

#include <cstdlib>

#include "firebird_wire/wire_op.h"

namespace dv::firebird_wire {

namespace {

constexpr const char* kPluginList = "Srp256,Srp";

struct ProtocolEntry {
  uint32_t wire;
  uint32_t weight;
};
// Each row is offered by build_connect_packet(), and parse_accept_reply() takes only versions
// listed here, so ProtocolVersion needs a value for every row.
constexpr ProtocolEntry kProtocols[] = {
    {10, 2}, {0xFFFF800B, 4}, {0xFFFF800C, 6}, {0xFFFF800D, 8}};

// Example: 0xE9 becomes C3 A9, with the bits above the low six in the first byte and the low six
// in the second.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | (cp >> 12 & 0x3F));
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Upper-cases one code point at a time under a fixed UTF-8 locale, created once and kept, so the
// result does not follow the process locale. If that locale cannot be created, non-ASCII letters
// stay as they are.
std::string upper_utf8(std::string_view s) {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = uint8_t(s[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot start a sequence, such
    // as a stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size() || !is_valid_utf8(as_bytes(s.substr(i, len)))) {
      out += s[i++];  // not UTF-8: keep the byte
      continue;
    }
    // The mask strips the length bits from the lead byte. For C3 A9 it is 0x1F, which leaves 3,
    // and the loop then makes 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = len == 1 ? c : (c & (0xFF >> (len + 1)));
    for (size_t k = 1; k < len; ++k) cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
    i += len;
    if (cp == 0xDF) {  // sharp s has no single upper-case letter
      out += "SS";
      continue;
    }
    uint32_t up = loc ? uint32_t(towupper_l(wint_t(cp), loc))
                      : (cp < 0x80 ? uint32_t(std::toupper(int(cp))) : cp);
    append_utf8(out, up);
  }
  return out;
}

// The length field is one byte, so VALUE must not exceed 255 bytes; build_user_identification()
// cuts the login, user and host before they get here.
void add_item(Bytes& b, uint8_t code, std::string_view value) {
  b.push_back(code);
  b.push_back(uint8_t(value.size()));
  b.insert(b.end(), value.begin(), value.end());
}

// Keeps the error text valid UTF-8 whatever bytes the server sent as a name: if the whole is not
// valid, each non-ASCII byte becomes U+FFFD.
std::string lossy_utf8(ByteView b) {
  if (is_valid_utf8(b)) return std::string(as_text(b));
  std::string out;
  for (uint8_t c : b) {
    if (c < 0x80) out += char(c);
    else out += "\xEF\xBF\xBD";
  }
  return out;
}

AuthPluginKind check_plugin(ByteView name) {
  std::string_view n = as_text(name);
  if (n == "Srp") return AuthPluginKind::Srp;
  if (n == "Srp256") return AuthPluginKind::Srp256;
  throw_other("Invalid auth plugin: " + lossy_utf8(name));
}

// What one server reply asks for next. When pending is false, only op is filled in and the other
// fields keep their defaults.
struct AuthStep {
  uint32_t op = 0;
  bool pending = false;  // a plugin step is still to be done
  AuthPluginKind kind = AuthPluginKind::Srp256;
  std::optional<SrpServerData> data;
  Bytes keys;
};

// Empty data is no error here: it becomes nullopt, which authenticate_on() answers by sending the
// public key again.
std::optional<SrpServerData> srp_data_or_throw(ByteView data) {
  if (data.empty()) return std::nullopt;
  auto d = parse_srp_server_data(data);
  if (!d) throw WireFault{d.error()};
  return std::move(*d);
}

FbResult<AuthStep> parse_accept_reply(XdrReader& r, ProtocolVersion& version) {
  uint32_t code = r.u32();
  if (code == op::Response) {
    auto resp = decode_status_errors(r);
    if (!resp) return fb_fail(resp.error());
    // A response without an error does not answer the offer either, so it is rejected as well.
    throw_fault(connection_rejected(code));
  }
  if (code != op::Accept && code != op::AcceptData && code != op::CondAccept)
    throw_fault(connection_rejected(code));
  uint32_t v = r.u32();
  bool known = false;
  for (auto& p : kProtocols) known |= p.wire == v;
  if (!known)
    throw_other("No discriminant in enum `ProtocolVersion` matches the value `" + std::to_string(v) + "`");
  version = ProtocolVersion(v);
  r.u32();  // architecture
  r.u32();  // accepted type
  AuthStep step;
  step.op = code;
  if (code == op::Accept) return step;
  // The four fields are read before any is judged, so a reply that says the login is already done
  // is still consumed whole.
  ByteView data = r.opaque();
  ByteView plugin = r.opaque();
  uint32_t authenticated = r.u32();
  ByteView keys = r.opaque();
  auto srp = srp_data_or_throw(data);
  AuthPluginKind kind = check_plugin(plugin);
  if (authenticated != 0) return step;
  step.pending = true;
  step.kind = kind;
  step.data = std::move(srp);
  // The view points into the receive buffer, which later reads shift, so the step keeps its own
  // copy.
  step.keys.assign(keys.begin(), keys.end());
  return step;
}

// PROOF_SENT: the reply to a proof, where a Response without error means
// the proof was accepted.
FbResult<AuthStep> parse_cont_auth_reply(XdrReader& r, bool proof_sent) {
  uint32_t code = r.u32();
  if (code == op::Response) {
    auto resp = decode_status_errors(r);
    if (!resp) return fb_fail(resp.error());
    if (!proof_sent) throw_fault(connection_rejected(code));
    AuthStep done;
    done.op = code;
    return done;
  }
  if (code != op::ContAuth) throw_fault(connection_rejected(code));
  ByteView data = r.opaque();
  ByteView plugin = r.opaque();
  r.opaque();  // plugin list
  ByteView keys = r.opaque();
  AuthStep step;
  step.op = code;
  step.data = srp_data_or_throw(data);
  step.kind = check_plugin(plugin);
  step.pending = true;
  step.keys.assign(keys.begin(), keys.end());
  return step;
}

// DATA is hex text: the public key when the server asks for it again, otherwise the proof.
Bytes build_cont_auth(std::string_view data, AuthPluginKind kind) {
  XdrWriter w(64 + data.size());
  w.u32(op::ContAuth).opaque(data).opaque(plugin_name(kind)).opaque(kPluginList).opaque("");
  return w.take();
}

}  // namespace

std::string firebird_login(std::string_view user) {
  if (!user.empty() && user.front() == '"' && user.back() == '"') {
    // Strips every leading and trailing quote, not just one pair; a login made only of quotes
    // becomes empty.
    size_t b = user.find_first_not_of('"');
    if (b == std::string_view::npos) return {};
    size_t e = user.find_last_not_of('"');
    return std::string(user.substr(b, e - b + 1));
  }
  return upper_utf8(user);
}

std::string os_user_name() {
  for (const char* name : {"USER", "USERNAME"}) {
    const char* v = std::getenv(name);
    if (v && is_valid_utf8(as_bytes(v))) return v;
  }
  return {};
}

Bytes build_user_identification(std::string_view login, std::string_view public_a_hex,
                                std::string_view os_user, std::string_view host) {
  Bytes b;
  // One-byte lengths: longer values are cut rather than corrupting the block.
  auto cut = [](std::string_view v) { return v.substr(0, 255); };
  add_item(b, 9, cut(login));
  add_item(b, 8, "Srp256");
  add_item(b, 10, kPluginList);
  // The key is split over several items. The chunk index takes one of the 255 bytes an item can
  // hold, which leaves 254 for digits: 256 digits give two items with length bytes 255 and 3 and
  // indexes 0 and 1.
  for (size_t off = 0, chunk = 0; off < public_a_hex.size(); off += 254, ++chunk) {
    std::string_view part = public_a_hex.substr(off, 254);
    b.push_back(7);
    b.push_back(uint8_t(part.size() + 1));
    b.push_back(uint8_t(chunk));
    b.insert(b.end(), part.begin(), part.end());
  }
  const uint8_t crypt[] = {11, 4, 1, 0, 0, 0};
  b.insert(b.end(), crypt, crypt + 6);
  add_item(b, 1, cut(os_user));
  add_item(b, 4, cut(host));
  add_item(b, 6, "");
  return b;
}

// The 4 after the database is the number of protocol rows that follow the identification, so it
// must change together with kProtocols.
Bytes build_connect_packet(std::string_view database, ByteView uid) {
  XdrWriter w(128 + database.size() + uid.size());
  w.u32(op::Connect).u32(op::Attach).u32(3).u32(1).opaque(database).u32(4).opaque(uid);
  for (auto& p : kProtocols) w.u32(p.wire).u32(1).u32(0).u32(5).u32(p.weight);
  return w.take();
}

// The layout is a two-byte salt length, low byte first, the salt, a two-byte key length, and the
// key as hex digits. Each length is checked against the data before the bytes it covers are read.
FbResult<SrpServerData> parse_srp_server_data(ByteView data) {
  if (data.size() < 2) return fb_other(kMissingBytes);
  size_t salt_len = load_le16(data.data());
  if (data.size() < 2 + salt_len + 2) return fb_other(kMissingBytes);
  SrpServerData d;
  d.salt.assign(data.begin() + 2, data.begin() + 2 + std::ptrdiff_t(salt_len));
  size_t key_len = load_le16(data.data() + 2 + salt_len);
  size_t at = 4 + salt_len;
  if (data.size() < at + key_len) return fb_other(kMissingBytes);
  std::string hex(as_text(data.subspan(at, key_len)));
  // Digits are taken in pairs, so an odd count gets a leading zero: ABC is read as 0A BC.
  if (hex.size() % 2) hex.insert(hex.begin(), '0');
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  d.public_key.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return fb_other("Invalid hex pub_key in srp data");
    d.public_key.push_back(uint8_t(hi << 4 | lo));
  }
  return d;
}

FbResult<WireConnection> authenticate_on(WireStream stream, std::string_view database,
                                         std::string_view user, std::string_view password,
                                         Charset charset, const ConnectOptions& options) {
  // The identification and the proof must use the same login string, or the server computes a
  // different proof.
  const std::string login = firebird_login(user);
  WireConnection conn(std::move(stream), ProtocolVersion::V13);
  conn.charset = std::move(charset);
  conn.client_secret = options.client_secret ? *options.client_secret : srp_random_secret();
  const auto public_a = srp_public_key(conn.client_secret);
  const std::string a_hex = to_hex(public_a);

  Bytes uid = build_user_identification(login, a_hex, os_user_name(), conn.stream().local_address());
  if (auto s = conn.send(build_connect_packet(database, uid)); !s) return fb_fail(s.error());

  ProtocolVersion version = ProtocolVersion::V13;
  auto step = conn.read_reply<AuthStep>([&](XdrReader& r) { return parse_accept_reply(r, version); });
  if (!step) return fb_fail(step.error());
  conn.set_version(version);
  // Kept apart because the loop replaces step, while the choice between sending the proof here and
  // leaving it to the attach depends on the first reply.
  const uint32_t accept_op = step->op;

  for (unsigned exchanges = 0;; ++exchanges) {
    if (!step->pending) break;
    // Bounded, so a peer cannot keep the connect going for ever.
    if (exchanges >= options.max_auth_exchanges)
      return fb_other("too many authentication exchanges with the server");
    if (!step->data) {
      // The server asks for the client's key again (for another plugin).
      if (auto s = conn.send(build_cont_auth(a_hex, step->kind)); !s) return fb_fail(s.error());
      step = conn.read_reply<AuthStep>([](XdrReader& r) { return parse_cont_auth_reply(r, false); });
      if (!step) return fb_fail(step.error());
      continue;
    }
    // No proof is sent on this path: build_dpb() computes it from pending_auth and client_secret
    // and puts it into the attach request.
    if (accept_op == op::AcceptData) {
      conn.pending_auth = PendingAuth{step->kind, std::move(*step->data), std::move(step->keys)};
      return conn;
    }
    auto proof = srp_client_proof(step->kind, conn.client_secret, public_a, login, password, *step->data);
    if (!proof) return fb_fail(proof.error());
    if (auto s = conn.send(build_cont_auth(to_hex(proof->m), step->kind)); !s) return fb_fail(s.error());
    // A server that refuses the proof of one plugin may offer the next one
    // (op_cont_auth) before it reports the failed login.
    step = conn.read_reply<AuthStep>([](XdrReader& r) { return parse_cont_auth_reply(r, true); });
    if (!step) return fb_fail(step.error());
    // Nothing pending after a proof means it was accepted, so the session key can be used. If a
    // step is pending, the loop goes round with the new plugin and data.
    if (!step->pending) {
      if (auto c = conn.enable_wire_crypt(proof->session_key); !c) return fb_fail(c.error());
    }
  }
  return conn;
}

FbResult<WireConnection> connect_and_authenticate(const std::string& host, uint16_t port,
                                                  std::string_view database, std::string_view user,
                                                  std::string_view password, Charset charset,
                                                  const ConnectOptions& options) {
  auto stream = WireStream::connect(host, port, options.timeouts);
  if (!stream) return fb_fail(stream.error());
  return authenticate_on(std::move(*stream), database, user, password, std::move(charset), options);
}

}  // namespace dv::firebird_wire
