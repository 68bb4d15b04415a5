#include "peers/mssql/tds_peer.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <stdexcept>

namespace dv::test::tds {

namespace {

// Low byte first, as integers in token streams go: 0x1234 becomes 34 12. Packet headers and
// PRELOGIN offsets are big-endian and are written by hand instead.
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void put64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
// Writes the low n bytes of v, n being at most 8. A negative number cast to 64 bits keeps its
// two's complement form when cut: -2 in 4 bytes is FE FF FF FF.
void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// The prefix counts UTF-16 units, not bytes, and has one byte, so the text must stay within 255
// units. "ab" gives 02 61 00 62 00.
void b_varchar(Bytes& b, const std::string& s) {
  Bytes u = utf8_to_utf16le(s);
  b.push_back(static_cast<std::uint8_t>(u.size() / 2));
  append(b, u);
}
void us_varchar(Bytes& b, const std::string& s) {
  Bytes u = utf8_to_utf16le(s);
  put16(b, static_cast<std::uint16_t>(u.size() / 2));
  append(b, u);
}
// Five bytes, the same width read_param skips after the maximum length of a character type.
const Bytes kCollation = {0x09, 0x04, 0xD0, 0x00, 0x34};

std::uint16_t rd16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t rd32(const std::uint8_t* p) {
  // The top byte is widened to unsigned first, since shifting it as an int could reach the sign
  // bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The TLS session of the connection this thread serves, once the
// handshake is done and the traffic runs inside it.
thread_local SSL* t_tls = nullptr;

// Loops because a stream may deliver fewer bytes than asked. False means the peer closed or the
// read failed; n = 0 succeeds without touching the socket.
bool read_all(int fd, std::uint8_t* p, std::size_t n) {
  while (n) {
    ssize_t r = t_tls ? SSL_read(t_tls, p, static_cast<int>(n)) : ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// One whole message (all packets up to the end-of-message bit).
bool read_message(int fd, std::uint8_t& type, Bytes& body) {
  body.clear();
  for (;;) {
    std::uint8_t h[8];
    if (!read_all(fd, h, 8)) return false;
    type = h[0];
    // The header length is big-endian and counts the eight header bytes: 01 10 is 272, so 264
    // bytes of body follow.
    std::size_t len = (h[2] << 8) | h[3];
    // A smaller length would make len - 8 wrap round to a huge size.
    if (len < 8) return false;
    // Each packet's payload is added behind the earlier ones, so a request split over packets
    // reaches the parser in one piece.
    std::size_t at = body.size();
    body.resize(at + len - 8);
    if (!read_all(fd, body.data() + at, len - 8)) return false;
    if (h[1] & 0x01) return true;
  }
}

// Cuts the body into packets of at most 4096 bytes with their header, the size the login answer
// announces. A body of 5000 bytes goes out as 4088 and 912, with header lengths 4096 and 920, and
// only the last has the end bit. The loop tests at its end so that an empty body still sends one
// packet.
bool send_message(int fd, std::uint8_t type, const Bytes& body) {
  std::size_t at = 0;
  std::uint8_t id = 1;
  do {
    std::size_t n = std::min<std::size_t>(body.size() - at, 4096 - 8);
    Bytes pkt = {type, static_cast<std::uint8_t>(at + n == body.size() ? 1 : 0),
                 static_cast<std::uint8_t>((n + 8) >> 8), static_cast<std::uint8_t>((n + 8) & 0xFF), 0, 0, id++, 0};
    pkt.insert(pkt.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
               body.begin() + static_cast<std::ptrdiff_t>(at + n));
    const ssize_t sent = t_tls ? SSL_write(t_tls, pkt.data(), static_cast<int>(pkt.size()))
                               : ::send(fd, pkt.data(), pkt.size(), MSG_NOSIGNAL);
    // A short write counts as failure, because the client would lose its place in the packet
    // stream.
    if (sent != static_cast<ssize_t>(pkt.size())) return false;
    at += n;
  } while (at < body.size());
  return true;
}

// A cursor over a message body that it refers to but does not own, so the body must outlive it. An
// integer that does not fit reads as zero, and the wider ones also move the cursor to the end,
// which stops the loops that depend on ok().
struct Reader {
  const Bytes& b;
  std::size_t at = 0;
  bool ok(std::size_t n) const { return at + n <= b.size(); }
  std::uint8_t u8() { return ok(1) ? b[at++] : 0; }
  std::uint16_t u16() {
    if (!ok(2)) return at = b.size(), 0;
    std::uint16_t v = rd16(&b[at]);
    at += 2;
    return v;
  }
  std::uint32_t u32() {
    if (!ok(4)) return at = b.size(), 0;
    std::uint32_t v = rd32(&b[at]);
    at += 4;
    return v;
  }
  Bytes take(std::size_t n) {
    if (!ok(n)) n = b.size() - at;
    Bytes out(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return out;
  }
};

// Reads a value sent in chunks: an eight-byte total, then chunks with four-byte lengths until one
// of length zero. A total of all ones means null and has no chunks after it. Otherwise the total
// is not used; the chunks alone decide the length, and running out of input ends the loop too.
Bytes read_plp(Reader& r, bool& null) {
  std::uint64_t total = r.u32();
  total |= static_cast<std::uint64_t>(r.u32()) << 32;
  Bytes out;
  null = total == ~0ULL;
  if (null) return out;
  for (;;) {
    std::uint32_t n = r.u32();
    if (n == 0 || !r.ok(1)) break;
    append(out, r.take(n));
  }
  return out;
}

std::int64_t signed_le(const Bytes& v) {
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < v.size(); ++i) u |= static_cast<std::uint64_t>(v[i]) << (8 * i);
  // Copies the sign bit into the bytes above a short value: FE FF becomes 0xFFFE and then -2. The
  // size test leaves out eight bytes, where the shift by 64 would be undefined, and empty input,
  // which stays 0.
  if (!v.empty() && v.size() < 8 && (v.back() & 0x80)) u |= ~0ULL << (8 * v.size());
  return static_cast<std::int64_t>(u);
}

// Reads name, status, type and value in wire order. The type byte alone tells how many description
// bytes follow and how the value's length is written, so one wrong width here would misread every
// later parameter.
Param read_param(Reader& r) {
  Param p;
  std::uint8_t name_len = r.u8();
  // The name length counts UTF-16 units, hence the doubling; the minimum keeps the conversion
  // inside the body.
  p.name = utf16le_to_utf8(r.b.data() + r.at, std::min<std::size_t>(name_len * 2u, r.b.size() - r.at));
  r.at += name_len * 2u;
  r.u8();  // status
  p.type = r.u8();
  auto text_of = [&](const Bytes& v, bool unicode) {
    p.text = unicode ? utf16le_to_utf8(v.data(), v.size()) : std::string(v.begin(), v.end());
  };
  switch (p.type) {
    // Types whose value starts with a one-byte length, where zero means null.
    case 0x26: case 0x68: case 0x6D: case 0x6E: case 0x6F: case 0x24: case 0x28: case 0x29: case 0x2A:
    case 0x2B: case 0x6A: case 0x6C: {
      // The description before the value differs: three bytes for 0x6A and 0x6C (length,
      // precision, scale, as decimaln writes them), none for 0x28, one for the rest.
      if (p.type == 0x6A || p.type == 0x6C) r.take(3);
      else if (p.type != 0x28) r.u8();
      std::uint8_t len = r.u8();
      p.null = len == 0;
      p.bytes = r.take(len);
      // Of this group, only 0x26, 0x68 and eight-byte 0x6D values get text; the others leave just
      // bytes. A null 0x26 or 0x68 still gets the text "0", so a test has to look at the null
      // flag.
      if (p.type == 0x26 || p.type == 0x68) p.text = std::to_string(signed_le(p.bytes));
      if (p.type == 0x6D && p.bytes.size() == 8) {
        double d;
        std::memcpy(&d, p.bytes.data(), 8);
        p.text = std::to_string(d);
      }
      break;
    }
    // Fixed-size types: the type byte implies the width, no length is sent, and there is no form
    // for null.
    case 0x30: case 0x32: case 0x34: case 0x38: case 0x7F: {
      static const int sizes[] = {1, 1, 2, 4, 8};
      int n = p.type == 0x30 ? 1 : p.type == 0x32 ? 1 : p.type == 0x34 ? 2 : p.type == 0x38 ? 4 : 8;
      (void)sizes;
      p.bytes = r.take(static_cast<std::size_t>(n));
      p.text = std::to_string(signed_le(p.bytes));
      break;
    }
    case 0xE7: case 0xEF: case 0xA7: case 0xAF: case 0xA5: case 0xAD: {
      bool chars = p.type != 0xA5 && p.type != 0xAD;
      // The maximum length chooses the encoding: 0xFFFF means the value comes in chunks, anything
      // else that it has a two-byte length.
      std::uint16_t max = r.u16();
      if (chars) r.take(5);
      if (max == 0xFFFF) {
        p.bytes = read_plp(r, p.null);
      } else {
        std::uint16_t len = r.u16();
        // Here zero is an empty value and 0xFFFF is null, unlike the types with a one-byte length.
        p.null = len == 0xFFFF;
        if (!p.null) p.bytes = r.take(len);
      }
      if (chars) text_of(p.bytes, p.type == 0xE7 || p.type == 0xEF);
      break;
    }
    // Types with four-byte lengths. 0x22 holds binary data and so has no collation to skip.
    case 0x63: case 0x23: case 0x22: {
      r.u32();
      if (p.type != 0x22) r.take(5);
      std::uint32_t len = r.u32();
      p.null = len == 0xFFFFFFFF;
      if (!p.null) p.bytes = r.take(len);
      if (p.type != 0x22) text_of(p.bytes, p.type == 0x63);
      break;
    }
    // Without knowing the type, the value's length is unknown too. Moving to the end makes the
    // loop in parse_request stop after this parameter.
    default:
      r.at = r.b.size();  // a type this peer does not read: stop here
  }
  return p;
}

Request parse_request(std::uint8_t type, const Bytes& body) {
  Request q;
  Reader r{body};
  std::uint32_t headers = r.u32();
  // The leading length counts its own four bytes, so it is also the offset of what follows: with
  // 22 there, the batch text starts at byte 22.
  r.at = headers;
  if (type == 0x01) {
    // Both minimums turn a header length beyond the body into an empty statement.
    q.sql = utf16le_to_utf8(body.data() + std::min(r.at, body.size()), body.size() - std::min(r.at, body.size()));
    return q;
  }
  q.rpc = true;
  std::uint16_t name_len = r.u16();
  // 0xFFFF in place of a name length says that a numeric procedure id follows.
  if (name_len == 0xFFFF) {
    q.proc = "#" + std::to_string(r.u16());
  } else {
    q.proc = utf16le_to_utf8(body.data() + r.at, std::min<std::size_t>(name_len * 2u, body.size() - r.at));
    r.at += name_len * 2u;
  }
  r.u16();  // option flags
  while (r.ok(3)) q.params.push_back(read_param(r));
  if (!q.params.empty()) q.sql = q.params.front().text;
  return q;
}

// A self-signed certificate for localhost and 127.0.0.1, made once per
// test process.
SSL_CTX* test_tls_context() {
  // The initializer of a local static runs once even when several connection threads arrive
  // together. The context is kept until the process ends.
  static SSL_CTX* ctx = [] {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    X509_set_version(cert, 2);  // v3, which carries extensions
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    // Valid from an hour ago until a day from now, counted from the first handshake in the
    // process.
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")) {
      X509_add_ext(cert, san, -1);
      X509_EXTENSION_free(san);
    }
    // Signing comes after every field and extension is set, because the signature covers them.
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    // TLS 1.3 would send its tickets after the handshake, when the client no
    // longer reads PRELOGIN-wrapped records.
    SSL_CTX_set_max_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_use_certificate(c, cert);
    SSL_CTX_use_PrivateKey(c, key);
    // The context holds its own references to both, so the local ones can be released.
    X509_free(cert);
    EVP_PKEY_free(key);
    return c;
  }();
  return ctx;
}

// The server's side of the TLS handshake, whose records travel inside
// PRELOGIN packets; afterwards the records go on the socket bare.
SSL* tls_accept(int fd) {
  // OpenSSL works on two memory buffers here and does not touch the socket: each packet body is
  // fed to one, and what the handshake leaves in the other is sent back in a packet. The thread's
  // t_tls is still null meanwhile, so the message functions use the bare socket.
  SSL* ssl = SSL_new(test_tls_context());
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // The session now owns both buffers, and SSL_free releases them with it.
  SSL_set_bio(ssl, in, out);
  SSL_set_accept_state(ssl);
  for (;;) {
    std::uint8_t type = 0;
    Bytes body;
    if (!read_message(fd, type, body) || type != 0x12) break;
    BIO_write(in, body.data(), static_cast<int>(body.size()));
    const int r = SSL_do_handshake(ssl);
    Bytes reply(static_cast<std::size_t>(BIO_ctrl_pending(out)));
    // Sent before the result is looked at, since the step that completes the handshake also
    // produces records the client is waiting for.
    if (!reply.empty()) {
      BIO_read(out, reply.data(), static_cast<int>(reply.size()));
      if (!send_message(fd, 0x12, reply)) break;
    }
    if (r == 1) {
      // Replaces the memory buffers, which are freed by this call. BIO_NOCLOSE leaves the
      // descriptor open when the session is freed, as a login-only session needs.
      BIO* sock = BIO_new_socket(fd, BIO_NOCLOSE);
      SSL_set_bio(ssl, sock, sock);
      return ssl;
    }
    // Wanting more input is the only reason to go round again; any other result is a failed
    // handshake.
    if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ) break;
  }
  SSL_free(ssl);
  return nullptr;
}

}  // namespace

Bytes utf8_to_utf16le(const std::string& s) {
  Bytes out;
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t c = static_cast<std::uint8_t>(s[i]);
    // The lead byte gives the sequence length, and the mask below keeps its data bits: 0x1F for
    // two bytes, 0x0F for three, 0x07 for four.
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n > 1) c &= (0xFF >> (n + 1));
    for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k)
      c = (c << 6) | (static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(n);
    // Code points above 0xFFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, which splits
    // into D83D and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      put16(out, static_cast<std::uint16_t>(0xD800 + (c >> 10)));
      put16(out, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put16(out, static_cast<std::uint16_t>(c));
    }
  }
  return out;
}

std::string utf16le_to_utf8(const std::uint8_t* p, std::size_t bytes) {
  std::string out;
  // Steps by whole units, so an odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    std::uint32_t c = rd16(p + i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below
      // as F0 9F 98 80. The extra step over the second unit keeps it from being converted again.
      c = 0x10000 + ((c - 0xD800) << 10) + (rd16(p + i + 2) - 0xDC00);
      i += 2;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {
Column col(std::string name, Bytes info) { return {std::move(name), std::move(info)}; }
}  // namespace

// The length is the column's maximum; each row value repeats its own length, so int_v should be
// given the same len.
Column intn(std::string name, std::uint8_t len) { return col(std::move(name), {0x26, len}); }
Column bitn(std::string name) { return col(std::move(name), {0x68, 1}); }
Column fltn(std::string name, std::uint8_t len) { return col(std::move(name), {0x6D, len}); }
Column moneyn(std::string name, std::uint8_t len) { return col(std::move(name), {0x6E, len}); }
Column guid(std::string name) { return col(std::move(name), {0x24, 16}); }
Column decimaln(std::string name, std::uint8_t precision, std::uint8_t scale) {
  // One sign byte plus a magnitude of 4, 8, 12 or 16 bytes: precision 18 needs 8, so 9 in all.
  // decimal_v must get this same length.
  std::uint8_t len = precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
  return col(std::move(name), {0x6A, len, precision, scale});
}
Column daten(std::string name) { return col(std::move(name), {0x28}); }
Column timen(std::string name, std::uint8_t scale) { return col(std::move(name), {0x29, scale}); }
Column datetime2n(std::string name, std::uint8_t scale) { return col(std::move(name), {0x2A, scale}); }
Column datetimeoffsetn(std::string name, std::uint8_t scale) { return col(std::move(name), {0x2B, scale}); }
Column datetimen(std::string name, std::uint8_t len) { return col(std::move(name), {0x6F, len}); }
// The limit is in bytes, so 8000 holds 4000 UTF-16 units. With 0xFFFF the rows must use
// plp_nvarchar_v or null_plp, because the client then expects chunks.
Column nvarchar(std::string name, std::uint16_t max_bytes) {
  Bytes info = {0xE7};
  put16(info, max_bytes);
  append(info, kCollation);
  return col(std::move(name), info);
}
Column varchar(std::string name, std::uint16_t max_bytes) {
  Bytes info = {0xA7};
  put16(info, max_bytes);
  append(info, kCollation);
  return col(std::move(name), info);
}
Column varbinary(std::string name, std::uint16_t max_bytes) {
  Bytes info = {0xA5};
  put16(info, max_bytes);
  return col(std::move(name), info);
}
Column xml(std::string name) { return col(std::move(name), {0xF1, 0}); }

Bytes null_n() { return {0}; }
Bytes null_short() { return {0xFF, 0xFF}; }
Bytes null_plp() { return Bytes(8, 0xFF); }
Bytes int_v(std::uint8_t len, std::int64_t v) {
  Bytes b = {len};
  put_le(b, static_cast<std::uint64_t>(v), len);
  return b;
}
Bytes bit_v(bool v) { return {1, static_cast<std::uint8_t>(v ? 1 : 0)}; }
// A length of 4 narrows the number to float first; any other length writes the eight bytes of a
// double, so len should be 4 or 8.
Bytes flt_v(std::uint8_t len, double v) {
  Bytes b = {len};
  if (len == 4) {
    float f = static_cast<float>(v);
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(b, u);
  } else {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    put64(b, u);
  }
  return b;
}
Bytes money_v(std::uint8_t len, std::int64_t scaled) {
  Bytes b = {len};
  if (len == 4) {
    put32(b, static_cast<std::uint32_t>(scaled));
  } else {
    auto u = static_cast<std::uint64_t>(scaled);
    // The eight-byte form sends the high half first, each half little-endian. The amount is in
    // ten-thousandths: 1.23 is 12300, or 00 00 00 00 0C 30 00 00 after the length.
    put32(b, static_cast<std::uint32_t>(u >> 32));
    put32(b, static_cast<std::uint32_t>(u));
  }
  return b;
}
// The sixteen bytes must already be in wire order; nothing is rearranged or measured here.
Bytes guid_v(const Bytes& wire16) {
  Bytes b = {16};
  append(b, wire16);
  return b;
}
// The length includes the sign byte, which is 1 for positive and 0 for negative. -123.45 at scale
// 2 with length 5 has magnitude 12345 and gives 05 00 39 30 00 00.
Bytes decimal_v(std::uint8_t len, bool negative, unsigned __int128 magnitude) {
  Bytes b = {len, static_cast<std::uint8_t>(negative ? 0 : 1)};
  for (int i = 0; i < len - 1; ++i) b.push_back(static_cast<std::uint8_t>(magnitude >> (8 * i)));
  return b;
}
namespace {
// The smallest width that holds a day of ticks of 10^-scale seconds: scale 2 needs 8,640,000,
// which fits three bytes, and scale 7 needs 864,000,000,000, which takes five.
int time_len(std::uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }
}  // namespace
Bytes date_v(std::int32_t days) {
  Bytes b = {3};
  put_le(b, static_cast<std::uint64_t>(days), 3);
  return b;
}
// The scale must be the column's, as it sets both tick size and width: 1.5 seconds at scale 3 is
// 1500 ticks, sent as 04 DC 05 00 00.
Bytes time_v(std::uint8_t scale, std::uint64_t ticks) {
  Bytes b = {static_cast<std::uint8_t>(time_len(scale))};
  put_le(b, ticks, time_len(scale));
  return b;
}
Bytes datetime2_v(std::uint8_t scale, std::uint64_t ticks, std::int32_t days) {
  Bytes b = {static_cast<std::uint8_t>(time_len(scale) + 3)};
  put_le(b, ticks, time_len(scale));
  put_le(b, static_cast<std::uint64_t>(days), 3);
  return b;
}
// Time, date, then offset; the 5 is three date bytes and two offset bytes. Time and date are in
// UTC, and the signed offset in minutes travels beside them: -300 is D4 FE.
Bytes datetimeoffset_v(std::uint8_t scale, std::uint64_t utc_ticks, std::int32_t days, std::int16_t minutes) {
  Bytes b = {static_cast<std::uint8_t>(time_len(scale) + 5)};
  put_le(b, utc_ticks, time_len(scale));
  put_le(b, static_cast<std::uint64_t>(days), 3);
  put16(b, static_cast<std::uint16_t>(minutes));
  return b;
}
// Ticks are 1/300 second, so noon is 12,960,000. Days before 1900 are negative.
Bytes datetime_v(std::int32_t days, std::uint32_t ticks300) {
  Bytes b = {8};
  put32(b, static_cast<std::uint32_t>(days));
  put32(b, ticks300);
  return b;
}
// This prefix counts bytes, while us_varchar counts units: "ab" starts with 04 00. The value
// 0xFFFF is taken by null.
Bytes nvarchar_v(const std::string& utf8) {
  Bytes u = utf8_to_utf16le(utf8);
  Bytes b;
  put16(b, static_cast<std::uint16_t>(u.size()));
  append(b, u);
  return b;
}
Bytes varchar_v(const std::string& text) {
  Bytes b;
  put16(b, static_cast<std::uint16_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}
Bytes varbinary_v(const Bytes& v) {
  Bytes b;
  put16(b, static_cast<std::uint16_t>(v.size()));
  append(b, v);
  return b;
}
Bytes plp_nvarchar_v(const std::string& utf8) {
  Bytes u = utf8_to_utf16le(utf8);
  Bytes b;
  put64(b, u.size());
  // Two chunks, so a reader that stops after the first shows it.
  std::size_t half = (u.size() / 4) * 2;
  // The cut is rounded down to an even offset so that no UTF-16 unit is split: 10 bytes go as 4
  // and 6. Empty pieces are skipped, because a chunk of length zero would end the value early; a
  // single unit goes as one chunk.
  if (half) {
    put32(b, static_cast<std::uint32_t>(half));
    b.insert(b.end(), u.begin(), u.begin() + static_cast<std::ptrdiff_t>(half));
  }
  if (u.size() > half) {
    put32(b, static_cast<std::uint32_t>(u.size() - half));
    b.insert(b.end(), u.begin() + static_cast<std::ptrdiff_t>(half), u.end());
  }
  put32(b, 0);
  return b;
}

// Starts a result set. The rows that follow carry no types of their own, so the client reads them
// by these descriptions.
Reply& Reply::columns(const std::vector<Column>& cols) {
  out_.push_back(0x81);
  put16(out_, static_cast<std::uint16_t>(cols.size()));
  for (const Column& c : cols) {
    put32(out_, 0);
    put16(out_, 0x0001);  // nullable
    append(out_, c.type_info);
    b_varchar(out_, c.name);
  }
  return *this;
}
// The values are joined as they are, so there must be one for each column, in column order and in
// its encoding.
Reply& Reply::row(const std::vector<Bytes>& values) {
  out_.push_back(0xD1);
  for (const Bytes& v : values) append(out_, v);
  return *this;
}
namespace {
// Status bits used in this file: 0x01 more results follow, 0x02 error, 0x10 the count is valid,
// 0x20 attention acknowledged.
void done_token(Bytes& out, std::uint8_t token, std::uint16_t status, std::uint64_t count) {
  out.push_back(token);
  put16(out, status);
  put16(out, 0xC1);
  put64(out, count);
}
}  // namespace
// The last DONE of a reply must have more unset, or the client goes on waiting for another result.
Reply& Reply::done(std::uint64_t count, bool more, bool counted) {
  done_token(out_, 0xFD, static_cast<std::uint16_t>((counted ? 0x10 : 0) | (more ? 0x01 : 0)), count);
  return *this;
}
Reply& Reply::done_in_proc(std::uint64_t count, bool more) {
  done_token(out_, 0xFF, static_cast<std::uint16_t>(0x10 | (more ? 0x01 : 0)), count);
  return *this;
}
Reply& Reply::done_proc(std::uint64_t count, std::uint16_t status, bool more) {
  done_token(out_, 0xFE, static_cast<std::uint16_t>(status | (more ? 0x01 : 0)), count);
  return *this;
}
Reply& Reply::return_status(std::int32_t v) {
  out_.push_back(0x79);
  put32(out_, static_cast<std::uint32_t>(v));
  return *this;
}
Reply& Reply::database_changed(const std::string& to, const std::string& from) {
  // Type 1 is a database change, with the new name before the old one.
  Bytes env = {1};
  b_varchar(env, to);
  b_varchar(env, from);
  out_.push_back(0xE3);
  put16(out_, static_cast<std::uint16_t>(env.size()));
  append(out_, env);
  return *this;
}
// The body is built apart because its byte length goes in front. An error does not end a reply: a
// DONE has to follow it, as in the refused login.
Reply& Reply::error(std::int32_t number, const std::string& message, std::uint8_t state, std::uint8_t klass) {
  Bytes body;
  put32(body, static_cast<std::uint32_t>(number));
  body.push_back(state);
  body.push_back(klass);
  us_varchar(body, message);
  b_varchar(body, "peer");
  b_varchar(body, "");
  put32(body, 1);
  out_.push_back(0xAA);
  put16(out_, static_cast<std::uint16_t>(body.size()));
  append(out_, body);
  return *this;
}

Peer::Peer() {
  // TLS writes go through the socket without MSG_NOSIGNAL: a client that
  // hung up must fail the write, not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, so the system picks a free one, which is read back below for port().
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("tds peer: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, when the socket is listening and nothing later in the constructor can throw.
  acceptor_ = std::thread([this] { accept_loop(); });
}

Peer::~Peer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Wakes threads blocked in a read, which would otherwise keep the joins below waiting.
    for (int fd : conns_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Joined first because the acceptor adds to threads_; after this the list no longer changes. The
  // lock is released by now, since the threads being joined may need it.
  acceptor_.join();
  ::close(listen_fd_);
  for (auto& t : threads_) t.join();
}

// A connection fetches the script for each request, so a new one also applies to connections
// already open. The encryption and silent settings are read once, at PRELOGIN, and the refusal
// once, at login.
void Peer::script(Script s) {
  std::lock_guard lock(mutex_);
  script_ = std::move(s);
}
void Peer::encryption_answer(std::uint8_t v) {
  std::lock_guard lock(mutex_);
  encryption_ = v;
}
void Peer::refuse_login(std::optional<LoginRefusal> r) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(r);
}
void Peer::speak_tls(bool on) {
  std::lock_guard lock(mutex_);
  tls_ = on;
}
void Peer::silent(bool on) {
  std::lock_guard lock(mutex_);
  silent_ = on;
}
// Returns a copy, so the test can examine it while connections keep adding requests.
std::vector<Request> Peer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}
void Peer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}
std::size_t Peer::attentions() const {
  std::lock_guard lock(mutex_);
  return attentions_;
}
std::uint8_t Peer::client_encryption() const {
  std::lock_guard lock(mutex_);
  return client_encryption_;
}
std::string Peer::login_database() const {
  std::lock_guard lock(mutex_);
  return login_database_;
}
std::string Peer::login_user() const {
  std::lock_guard lock(mutex_);
  return login_user_;
}

void Peer::accept_loop() {
  for (;;) {
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    // Checked under the lock the destructor takes: a connection is either listed in time to be
    // shut down there, or it sees the flag and is closed here.
    if (stopping_) {
      ::close(fd);
      return;
    }
    conns_.push_back(fd);
    // Whatever makes serve return, the shutdown after it shows the client a closed stream.
    threads_.emplace_back([this, fd] {
      serve(fd);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

namespace {

// What the client sends is taken and dropped until it closes.
void read_until_closed(int fd) {
  std::uint8_t sink[256];
  // The destructor's shutdown ends this wait as well, so a stalled connection does not block the
  // join.
  while (::recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

}  // namespace

// Carries one connection from PRELOGIN to its end. An unexpected message type, a failed read or a
// failed write simply returns, which closes the stream for the client.
void Peer::serve(int fd) {
  std::uint8_t type = 0;
  Bytes body;
  if (!read_message(fd, type, body) || type != 0x12) return;
  std::uint8_t enc;
  bool silent;
  {
    std::lock_guard lock(mutex_);
    enc = encryption_;
    silent = silent_;
    // Each option entry is five bytes: token, big-endian offset and length, with 0xFF ending the
    // list. The offset counts from the start of the body.
    for (std::size_t i = 0; i + 5 <= body.size() && body[i] != 0xFF; i += 5) {
      std::size_t off = (body[i + 1] << 8) | body[i + 2];
      if (body[i] == 0x01 && off < body.size()) client_encryption_ = body[off];
    }
  }
  if (silent) return read_until_closed(fd);
  Bytes pre;
  const std::uint8_t tokens[] = {0, 1, 2, 3, 4};
  const std::uint16_t lens[] = {6, 1, 1, 4, 1};
  // Data begins after five entries of five bytes and the terminator, at 26; the running sum gives
  // 26, 32, 33, 34 and 38. The bytes added after the loop must keep the order and sizes in lens.
  std::uint16_t off = 5 * 5 + 1;
  for (int i = 0; i < 5; ++i) {
    pre.push_back(tokens[i]);
    pre.push_back(off >> 8);
    pre.push_back(off & 0xFF);
    pre.push_back(0);
    pre.push_back(static_cast<std::uint8_t>(lens[i]));
    off = static_cast<std::uint16_t>(off + lens[i]);
  }
  pre.push_back(0xFF);
  append(pre, {16, 0, 0x10, 0x7B, 0, 0});  // version
  pre.push_back(enc);
  pre.push_back(0);
  put32(pre, 0);
  pre.push_back(0);
  if (!send_message(fd, 0x04, pre)) return;
  // A client that did not ask for TLS (NOT_SUP) meets a server that only
  // speaks it: the client ends the connection.
  const bool client_tls = client_encryption() != 2;
  if (enc == 3 && !client_tls) return;
  // The answer ENCRYPT_OFF encrypts the login alone; ON and REQ encrypt
  // everything.
  const bool tls = enc != 2;
  const bool login_only = enc == 0;
  // Frees the session on every way out of this function. One thread serves one connection, so the
  // thread's pointer belongs to it alone.
  struct TlsEnd {
    ~TlsEnd() {
      if (t_tls) SSL_free(t_tls);
      t_tls = nullptr;
    }
  } tls_end;
  bool speaks_tls;
  {
    std::lock_guard lock(mutex_);
    speaks_tls = tls_;
  }
  if (tls && !speaks_tls) return;  // the client's handshake meets a closed stream
  if (tls && !(t_tls = tls_accept(fd))) return;

  // The last field read below is the pair at offset 68, which ends at byte 72.
  if (!read_message(fd, type, body) || type != 0x10 || body.size() < 72) return;
  // From here both sides speak plain TDS again. SSL_free sends nothing on the wire, and the null
  // pointer turns the message functions back to the socket and keeps TlsEnd from freeing twice.
  if (login_only) {
    SSL_free(t_tls);
    t_tls = nullptr;
  }
  // Reads an offset and length pair: the offset is in bytes from the start of the body, the length
  // in UTF-16 units. A pair that points past the end gives an empty string.
  auto field = [&](std::size_t at) {
    std::size_t o = rd16(&body[at]), n = rd16(&body[at + 2]) * 2u;
    if (o + n > body.size()) return std::string();
    return utf16le_to_utf8(body.data() + o, n);
  };
  std::optional<LoginRefusal> refusal;
  {
    std::lock_guard lock(mutex_);
    login_user_ = field(40);
    login_database_ = field(68);
    refusal = refusal_;
  }
  Reply login;
  if (refusal) {
    login.error(refusal->number, refusal->message, 1, 14);
    Bytes b = login.bytes();
    // 0x02 marks the DONE as ending in error; the connection then closes.
    done_token(b, 0xFD, 0x02, 0);
    send_message(fd, 0x04, b);
    return;
  }
  Bytes b;
  {
    // The accepted login gets one message: database change, packet size, login acknowledgement and
    // DONE. The database is reported as master whatever the client asked for.
    Bytes env = {1};
    b_varchar(env, "master");
    b_varchar(env, "master");
    b.push_back(0xE3);
    put16(b, static_cast<std::uint16_t>(env.size()));
    append(b, env);
    Bytes ps = {4};
    // Must agree with the packet size used in send_message.
    b_varchar(ps, "4096");
    b_varchar(ps, "4096");
    b.push_back(0xE3);
    put16(b, static_cast<std::uint16_t>(ps.size()));
    append(b, ps);
    Bytes ack = {1, 0x74, 0x00, 0x00, 0x04};
    b_varchar(ack, "Microsoft SQL Server");
    append(ack, {16, 0, 0x10, 0x7B});
    b.push_back(0xAD);
    put16(b, static_cast<std::uint16_t>(ack.size()));
    append(b, ack);
    done_token(b, 0xFD, 0, 0);
  }
  if (!send_message(fd, 0x04, b)) return;

  auto acknowledge_attention = [&] {
    {
      std::lock_guard lock(mutex_);
      // Counted before the acknowledgement goes out, so a test whose client has received it
      // already sees the new number.
      ++attentions_;
    }
    Bytes ack;
    done_token(ack, 0xFD, 0x20, 0);
    return send_message(fd, 0x04, ack);
  };
  for (;;) {
    if (!read_message(fd, type, body)) return;
    if (type == 0x06) {  // attention: acknowledge it
      if (!acknowledge_attention()) return;
      continue;
    }
    if (type != 0x01 && type != 0x03) return;
    Request q = parse_request(type, body);
    // The script is copied and run without the lock, so it may call the peer's own methods, which
    // lock the same mutex. The request is recorded first and is therefore visible once the client
    // has its reply.
    Script s;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(q);
      s = script_;
    }
    Reply r = s ? s(q) : Reply().done(0, false, false);
    // These outcomes are tested in the order drop, stall, wait for attention, and each leaves the
    // tokens built in the reply unsent.
    if (r.dropped()) return;
    if (r.stalled()) return read_until_closed(fd);
    if (r.runs_until_attention()) {
      // Nothing more comes before the attention: the statement still runs.
      if (!read_message(fd, type, body) || type != 0x06) return;
      if (!acknowledge_attention()) return;
      continue;
    }
    if (!send_message(fd, 0x04, r.bytes())) return;
  }
}

}  // namespace dv::test::tds
