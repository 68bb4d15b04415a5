#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include "support/proc_self.h"
#include "support/shell_client.h"
#include "platform/shell/invoke_key.h"
#include "platform/shell/large_body.h"
#include "shell_fixture.h"

namespace {

using dv::shell::InvokeRequest;
using dv::shell::Json;
using dv::test::http_post;
using dv::test::Recorder;
using dv::test::RunningShell;
using dv::test::SocketClient;

void expect_security_headers(const dv::test::HttpResult& r, std::uint16_t port) {
  ASSERT_TRUE(r.has("Content-Security-Policy"));
  const auto& csp = r.headers.at("Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(csp.find("ws://127.0.0.1:" + std::to_string(port)), std::string::npos);
  EXPECT_EQ(r.headers.at("X-Content-Type-Options"), "nosniff");
  for (const auto& [name, value] : r.headers) {
    EXPECT_EQ(name.rfind("Access-Control-", 0), std::string::npos) << name;
  }
}

TEST(ShellTransport, RequestsWithoutTheRightKeyOrHostNeverReachTheHandler) {
  Recorder rec;
  RunningShell shell(rec.handler());
  const auto port = shell.port();
  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::string other_key = dv::shell::draw_invoke_key();
  struct Case {
    const char* what;
    std::map<std::string, std::string> headers;
    unsigned status;
  } cases[] = {
      {"missing key", {}, 401},
      {"empty key", {{"X-Invoke-Key", ""}}, 401},
      {"another process's key", {{"X-Invoke-Key", other_key}}, 401},
      {"key with one character less", {{"X-Invoke-Key", shell.key().substr(1)}}, 401},
      {"foreign host", {{"X-Invoke-Key", shell.key()}, {"Host", "evil.example:" + std::to_string(port)}}, 403},
      {"loopback lookalike", {{"X-Invoke-Key", shell.key()}, {"Host", "127.0.0.1.evil.example"}}, 403},
      {"foreign host, no key", {{"Host", "evil.example"}}, 403},
      {"foreign origin", {{"X-Invoke-Key", shell.key()}, {"Origin", "http://evil.example"}}, 403},
      {"origin of another local port",
       {{"X-Invoke-Key", shell.key()}, {"Origin", "http://127.0.0.1:" + std::to_string(port + 1)}}, 403},
  };
  for (const auto& c : cases) {
    auto r = http_post(port, "/invoke/greet", c.headers, R"({"name":"x"})");
    EXPECT_EQ(r.status, c.status) << c.what;
    expect_security_headers(r, port);
  }
  EXPECT_EQ(rec.calls.load(), 0);
  (void)host;
}

TEST(ShellTransport, GoodRequestRunsOnTheMainLoopAndAnswersWithItsStatus) {
  Recorder rec;
  RunningShell shell(rec.handler());
  const auto port = shell.port();
  const std::map<std::string, std::string> key{{"X-Invoke-Key", shell.key()}};

  auto ok = http_post(port, "/invoke/greet", key, R"({"name":"Ayşe","extra":1})");
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(Json::parse(ok.body), Json("Hello, Ayşe!"));
  expect_security_headers(ok, port);
  {
    std::lock_guard lock(rec.mutex);
    EXPECT_EQ(rec.thread, shell.loop_thread());
    EXPECT_EQ(rec.last_args["extra"], 1);
  }

  for (const char* host : {"localhost", "LOCALHOST:1", "[::1]"}) {
    auto h = key;
    h["Host"] = host;
    EXPECT_EQ(http_post(port, "/invoke/greet", h, R"({"name":"a"})").status, 200u) << host;
  }
  auto own_origin = key;
  own_origin["Origin"] = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(http_post(port, "/invoke/greet", own_origin, R"({"name":"a"})").status, 200u);

  auto rejected = http_post(port, "/invoke/greet", key, "{}");
  EXPECT_EQ(rejected.status, 422u);
  EXPECT_EQ(Json::parse(rejected.body), Json("invalid args `name` for command `greet`"));

  auto unknown = http_post(port, "/invoke/no_such_command", key);
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(Json::parse(unknown.body), Json("Komut bulunamadı: no_such_command"));
  // A raw byte that is not UTF-8 in the name is quoted readably, never fatal.
  auto raw = http_post(port, "/invoke/gr\xff" "et", key);
  EXPECT_EQ(raw.status, 404u);
  EXPECT_EQ(Json::parse(raw.body), Json("Komut bulunamadı: gr\xEF\xBF\xBD" "et"));

  auto dropped = http_post(port, "/invoke/drop_reply", key);
  EXPECT_EQ(dropped.status, 500u);

  auto thrown = http_post(port, "/invoke/throws", key);
  EXPECT_EQ(thrown.status, 422u);
  EXPECT_EQ(Json::parse(thrown.body), Json("Bilinmeyen hata: boom"));
  EXPECT_EQ(http_post(port, "/invoke/greet", key, R"({"name":"still here"})").status, 200u);

  const struct {
    const char* body;
    const char* refusal;
  } bad_bodies[] = {
      {"[1]", "İstek gövdesi bir JSON nesnesi olmalı"},
      {"not json", "İstek gövdesi bir JSON nesnesi olmalı"},
      {"\"text\"", "İstek gövdesi bir JSON nesnesi olmalı"},
      // An object all the same, but its bytes are no UTF-8.
      {"{\"name\":\"\xff\"}", "İstek gövdesi geçerli UTF-8 değil"},
      {"{\"name\":\"\xc4\"}", "İstek gövdesi geçerli UTF-8 değil"},
  };
  for (const auto& bad : bad_bodies) {
    auto r = http_post(port, "/invoke/greet", key, bad.body);
    EXPECT_EQ(r.status, 400u) << bad.body;
    EXPECT_NE(r.body.find(bad.refusal), std::string::npos) << bad.body << ": " << r.body;
  }
  auto empty_body = http_post(port, "/invoke/greet", key, "");
  EXPECT_EQ(empty_body.status, 422u) << "an empty body is an empty argument object";
}

// The listening socket and each accepted connection are close-on-exec, so
// a program that any library forks and runs never holds them.
// A refusal of a kind carries it beside its text, which stays the whole
// body: in a header on POST, as a member of the reply before its body on the
// event socket. Answers and other refusals carry none.
TEST(ShellTransport, ARefusalsKindTravelsBesideItsUnchangedText) {
  Recorder rec;
  RunningShell shell(rec.handler());
  const std::map<std::string, std::string> key{{"X-Invoke-Key", shell.key()}};
  SocketClient ws(shell.port(), shell.key());
  const struct {
    const char* command;
    Json args;
    unsigned status;
    Json body;
    std::string kind;
  } cases[] = {
      {"exists", Json::object(), 422, Recorder::kExists, "file-exists"},
      {"greet", Json::object(), 422, "invalid args `name` for command `greet`", ""},
      {"throws", Json::object(), 422, "Bilinmeyen hata: boom", ""},
      {"greet", {{"name", "Ayşe"}}, 200, "Hello, Ayşe!", ""},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const auto posted = http_post(shell.port(), std::string("/invoke/") + c.command, key, c.args.dump());
    EXPECT_EQ(posted.status, c.status);
    EXPECT_EQ(Json::parse(posted.body), c.body);
    EXPECT_EQ(posted.has("X-Error-Kind") ? posted.headers.at("X-Error-Kind") : "", c.kind);

    ws.invoke(++id, c.command, c.args);
    const Json reply = ws.next_reply();
    EXPECT_EQ(reply["reply"], id);
    EXPECT_EQ(reply["status"], c.status);
    EXPECT_EQ(reply["body"], c.body);
    std::vector<std::string> members;
    for (const auto& [name, value] : reply.items()) members.push_back(name);
    if (c.kind.empty()) {
      EXPECT_EQ(members, (std::vector<std::string>{"reply", "status", "body"}));
    } else {
      EXPECT_EQ(members, (std::vector<std::string>{"reply", "status", "kind", "body"}));
      EXPECT_EQ(reply["kind"], c.kind);
    }
  }
}

TEST(ShellTransport, ServerSocketsAreCloseOnExec) {
  Recorder rec;
  RunningShell shell(rec.handler());
  const auto port = shell.port();
  dv::test::HttpConnection kept(port);
  EXPECT_EQ(kept.post("/invoke/greet", {{"X-Invoke-Key", shell.key()}}, R"({"name":"x"})").status, 200u);
  std::size_t server_sockets = 0;
  for (const auto& s : dv::test::own_tcp_sockets()) {
    if (s.local_port != port) continue;  // the test's own client end
    ++server_sockets;
    EXPECT_TRUE(s.close_on_exec) << "descriptor " << s.fd << " (" << s.state << ")";
  }
  EXPECT_GE(server_sockets, 2u) << "the listener and the kept connection";
}

// A large body read past the parser: whatever came with the header, pieces
// of any size after it, and a request sent behind it on the same connection.
// A body cut short reaches no handler.
TEST(ShellTransport, LargeBodyArrivesWholeAndTheConnectionGoesOn) {
  std::mutex mutex;
  std::vector<std::string> received;
  Recorder rec;
  auto greet = rec.handler();
  RunningShell shell([&](InvokeRequest&& req) {
    if (req.name != "keep") return greet(std::move(req));
    std::lock_guard lock(mutex);
    received.push_back(req.args["contents"].get<std::string>());
    req.reply.resolve(Json(received.back().size()));
    return true;
  });
  std::string contents;
  for (int i = 0; contents.size() < 600 * 1024; ++i) contents += "satır " + std::to_string(i) + " \"ç\" \\ ş\n";
  const std::string body = Json{{"contents", contents}}.dump();
  auto head = [&](const std::string& target, std::size_t length) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Invoke-Key: " + shell.key() +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context io;
  const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), shell.port());

  asio::ip::tcp::socket s(io);
  s.connect(at);
  const std::string greet_body = R"({"name":"sonra"})";
  const std::string pieces[] = {head("/invoke/keep", body.size()) + body.substr(0, 1000), body.substr(1000, 7),
                                body.substr(1007, 300000),
                                body.substr(1007 + 300000) + head("/invoke/greet", greet_body.size()) + greet_body};
  for (const auto& piece : pieces) {
    asio::write(s, asio::buffer(piece));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> first, second;
  http::read(s, buffer, first);
  http::read(s, buffer, second);
  EXPECT_EQ(first.result_int(), 200u);
  EXPECT_EQ(Json::parse(first.body()), Json(contents.size()));
  EXPECT_EQ(second.result_int(), 200u);
  EXPECT_EQ(Json::parse(second.body()), Json("Hello, sonra!"));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0] == contents) << "the text arrived changed";
  }

  asio::ip::tcp::socket cut(io);
  cut.connect(at);
  asio::write(cut, asio::buffer(head("/invoke/keep", body.size()) + body.substr(0, 400000)));
  cut.shutdown(asio::ip::tcp::socket::shutdown_send);
  boost::system::error_code ec;
  std::string rest;
  asio::read(cut, asio::dynamic_buffer(rest), ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(rest, "") << "no answer to half a request";
  std::lock_guard lock(mutex);
  EXPECT_EQ(received.size(), 1u);
}

// A large body is checked as it arrives: one that is not JSON, not UTF-8 or
// not an object is refused as the same body is when small, and reaches no
// handler.
TEST(ShellTransport, ALargeBadBodyIsRefusedAsASmallOne) {
  std::atomic<int> handled{0};
  RunningShell shell([&](InvokeRequest&& req) {
    ++handled;
    req.reply.resolve(Json(true));
    return true;
  });
  const std::map<std::string, std::string> key{{"X-Invoke-Key", shell.key()}};
  // From 16 MiB a body is checked on a thread of its own, below inline:
  // the huge filling stands twice in a body.
  const std::string filler(400 * 1024, 'a');
  const std::string huge(17u << 19, 'a');
  const std::tuple<const char*, std::string, const std::string*> cases[] = {
      {"a control character", "{\"contents\":\"%\x01%\"}", &filler},
      {"a byte that is no UTF-8", "{\"contents\":\"%\xff%\"}", &filler},
      {"an array", "[\"%\",\"%\"]", &filler},
      {"cut short", "{\"contents\":\"%%", &filler},
      {"a second value", "{\"contents\":\"%%\"} {}", &filler},
      {"a control character, huge", "{\"contents\":\"%\x01%\"}", &huge},
      {"a second value, huge", "{\"contents\":\"%%\"} {}", &huge},
  };
  for (const auto& [what, pattern, filling] : cases) {
    auto with = [&](const std::string& fill) {
      std::string body(pattern);
      for (auto at = body.find('%'); at != std::string::npos; at = body.find('%', at + fill.size()))
        body.replace(at, 1, fill);
      return body;
    };
    const auto small = http_post(shell.port(), "/invoke/keep", key, with("a"));
    const auto large = http_post(shell.port(), "/invoke/keep", key, with(*filling));
    EXPECT_EQ(small.status, 400u) << what;
    EXPECT_EQ(large.status, small.status) << what;
    EXPECT_EQ(large.body, small.body) << what;
  }
  EXPECT_EQ(handled.load(), 0);
  for (const std::string* fill : {&filler, &huge}) {
    const auto good = http_post(shell.port(), "/invoke/keep", key, "{\"contents\":\"" + *fill + "\"}");
    EXPECT_EQ(good.status, 200u);
  }
  EXPECT_EQ(handled.load(), 2);
}

TEST(ShellTransport, ShellOperationsNeedAGrant) {
  Recorder rec;
  RunningShell shell(rec.handler());
  const auto port = shell.port();
  const std::map<std::string, std::string> key{{"X-Invoke-Key", shell.key()}};

  auto name = http_post(port, "/shell/app/name", key);
  EXPECT_EQ(name.status, 200u);
  EXPECT_EQ(Json::parse(name.body), Json("Dravolin"));
  // Granted in the real table but not in this one.
  EXPECT_EQ(http_post(port, "/shell/app/identifier", key).status, 403u);
  EXPECT_EQ(http_post(port, "/shell/window/set_title", key, R"({"title":"x"})").status, 403u);
  EXPECT_EQ(http_post(port, "/shell/app/name", {}).status, 401u);
  EXPECT_EQ(http_post(port, "/shell/app", key).status, 404u);
  auto raw = http_post(port, "/shell/ev\xfft/emit", key);
  EXPECT_EQ(raw.status, 403u);
  EXPECT_EQ(Json::parse(raw.body), Json("Kabuk işlemine izin verilmiyor: ev\xEF\xBF\xBDt.emit"));
  EXPECT_EQ(http_post(port, "/shell/app/name", key).status, 200u) << "still serving";
  EXPECT_EQ(rec.calls.load(), 0) << "shell operations never reach the dispatcher";
}

TEST(ShellTransport, AssetsAreServedByExactPath) {
  class Assets final : public dv::shell::AssetProvider {
   public:
    std::optional<std::string> get(std::string_view path) const override {
      if (path == "/index.html") return "<p>";
      if (path == "/assets/a b.js") return "1";
      return std::nullopt;
    }
  };
  auto ctx = dv::test::small_context();
  ctx.assets = std::make_shared<Assets>();
  Recorder rec;
  RunningShell shell(rec.handler(), ctx);
  auto root = dv::test::http_request(shell.port(), "GET", "/", {});
  EXPECT_EQ(root.status, 200u);
  EXPECT_EQ(root.body, "<p>");
  EXPECT_EQ(root.headers["Content-Type"], "text/html; charset=utf-8");
  expect_security_headers(root, shell.port());
  EXPECT_EQ(dv::test::http_request(shell.port(), "GET", "/index.html?x=1", {}).body, "<p>");
  EXPECT_EQ(dv::test::http_request(shell.port(), "GET", "/assets/a%20b.js", {}).status, 200u);
  EXPECT_EQ(dv::test::http_request(shell.port(), "GET", "/INDEX.html", {}).status, 404u);
  EXPECT_EQ(dv::test::http_request(shell.port(), "GET", "/index.htm", {}).status, 404u);
  // HEAD: the GET's headers, its length included, without the body.
  auto head = dv::test::http_request(shell.port(), "HEAD", "/", {});
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.headers["Content-Length"], "3");
  EXPECT_EQ(head.headers["Content-Type"], "text/html; charset=utf-8");
  expect_security_headers(head, shell.port());
  auto foreign = dv::test::http_request(shell.port(), "GET", "/", {{"Host", "evil.example"}});
  EXPECT_EQ(foreign.status, 403u);
  EXPECT_EQ(dv::test::http_request(shell.port(), "DELETE", "/index.html", {}).status, 405u);
}

TEST(ShellTransport, EventsReachAnOpenSocketOnlyWithTheKey) {
  Recorder rec;
  RunningShell shell(rec.handler());
  const auto port = shell.port();
  EXPECT_THROW(SocketClient(port, "wrong"), boost::system::system_error);
  EXPECT_THROW(SocketClient(port, ""), boost::system::system_error);
  // A page of another origin that learnt the key still gets no socket.
  EXPECT_THROW(SocketClient(port, shell.key(), {{"Origin", "http://evil.example"}}), boost::system::system_error);
  SocketClient ws(port, shell.key());
  // The socket is registered once the handshake is answered; emit until the
  // first message arrives so the test does not race the registration.
  std::atomic<bool> got{false};
  std::thread emitter([&] {
    for (int i = 0; i < 3000 && !got; ++i) {
      shell.app().handle().emit("backup-progress", Json{{"done", 3}});
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto first = ws.read();
  got = true;
  emitter.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(Json::parse(*first), Json::parse(R"({"event":"backup-progress","payload":{"done":3}})"));

  // An event emitted by the page through the shell arrives too.
  for (;;) {
    auto r = http_post(port, "/shell/event/emit", {{"X-Invoke-Key", shell.key()}},
                       R"({"event":"page-ping","payload":[1]})");
    ASSERT_EQ(r.status, 200u);
    auto text = ws.read();
    ASSERT_TRUE(text);
    auto m = Json::parse(*text);
    if (m["event"] == "page-ping") {
      EXPECT_EQ(m["payload"], Json::array({1}));
      break;
    }
  }
}

// The page's first step once its socket opens may be an event it sends
// itself or a job whose events start at once: one event, sent as soon as
// the handshake is answered, by the core or by the page, arrives. Each
// round is a new socket: the handshake's answer races its registration.
TEST(ShellTransport, AnEventSentAsSoonAsTheSocketOpensArrives) {
  RunningShell shell([](InvokeRequest&&) { return false; });
  const auto port = shell.port();
  struct Road {
    const char* name;
    std::function<void(int)> send;
  };
  const Road roads[] = {
      {"the core's", [&](int n) { shell.app().handle().emit("opened", Json{{"n", n}}); }},
      {"the page's", [&](int n) {
         const auto r = http_post(port, "/shell/event/emit", {{"X-Invoke-Key", shell.key()}},
                                  Json{{"event", "opened"}, {"payload", {{"n", n}}}}.dump());
         EXPECT_EQ(r.status, 200u);
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    for (int n = 0; n < 200; ++n) {
      SocketClient ws(port, shell.key());
      road.send(n);
      const auto got = ws.read();  // nothing in 30 s: the event was lost
      ASSERT_TRUE(got) << "round " << n;
      ASSERT_EQ(Json::parse(*got), (Json{{"event", "opened"}, {"payload", {{"n", n}}}})) << "round " << n;
    }
  }
}

// A page that stops reading its socket loses the socket, not the process its
// memory; a page that reads keeps getting every event.
TEST(ShellTransport, SocketThatStopsReadingIsClosedWhileOthersKeepTheirEvents) {
  RunningShell shell([](InvokeRequest&&) { return false; });
  SocketClient stalled(shell.port(), shell.key());
  SocketClient live(shell.port(), shell.key());

  std::atomic<int> live_count{0};
  std::atomic<bool> live_failed{false};
  std::thread reader([&] {
    while (live.read()) ++live_count;
    live_failed = true;
  });
  // Both sockets are registered once the live one hears a first event.
  while (live_count == 0) {
    shell.app().handle().emit("hello", nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int before = live_count;
  const Json payload{{"text", std::string(2048, 'x')}};
  constexpr int kBatches = 30, kBatch = 1000;
  for (int b = 0; b < kBatches; ++b) {
    for (int i = 0; i < kBatch; ++i) shell.app().handle().emit("backup-progress", payload);
    // Paced by the reading page, so only the stalled socket falls behind.
    for (int w = 0; w < 3000 && live_count < before + (b + 1) * kBatch && !live_failed; ++w) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(live_failed) << "the reading socket was closed";
  }
  EXPECT_GE(live_count, before + kBatches * kBatch);

  int stalled_count = 0;
  // Reading stops at the full count, so a socket that is never closed fails
  // the test instead of hanging it.
  while (stalled_count < kBatches * kBatch && stalled.read()) ++stalled_count;
  EXPECT_LT(stalled_count, kBatches * kBatch) << "the stalled socket was never closed";

  live.shut_down();
  reader.join();
}

TEST(ShellTransport, AnnouncesTheAddressAndEndsWithTheStatusOfQuit) {
  Recorder rec;
  RunningShell shell(rec.handler());
  std::regex line(R"(Dravolin: http://127\.0\.0\.1:(\d+)/#key=([A-Za-z0-9%._~-]+)\n)");
  std::smatch m;
  auto text = shell.announced();
  ASSERT_TRUE(std::regex_match(text, m, line)) << text;
  EXPECT_EQ(std::stoi(m[1]), shell.port());
  EXPECT_EQ(m[2].str(), dv::shell::percent_encode(shell.key()));

  // The page closes its window: the last one, so the loop ends with 0.
  auto r = http_post(shell.port(), "/shell/window/close", {{"X-Invoke-Key", shell.key()}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(shell.join(), 0);
}

TEST(ShellTransport, ManagedStateAndComponentsComeFromTheBuilder) {
  dv::shell::Builder builder;
  builder.opener().dialog().manage(std::make_shared<int>(42));
  EXPECT_EQ(builder.components(), (std::vector<std::string>{"opener", "dialog"}));
  std::atomic<int> seen{0};
  RunningShell shell(
      [&](InvokeRequest&& req) {
        auto v = req.app->state_of<int>();
        seen = v ? *v : -1;
        req.reply.resolve(Json(nullptr));
        return true;
      },
      dv::test::small_context(), std::move(builder));
  EXPECT_EQ(http_post(shell.port(), "/invoke/anything", {{"X-Invoke-Key", shell.key()}}).status, 200u);
  EXPECT_EQ(seen.load(), 42);
}

}  // namespace

// Bodies in flight share one room: a body that cannot fit in what is left
// is refused (503, with the reason) before a byte of it is held, one that
// stops fitting as it comes is refused then, while the others go on; the
// room comes back as they end.
TEST(ShellTransport, BodiesInFlightShareOneRoom) {
  constexpr std::size_t MiB = 1u << 20;
  RunningShell shell(
      [](InvokeRequest&& req) {
        req.reply.resolve(Json(req.args["contents"].get<std::string>().size()));
        return true;
      },
      dv::test::small_context(), dv::shell::Builder(), 24 * MiB);
  const std::map<std::string, std::string> key{{"X-Invoke-Key", shell.key()}};
  auto body_of = [](std::size_t size) { return "{\"contents\":\"" + std::string(size - 16, 'x') + "\"}"; };
  auto head = [&](std::size_t length) {
    return "POST /invoke/keep HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Invoke-Key: " + shell.key() +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context io;
  const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), shell.port());
  auto answer = [](asio::ip::tcp::socket& s) {
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> r;
    http::read(s, buffer, r);
    return std::make_pair(r.result_int(), Json::parse(r.body()));
  };
  const Json room_full(std::string(dv::shell::kBodyRoomFull));

  // 20 MiB declared, 2 MiB of it come; then 8 MiB declared, nearly all come.
  const std::string a_body = body_of(20 * MiB), c_body = body_of(8 * MiB);
  asio::ip::tcp::socket a(io), c(io);
  a.connect(at);
  asio::write(a, asio::buffer(head(a_body.size()) + a_body.substr(0, 2 * MiB)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  c.connect(at);
  asio::write(c, asio::buffer(head(c_body.size()) + c_body.substr(0, c_body.size() - 1000)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const auto newcomer = http_post(shell.port(), "/invoke/keep", key, body_of(16 * MiB));
  EXPECT_EQ(newcomer.status, 503u);
  EXPECT_EQ(Json::parse(newcomer.body), room_full);

  asio::write(a, asio::buffer(a_body.substr(2 * MiB)));
  const auto [a_status, a_reply] = answer(a);
  EXPECT_EQ(a_status, 503u);
  EXPECT_EQ(a_reply, room_full);

  asio::write(c, asio::buffer(c_body.substr(c_body.size() - 1000)));
  const auto [c_status, c_reply] = answer(c);
  EXPECT_EQ(c_status, 200u);
  EXPECT_EQ(c_reply, Json(8 * MiB - 16));

  // The last body's memory goes back once its command let its arguments go.
  unsigned again = 0;
  for (int i = 0; i < 20 && again != 200; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    again = http_post(shell.port(), "/invoke/keep", key, a_body).status;
  }
  EXPECT_EQ(again, 200u);
}

// A body that declares no length is held by the parser, and only up to the
// size from which a declared one is read past it.
TEST(ShellTransport, ABodyWithoutALengthStaysSmall) {
  RunningShell shell([](InvokeRequest&& req) {
    req.reply.resolve(Json(req.args["contents"].get<std::string>().size()));
    return true;
  });
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  for (const auto& [size, status] : {std::pair{100u * 1024, 200u}, std::pair{300u * 1024, 413u}}) {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::make_address("127.0.0.1"), shell.port()});
    const std::string body = "{\"contents\":\"" + std::string(size, 'x') + "\"}";
    char length[32];
    std::snprintf(length, sizeof length, "%zx", body.size());
    asio::write(s, asio::buffer("POST /invoke/keep HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Invoke-Key: " + shell.key() +
                                "\r\nTransfer-Encoding: chunked\r\n\r\n" + length + "\r\n" + body + "\r\n0\r\n\r\n"));
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> r;
    http::read(s, buffer, r);
    EXPECT_EQ(r.result_int(), status) << size;
  }
}

TEST(ShellTransport, OnlyTheExportSaveTakesABodyPastTheUsualLimit) {
  // Counts the calls without reading their arguments: the recorder's copy of
  // 64 MiB of them took minutes under the sanitizers.
  struct {
    std::atomic<int> calls{0};
  } rec;
  RunningShell shell([&rec](dv::shell::InvokeRequest&&) {
    ++rec.calls;
    return false;
  });
  const std::map<std::string, std::string> key{{"X-Invoke-Key", shell.key()}};
  const std::string body = R"({"contents":")" + std::string(64u * 1024 * 1024, 'x') + R"("})";
  // The server answers 413 and closes, often while the body is still being sent.
  unsigned refused = 0;
  try {
    refused = http_post(shell.port(), "/invoke/greet", key, body).status;
  } catch (const boost::system::system_error&) {
    refused = 413;
  }
  EXPECT_EQ(refused, 413u);
  EXPECT_EQ(rec.calls.load(), 0);
  // The recorder knows no such command: reaching it is the point.
  auto taken = http_post(shell.port(), "/invoke/save_export_file", key, body);
  EXPECT_EQ(taken.status, 404u);
  EXPECT_EQ(rec.calls.load(), 1);
}
