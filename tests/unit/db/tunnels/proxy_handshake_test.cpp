// The SOCKS5 and HTTP CONNECT handshakes driven by scripted proxy replies,
// including the ones a real proxy will not give on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/tunnels/proxy_handshake.h"

namespace dv::db::tunnels {
namespace {

using namespace std::string_literals;

struct Run {
  std::vector<std::string> written;
  std::string outcome;  // empty: the handshake succeeded
  std::size_t unread = 0;
};

// Plays `stream` as everything the proxy sends, arriving CHUNK bytes at a
// time; each step reads what it asked for (a header up to its end, at most
// what has arrived), and a stream that ends early fails that read.
Run drive(ProxyHandshake hs, const std::string& stream, std::size_t chunk = 1 << 20) {
  Run run;
  std::size_t at = 0;
  auto next = hs.begin();
  while (next) {
    if (!next->write.empty()) run.written.push_back(next->write);
    if (next->read == 0) {
      run.unread = stream.size() - at;
      return run;
    }
    std::size_t n = next->read;
    if (next->to_header_end) {
      const std::size_t arrived = std::min({n, chunk, stream.size() - at});
      if (arrived == 0) {
        run.outcome = std::string(next->read_failure) + "eof";
        return run;
      }
      // The end may have begun in what was fed before.
      const std::size_t from = at >= 3 ? at - 3 : 0;
      const auto end = stream.find("\r\n\r\n", from);
      n = end == std::string::npos || end + 4 > at + arrived ? arrived : end + 4 - at;
    } else if (stream.size() - at < n) {
      run.outcome = std::string(next->read_failure) + "eof";
      return run;
    }
    next = hs.feed(std::string_view(stream).substr(at, n));
    at += n;
  }
  run.outcome = next.error();
  return run;
}

std::optional<ProxyCredentials> creds(std::string user, std::string password = {}) {
  return ProxyCredentials{std::move(user), std::move(password)};
}

const std::string kMethodNone = "\x05\x00"s;
const std::string kConnected = "\x05\x00\x00\x01\x7f\x00\x00\x01\x0c\xea"s;

TEST(ProxyCredentials, EmptyUserNameMeansNone) {
  EXPECT_FALSE(proxy_credentials(std::nullopt, "pw"s));
  EXPECT_FALSE(proxy_credentials(""s, "pw"s));
  auto c = proxy_credentials("u"s, std::nullopt);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->password, "");
}

TEST(Socks5Handshake, WhatGoesOut) {
  struct Case {
    const char* what;
    std::optional<ProxyCredentials> creds;
    std::string host;
    std::string replies;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"no credentials, dotted IPv4", std::nullopt, "10.0.0.5", kMethodNone + kConnected,
       {"\x05\x01\x00"s, "\x05\x01\x00\x01\x0a\x00\x00\x05\x0c\xea"s}},
      {"a host name", std::nullopt, "db.local9", kMethodNone + kConnected,
       {"\x05\x01\x00"s, "\x05\x01\x00\x03\x09"s + "db.local9" + "\x0c\xea"s}},
      {"an IPv6 address goes as a name", std::nullopt, "::1", kMethodNone + kConnected,
       {"\x05\x01\x00"s, "\x05\x01\x00\x03\x03::1\x0c\xea"s}},
      {"one-letter user without a password", creds("u"), "10.0.0.5", "\x05\x02\x01\x00"s + kConnected,
       {"\x05\x02\x00\x02"s, "\x01\x01u\x00"s, "\x05\x01\x00\x01\x0a\x00\x00\x05\x0c\xea"s}},
      {"credentials offered, none asked for", creds("u", "p"), "10.0.0.5", kMethodNone + kConnected,
       {"\x05\x02\x00\x02"s, "\x05\x01\x00\x01\x0a\x00\x00\x05\x0c\xea"s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = drive(ProxyHandshake::socks5(c.creds, c.host, 3306), c.replies);
    EXPECT_EQ(run.outcome, "");
    EXPECT_EQ(run.written, c.written);
    EXPECT_EQ(run.unread, 0u);  // nothing past the reply is taken
  }
}

TEST(Socks5Handshake, BoundAddressOfEveryTypeIsReadAndDropped) {
  const std::string replies[] = {
      "\x05\x00\x00\x01"s + "\x7f\x00\x00\x01\x00\x50"s,
      "\x05\x00\x00\x03"s + "\x04host\x00\x50"s,
      "\x05\x00\x00\x04"s + std::string(16, '\0') + "\x00\x50"s,
  };
  for (const auto& r : replies) {
    auto run = drive(ProxyHandshake::socks5(std::nullopt, "h", 1), kMethodNone + r + "server greeting");
    EXPECT_EQ(run.outcome, "");
    EXPECT_EQ(run.unread, std::string("server greeting").size());
  }
}

TEST(Socks5Handshake, RefusalsAndTheirTexts) {
  struct Case {
    std::optional<ProxyCredentials> creds;
    std::string replies;
    std::string outcome;
    std::size_t writes;
  };
  std::vector<Case> cases = {
      {std::nullopt, "\x04\x00"s, "Geçersiz SOCKS5 protokol yanıtı", 1},
      {std::nullopt, "\x05\xff"s, "SOCKS5 sunucusu kabul edilebilir bir kimlik doğrulama yöntemi bulamadı", 1},
      {std::nullopt, "\x05\x03"s, "Desteklenmeyen SOCKS5 kimlik doğrulama yöntemi: 0x3", 1},
      {std::nullopt, "\x05\x80"s, "Desteklenmeyen SOCKS5 kimlik doğrulama yöntemi: 0x80", 1},
      // User name and password were not offered: none is sent.
      {std::nullopt, "\x05\x02"s, "Desteklenmeyen SOCKS5 kimlik doğrulama yöntemi: 0x2", 1},
      {creds("u", "p"), "\x05\x02\x01\x01"s, "SOCKS5 kimlik doğrulaması reddedildi", 2},
      {std::nullopt, kMethodNone + "\x04\x00\x00\x01"s, "Geçersiz SOCKS5 yanıt sürümü", 2},
      {std::nullopt, kMethodNone + "\x05\x00\x00\x07"s, "Bilinmeyen SOCKS5 bağlanan adres türü: 7", 2},
      {std::nullopt, "\x05"s, "SOCKS5 metot yanıtı okunamadı: eof", 1},
      {creds("u"), "\x05\x02\x01"s, "SOCKS5 kimlik yanıtı okunamadı: eof", 2},
      {std::nullopt, kMethodNone + "\x05\x00"s, "SOCKS5 bağlantı yanıtı başlığı okunamadı: eof", 2},
      {std::nullopt, kMethodNone + "\x05\x00\x00\x01\x7f"s, "SOCKS5 yanıt adresi okunamadı: eof", 2},
      {std::nullopt, kMethodNone + "\x05\x00\x00\x03"s, "SOCKS5 yanıt domain uzunluğu okunamadı: eof", 2},
      {std::nullopt, kMethodNone + "\x05\x00\x00\x03\x04ho"s, "SOCKS5 yanıt domain/port okunamadı: eof", 2},
      {std::nullopt, kMethodNone + "\x05\x00\x00\x04\x00"s, "SOCKS5 yanıt IPv6 okunamadı: eof", 2},
  };
  const char* reasons[] = {"Genel SOCKS sunucu hatası", "Kurallar tarafından reddedildi", "Ağa ulaşılamıyor",
                           "Hedefe ulaşılamıyor",       "Bağlantı reddedildi",            "TTL süresi doldu",
                           "Komut desteklenmiyor",      "Adres türü desteklenmiyor"};
  for (int code = 1; code <= 255; ++code) {
    const std::string reason = code <= 8 ? reasons[code - 1] : "Bilinmeyen SOCKS5 hatası";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%x", code);
    cases.push_back({std::nullopt, kMethodNone + "\x05"s + static_cast<char>(code) + "\x00\x01"s,
                     "SOCKS5 bağlantı başarısız: " + reason + " (kod " + hex + ")", 2});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    auto run = drive(ProxyHandshake::socks5(c.creds, "db", 3306), c.replies);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.written.size(), c.writes);
  }
}

TEST(Socks5Handshake, ValuesOverALengthByteAreRefusedBeforeSending) {
  const std::string long_text(256, 'a');
  struct Case {
    std::optional<ProxyCredentials> creds;
    std::string host;
    std::string outcome;
  };
  const Case cases[] = {
      {std::nullopt, long_text, "SOCKS5 hedef adı 255 baytı aşıyor"},
      {creds(long_text), "db", "SOCKS5 kullanıcı adı 255 baytı aşıyor"},
      {creds("u", long_text), "db", "SOCKS5 parolası 255 baytı aşıyor"},
  };
  for (const auto& c : cases) {
    auto run = drive(ProxyHandshake::socks5(c.creds, c.host, 3306), kMethodNone + kConnected);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_TRUE(run.written.empty());
  }
  // 255 bytes still fit.
  EXPECT_EQ(drive(ProxyHandshake::socks5(creds(std::string(255, 'u')), std::string(255, 'h'), 1),
                  "\x05\x02\x01\x00"s + kConnected)
                .outcome,
            "");
}

TEST(HttpConnectHandshake, Request) {
  struct Case {
    std::optional<ProxyCredentials> creds;
    std::string host;
    std::string request;
  };
  const std::string tail = "User-Agent: dravolin/1.0\r\nProxy-Connection: Keep-Alive\r\n";
  const Case cases[] = {
      {std::nullopt, "db.local", "CONNECT db.local:3306 HTTP/1.1\r\nHost: db.local:3306\r\n" + tail + "\r\n"},
      {creds("u"), "10.0.0.5",
       "CONNECT 10.0.0.5:3306 HTTP/1.1\r\nHost: 10.0.0.5:3306\r\n" + tail + "Proxy-Authorization: Basic dTo=\r\n\r\n"},
      {creds("Aladdin", "open sesame"), "h",
       "CONNECT h:3306 HTTP/1.1\r\nHost: h:3306\r\n" + tail +
           "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
      // An IPv6 address is bracketed, or its colons would run into the port's.
      {std::nullopt, "::1", "CONNECT [::1]:3306 HTTP/1.1\r\nHost: [::1]:3306\r\n" + tail + "\r\n"},
  };
  for (const auto& c : cases) {
    auto run = drive(ProxyHandshake::http(c.creds, c.host, 3306), "HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(run.outcome, "");
    ASSERT_EQ(run.written.size(), 1u);
    EXPECT_EQ(run.written[0], c.request);
  }
}

TEST(HttpConnectHandshake, TargetThatWouldSplitTheRequestIsRefused) {
  for (std::string host : {"db\r\nX-Injected: 1"s, "db local"s, "db\tx"s, "db\x01"s, "db\x7f"s, ""s}) {
    auto run = drive(ProxyHandshake::http(std::nullopt, host, 3306), "HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(run.outcome, "HTTP CONNECT hedef adresi geçersiz karakter içeriyor");
    EXPECT_TRUE(run.written.empty());
  }
}

TEST(HttpConnectHandshake, Replies) {
  const std::string big_header = "X-Fill: " + std::string(kHttpReplyLimit, 'x') + "\r\n\r\n";
  struct Case {
    std::string reply;
    std::string outcome;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 Connection established\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\nVia: tinyproxy\r\n\r\n", ""},
      {"HTTP/1.1 +200 OK\r\n\r\n", ""},
      {"HTTP/1.1 204 No Content\r\n\r\n", "HTTP CONNECT başarısız oldu: HTTP/1.1 204 No Content"},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
       "HTTP Proxy kimlik doğrulaması gerektiriyor (407 Proxy Authentication Required)"},
      {"HTTP/1.1 502 Bad Gateway\r\n\r\n", "HTTP CONNECT başarısız oldu: HTTP/1.1 502 Bad Gateway"},
      {"garbage\r\n\r\n", "Geçersiz HTTP CONNECT yanıtı: garbage"},
      {"HTTP/1.1 2x0 OK\r\n\r\n", "Geçersiz HTTP durum kodu: 2x0"},
      {"HTTP/1.1 65536 OK\r\n\r\n", "Geçersiz HTTP durum kodu: 65536"},
      {"HTTP/1.1 200 OK\r\n", "HTTP CONNECT yanıtı okunamadı: eof"},
      // A header block past the limit is refused rather than leaked to the engine.
      {"HTTP/1.1 200 OK\r\n" + big_header, "HTTP CONNECT yanıt başlığı 8192 baytı aşıyor"},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n" + big_header,
       "HTTP Proxy kimlik doğrulaması gerektiriyor (407 Proxy Authentication Required)"},
  };
  // Whole, byte by byte, and in pieces that split the final empty line.
  for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.reply.substr(0, 40) + " in chunks of " + std::to_string(chunk));
      auto run = drive(ProxyHandshake::http(std::nullopt, "db", 3306), c.reply + "server greeting", chunk);
      EXPECT_EQ(run.outcome, c.outcome);
      if (c.outcome.empty()) {
        EXPECT_EQ(run.unread, std::string("server greeting").size());
      }
    }
  }
}

}  // namespace
}  // namespace dv::db::tunnels
