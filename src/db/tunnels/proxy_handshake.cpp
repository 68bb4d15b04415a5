/*
 * Produces and checks the bytes of a client's SOCKS5 or HTTP CONNECT handshake, one exchange at a
 * time. begin() returns the first step; the caller carries it out and passes the bytes read to
 * feed(), which returns the next step, until one has read 0 (success) or an error comes back.
 * stage_ remembers which reply is awaited, so the calls must follow that order. SOCKS5 goes from
 * the method choice through an optional login to the connect request and the proxy's bound
 * address; HTTP gathers a single header in reply_ and judges it at the end.
 */
#include "db/tunnels/proxy_handshake.h"

#include <arpa/inet.h>

#include <fmt/format.h>

#include "core/text/base64.h"

namespace dv::db::tunnels {

namespace {

using Next = ProxyHandshake::Next;

dv::Unexpected<std::string> fail(std::string text) { return dv::unexpected(std::move(text)); }

// The step keeps a view of read_failure, so the text must outlive the step; the callers pass
// literals.
ProxyHandshake::Step read_only(std::size_t n, std::string_view read_failure) {
  ProxyHandshake::Step s;
  s.read = n;
  s.read_failure = read_failure;
  return s;
}

// The length goes out as one byte: 255 fits, 256 would wrap to 0. begin() has refused longer
// values before this is reached.
void append_length_prefixed(std::string& out, std::string_view bytes) {
  out += static_cast<char>(static_cast<unsigned char>(bytes.size()));
  out += bytes;
}

std::string hex(std::uint8_t v) { return fmt::format("0x{:x}", v); }

// A CONNECT target goes into the request line and the Host header as written:
// white space or a control character there would end the line or split it.
bool safe_in_request_line(std::string_view host) {
  // The loop variable is unsigned on purpose: with a signed char the bytes of a UTF-8 name from
  // 0x80 up would be negative, fall under 0x20 and be refused.
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7f) return false;
  return !host.empty();
}

// Takes decimal digits with an optional leading "+"; empty text and a lone "+" fail. code is
// written on success alone.
bool parse_status_code(std::string_view piece, std::uint16_t& code) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return false;
  unsigned value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after every digit, so value cannot overflow: it is at most 65535 before the next one,
    // which makes at most 655359.
    if (value > 0xffff) return false;
  }
  code = static_cast<std::uint16_t>(value);
  return true;
}

// The verdict on a collected reply. complete: it ended with its empty line.
Next judge_http_reply(const std::string& reply, bool complete) {
  std::string_view line(reply);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view pieces[2];
  std::size_t found = 0, i = 0;
  constexpr std::string_view ws = " \t\r\n\f\v";
  // Takes the first two words: "HTTP/1.1 200 OK" gives "HTTP/1.1" and "200", and the reason phrase
  // is left out.
  while (found < 2) {
    i = line.find_first_not_of(ws, i);
    if (i == std::string_view::npos) break;
    // With no white space after the word, as in "HTTP/1.1 200", find_first_of() gives npos and the
    // minimum turns it into the line's end.
    const auto end = std::min(line.find_first_of(ws, i), line.size());
    pieces[found++] = line.substr(i, end - i);
    i = end;
  }
  if (found < 2) return fail(fmt::format("Geçersiz HTTP CONNECT yanıtı: {}", line));
  std::uint16_t code = 0;
  if (!parse_status_code(pieces[1], code)) return fail(fmt::format("Geçersiz HTTP durum kodu: {}", pieces[1]));
  if (code == 407) return fail("HTTP Proxy kimlik doğrulaması gerektiriyor (407 Proxy Authentication Required)");
  // The status is judged before completeness, so a proxy that refuses with an oversized header is
  // reported by its status, not by the limit.
  if (code != 200) return fail(fmt::format("HTTP CONNECT başarısız oldu: {}", line));
  // Header bytes past the limit would otherwise reach the engine as data.
  if (!complete) return fail(fmt::format("HTTP CONNECT yanıt başlığı {} baytı aşıyor", kHttpReplyLimit));
  // A default step has read 0, which tells the relay that the handshake has succeeded.
  return ProxyHandshake::Step{};
}

}  // namespace

std::optional<ProxyCredentials> proxy_credentials(const std::optional<std::string>& username,
                                                  const std::optional<std::string>& password) {
  if (!username || username->empty()) return std::nullopt;
  return ProxyCredentials{*username, password.value_or(std::string())};
}

std::string_view socks5_reply_reason(std::uint8_t code) {
  switch (code) {
    case 1: return "Genel SOCKS sunucu hatası";
    case 2: return "Kurallar tarafından reddedildi";
    case 3: return "Ağa ulaşılamıyor";
    case 4: return "Hedefe ulaşılamıyor";
    case 5: return "Bağlantı reddedildi";
    case 6: return "TTL süresi doldu";
    case 7: return "Komut desteklenmiyor";
    case 8: return "Adres türü desteklenmiyor";
    default: return "Bilinmeyen SOCKS5 hatası";
  }
}

ProxyHandshake::ProxyHandshake(dv::profiles::ProxyKind kind, std::optional<ProxyCredentials> credentials,
                               std::string target_host, std::uint16_t target_port)
    : kind_(kind), credentials_(std::move(credentials)), host_(std::move(target_host)), port_(target_port) {}

ProxyHandshake ProxyHandshake::socks5(std::optional<ProxyCredentials> credentials, std::string target_host,
                                      std::uint16_t target_port) {
  return ProxyHandshake(dv::profiles::ProxyKind::Socks5, std::move(credentials), std::move(target_host), target_port);
}

ProxyHandshake ProxyHandshake::http(std::optional<ProxyCredentials> credentials, std::string target_host,
                                    std::uint16_t target_port) {
  return ProxyHandshake(dv::profiles::ProxyKind::Http, std::move(credentials), std::move(target_host), target_port);
}

Next ProxyHandshake::begin() {
  // Everything that can rule out the target or the credentials is checked in begin(), so a refusal
  // comes before the first write.
  if (kind_ == dv::profiles::ProxyKind::Http) {
    if (!safe_in_request_line(host_)) return fail("HTTP CONNECT hedef adresi geçersiz karakter içeriyor");
    // An IPv6 address is bracketed, else its colons run into the port's.
    const bool ipv6 = host_.find(':') != std::string::npos && host_.front() != '[';
    // "::1" with port 5432 becomes "[::1]:5432"; a host already in brackets is left as it is. The
    // check above has refused an empty host, so front() has a character to read.
    const std::string target = ipv6 ? fmt::format("[{}]:{}", host_, port_) : fmt::format("{}:{}", host_, port_);
    Step s;
    s.write = fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\nUser-Agent: dravolin/1.0\r\nProxy-Connection: Keep-Alive\r\n",
                          target);
    if (credentials_)
      s.write += "Proxy-Authorization: Basic " +
                 dv::text::base64_encode(credentials_->username + ":" + credentials_->password) + "\r\n";
    s.write += "\r\n";
    s.write_failure = "HTTP CONNECT isteği gönderilemedi: ";
    s.read = kHttpReplyLimit;
    s.read_failure = "HTTP CONNECT yanıtı okunamadı: ";
    s.to_header_end = true;
    stage_ = Stage::HttpReply;
    return s;
  }
  // One length byte each: a longer value is refused rather than cut short.
  if (host_.size() > 255) return fail("SOCKS5 hedef adı 255 baytı aşıyor");
  if (credentials_ && credentials_->username.size() > 255) return fail("SOCKS5 kullanıcı adı 255 baytı aşıyor");
  if (credentials_ && credentials_->password.size() > 255) return fail("SOCKS5 parolası 255 baytı aşıyor");
  Step s = read_only(2, "SOCKS5 metot yanıtı okunamadı: ");
  // Version 5, the number of methods, then the methods: 0 for no login, 2 for user name and
  // password. The explicit sizes are needed because the literals contain a zero byte, at which the
  // string would otherwise end.
  s.write = credentials_ ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
  s.write_failure = "SOCKS5 metot paketi gönderilemedi: ";
  stage_ = Stage::Socks5Method;
  return s;
}

Next ProxyHandshake::socks5_connect_request() {
  Step s = read_only(4, "SOCKS5 bağlantı yanıtı başlığı okunamadı: ");
  s.write = std::string("\x05\x01\x00", 3);
  in_addr a{};
  // A dotted IPv4 address goes out as type 1 with its 4 bytes. Other text goes as type 3, a length
  // byte and the characters, so a host name is resolved by the proxy and not looked up here.
  if (inet_pton(AF_INET, host_.c_str(), &a) == 1) {
    s.write += '\x01';
    s.write.append(reinterpret_cast<const char*>(&a.s_addr), 4);  // network order already
  } else {
    s.write += '\x03';
    append_length_prefixed(s.write, host_);
  }
  // High byte first: 5432 is 0x1538 and goes out as 0x15, 0x38.
  s.write += static_cast<char>(port_ >> 8);
  s.write += static_cast<char>(port_ & 0xff);
  s.write_failure = "SOCKS5 bağlantı isteği gönderilemedi: ";
  stage_ = Stage::Socks5ReplyHeader;
  return s;
}

// For the SOCKS5 stages bytes must hold exactly what the last step asked for; byte() indexes it
// without a check of its own.
Next ProxyHandshake::feed(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  switch (stage_) {
    case Stage::Socks5Method: {
      if (byte(0) != 5) return fail("Geçersiz SOCKS5 protokol yanıtı");
      const std::uint8_t method = byte(1);
      if (method == 0x00) return socks5_connect_request();
      // A method the greeting did not offer is refused: no password goes
      // out to a server that was never asked to take one.
      if (method == 0x02 && credentials_) {
        Step s = read_only(2, "SOCKS5 kimlik yanıtı okunamadı: ");
        // This 1 is the version of the login exchange, which has its own numbering apart from
        // SOCKS version 5.
        s.write = "\x01";
        append_length_prefixed(s.write, credentials_->username);
        append_length_prefixed(s.write, credentials_->password);
        s.write_failure = "SOCKS5 kimlik paketi gönderilemedi: ";
        stage_ = Stage::Socks5Auth;
        return s;
      }
      if (method == 0xff) return fail("SOCKS5 sunucusu kabul edilebilir bir kimlik doğrulama yöntemi bulamadı");
      return fail("Desteklenmeyen SOCKS5 kimlik doğrulama yöntemi: " + hex(method));
    }
    case Stage::Socks5Auth:
      if (byte(1) != 0) return fail("SOCKS5 kimlik doğrulaması reddedildi");
      return socks5_connect_request();
    case Stage::Socks5ReplyHeader: {
      // The four bytes are version, result, a reserved byte and the type of the address that
      // follows.
      if (byte(0) != 5) return fail("Geçersiz SOCKS5 yanıt sürümü");
      if (byte(1) != 0)
        return fail(fmt::format("SOCKS5 bağlantı başarısız: {} (kod {})", socks5_reply_reason(byte(1)), hex(byte(1))));
      stage_ = Stage::Socks5Address;
      switch (byte(3)) {
        // Each size is the address plus 2 bytes of port: 4 + 2 for IPv4, 16 + 2 for IPv6. It must
        // be exact: a byte left unread would reach the engine as data, and one too many would wait
        // for or swallow the server's first bytes.
        case 1: return read_only(6, "SOCKS5 yanıt adresi okunamadı: ");
        case 3:
          stage_ = Stage::Socks5DomainLength;
          return read_only(1, "SOCKS5 yanıt domain uzunluğu okunamadı: ");
        case 4: return read_only(18, "SOCKS5 yanıt IPv6 okunamadı: ");
        default: return fail(fmt::format("Bilinmeyen SOCKS5 bağlanan adres türü: {}", byte(3)));
      }
    }
    case Stage::Socks5DomainLength:
      stage_ = Stage::Socks5Address;
      // The length byte does not count the port: a name of 9 bytes needs a read of 11.
      return read_only(std::size_t{byte(0)} + 2, "SOCKS5 yanıt domain/port okunamadı: ");
    case Stage::Socks5Address:
      // The bound address has no use here; it was read to clear it from the stream.
      return Step{};
    case Stage::HttpReply: {
      reply_.append(bytes);
      // The test is on all that was collected, since the empty line may be split between two
      // feeds. Looking at the end is enough because the reader stops right after it.
      const bool complete = reply_.size() >= 4 && reply_.compare(reply_.size() - 4, 4, "\r\n\r\n") == 0;
      if (complete || reply_.size() >= kHttpReplyLimit) return judge_http_reply(reply_, complete);
      // With 1000 bytes collected, 7192 may still come. This cannot be 0, which would mean
      // success: a full buffer was judged on the line above.
      Step s = read_only(kHttpReplyLimit - reply_.size(), "HTTP CONNECT yanıtı okunamadı: ");
      s.to_header_end = true;
      return s;
    }
    case Stage::Start:
      break;
  }
  // Reached when feed() is called before begin() has set a stage.
  return fail("Geçersiz SOCKS5 protokol yanıtı");
}

}  // namespace dv::db::tunnels
