#include "platform/shell/shell_server.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "platform/shell/host_check.h"
#include "platform/shell/invoke_key.h"
#include "platform/shell/mime_types.h"

namespace dv::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kBodyLimit = 64u * 1024 * 1024;
constexpr auto kReadTimeout = std::chrono::minutes(5);
// A socket that stops reading loses its events rather than the process its memory.
constexpr std::size_t kEventQueueLimit = 10000;

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto part = query.substr(0, amp);
    auto eq = part.find('=');
    if (part.substr(0, eq) == name) {
      return percent_decode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

template <class F>
std::string_view header_value(const http::request<http::string_body>& req, F f) {
  auto it = req.find(f);
  if (it == req.end()) return {};
  return std::string_view(it->value().data(), it->value().size());
}

}  // namespace

std::string content_security_policy(std::uint16_t port) {
  return fmt::format(
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
      "font-src 'self' data:; connect-src 'self' ws://127.0.0.1:{0} ws://localhost:{0}; "
      "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
      port);
}

class EventSession;

struct ShellServer::Impl {
  asio::io_context io{};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  tcp::acceptor acceptor{io};
  ServerHooks hooks;
  std::uint16_t port = 0;
  std::string csp;
  std::vector<std::thread> threads;
  unsigned thread_count = 1;
  std::atomic<bool> stopping{false};

  std::mutex sessions_mutex;
  std::vector<std::weak_ptr<EventSession>> event_sessions;

  void do_accept();
  void add_event_session(const std::shared_ptr<EventSession>& s);
};

namespace {

template <class Body>
void common_headers(http::response<Body>& res, const std::string& csp) {
  res.set(http::field::server, "dravolin");
  res.set("Content-Security-Policy", csp);
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "DENY");
  res.set("Referrer-Policy", "no-referrer");
}

}  // namespace

class EventSession : public std::enable_shared_from_this<EventSession> {
 public:
  EventSession(tcp::socket&& socket, ShellServer::Impl& server)
      : ws_(std::move(socket)), server_(server) {}

  void start(http::request<http::string_body> req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    std::string csp = server_.csp;
    ws_.set_option(websocket::stream_base::decorator([csp](websocket::response_type& res) {
      res.set(http::field::server, "dravolin");
      res.set("Content-Security-Policy", csp);
      res.set("X-Content-Type-Options", "nosniff");
    }));
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->server_.add_event_session(self);
      self->do_read();
    });
  }

  void send(std::shared_ptr<const std::string> text) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (self->queue_.size() >= kEventQueueLimit) {
        beast::get_lowest_layer(self->ws_).close();
        return;
      }
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->do_write();
    });
  }

  void close() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().close(ec);
    });
  }

 private:
  void do_read() {
    // The page sends nothing; reading keeps pings answered and sees the close.
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->in_.clear();
      self->do_read();
    });
  }

  void do_write() {
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) {
                        self->queue_.clear();
                        return;
                      }
                      self->queue_.pop_front();
                      if (!self->queue_.empty()) self->do_write();
                    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  ShellServer::Impl& server_;
  beast::flat_buffer in_;
  std::deque<std::shared_ptr<const std::string>> queue_;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, ShellServer::Impl& server)
      : stream_(std::move(socket)), server_(server) {}

  void start() { do_read(); }

  // Writes one JSON response for the request in flight and reads the next.
  void reply_json(unsigned status, std::string body, unsigned version, bool keep_alive) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), status, body = std::move(body),
                                        version, keep_alive]() mutable {
      http::response<http::string_body> res{static_cast<http::status>(status), version};
      common_headers(res, self->server_.csp);
      res.set(http::field::content_type, "application/json; charset=utf-8");
      res.set(http::field::cache_control, "no-store");
      res.keep_alive(keep_alive);
      res.body() = std::move(body);
      res.prepare_payload();
      self->write(std::move(res));
    });
  }

 private:
  void do_read() {
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kReadTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->on_read(ec);
                     });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    if (ec == http::error::body_limit) {
      reply_text(http::status::payload_too_large, "İstek gövdesi çok büyük", 11, false);
      return;
    }
    if (ec) return;
    stream_.expires_never();
    handle(parser_->release());
  }

  template <class Body>
  void write(http::response<Body>&& res) {
    auto sp = std::make_shared<http::response<Body>>(std::move(res));
    bool close = !sp->keep_alive();
    http::async_write(stream_, *sp,
                      [self = shared_from_this(), sp, close](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (close) {
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                          return;
                        }
                        self->do_read();
                      });
  }

  void reply_text(http::status status, std::string_view message, unsigned version,
                  bool keep_alive) {
    http::response<http::string_body> res{status, version};
    common_headers(res, server_.csp);
    res.set(http::field::content_type, "application/json; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(keep_alive);
    // The message may quote a raw byte of the request path.
    res.body() = dump_lenient(Json(std::string(message)));
    res.prepare_payload();
    write(std::move(res));
  }

  void handle(http::request<http::string_body> req);
  void serve_asset(const http::request<http::string_body>& req, std::string_view path);

  beast::tcp_stream stream_;
  ShellServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

namespace {

class SessionResponder final : public Responder {
 public:
  SessionResponder(std::shared_ptr<HttpSession> session, unsigned version, bool keep_alive)
      : session_(std::move(session)), version_(version), keep_alive_(keep_alive) {}
  ~SessionResponder() override {
    if (!sent_.exchange(true)) {
      session_->reply_json(500, Json("Komut yanıt vermeden bitti").dump(), version_, keep_alive_);
    }
  }
  void send(unsigned status, std::string json_body) override {
    if (sent_.exchange(true)) return;
    session_->reply_json(status, std::move(json_body), version_, keep_alive_);
  }

 private:
  std::shared_ptr<HttpSession> session_;
  unsigned version_;
  bool keep_alive_;
  std::atomic<bool> sent_{false};
};

}  // namespace

void HttpSession::handle(http::request<http::string_body> req) {
  const unsigned version = req.version();
  const bool keep_alive = req.keep_alive();
  std::string_view target(req.target().data(), req.target().size());
  auto qpos = target.find('?');
  std::string_view path = target.substr(0, qpos);
  std::string_view query = qpos == std::string_view::npos ? std::string_view{} : target.substr(qpos + 1);

  // DNS rebinding: only loopback names may address us.
  if (!is_loopback_host(header_value(req, http::field::host))) {
    reply_text(http::status::forbidden, "Bu adres yalnızca yerel makineden kullanılabilir", version,
               false);
    return;
  }

  const bool is_invoke = path.substr(0, 8) == "/invoke/";
  const bool is_shell = path.substr(0, 7) == "/shell/";
  const bool is_events = path == "/events";

  if (is_invoke || is_shell || is_events) {
    // A page of another origin gets nothing, even if it learnt the key.
    auto origin = header_value(req, http::field::origin);
    if (!origin.empty() && !is_own_origin(origin, server_.port)) {
      reply_text(http::status::forbidden, "Bu kaynaktan gelen isteklere izin verilmiyor", version,
                 keep_alive);
      return;
    }
    std::string key = is_events ? query_value(query, "key").value_or("")
                                : std::string(header_value(req, "X-Invoke-Key"));
    if (!same_key(server_.hooks.key, key)) {
      reply_text(http::status::unauthorized, "Geçersiz ya da eksik çağrı anahtarı", version,
                 keep_alive);
      return;
    }
  }

  if (is_events) {
    if (req.method() != http::verb::get || !websocket::is_upgrade(req)) {
      reply_text(http::status::bad_request, "WebSocket bağlantısı bekleniyordu", version, false);
      return;
    }
    auto ws = std::make_shared<EventSession>(stream_.release_socket(), server_);
    ws->start(std::move(req));
    return;
  }

  if (is_invoke || is_shell) {
    if (req.method() != http::verb::post) {
      reply_text(http::status::method_not_allowed, "Yalnızca POST kabul edilir", version,
                 keep_alive);
      return;
    }
    std::string group, operation;
    if (is_shell) {
      auto rest = path.substr(7);
      auto slash = rest.find('/');
      if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) {
        reply_text(http::status::not_found, "Kabuk işlemi bulunamadı", version, keep_alive);
        return;
      }
      group = std::string(rest.substr(0, slash));
      operation = std::string(rest.substr(slash + 1));
      if (!server_.hooks.is_granted(group, operation)) {
        reply_text(http::status::forbidden,
                   fmt::format("Kabuk işlemine izin verilmiyor: {}.{}", group, operation), version,
                   keep_alive);
        return;
      }
    }
    Json args = Json::object();
    const auto& body = req.body();
    if (!body.empty()) {
      args = Json::parse(body, nullptr, false);
      if (args.is_discarded() || !args.is_object()) {
        reply_text(http::status::bad_request, "İstek gövdesi bir JSON nesnesi olmalı", version,
                   keep_alive);
        return;
      }
    }
    auto responder = std::make_shared<SessionResponder>(shared_from_this(), version, keep_alive);
    if (is_invoke) {
      server_.hooks.on_invoke(std::string(path.substr(8)), std::move(args), std::move(responder));
    } else {
      server_.hooks.on_shell(std::move(group), std::move(operation), std::move(args),
                             std::move(responder));
    }
    return;
  }

  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    reply_text(http::status::method_not_allowed, "Yöntem desteklenmiyor", version, keep_alive);
    return;
  }
  serve_asset(req, path);
}

void HttpSession::serve_asset(const http::request<http::string_body>& req, std::string_view path) {
  std::string key = path == "/" ? std::string("/index.html") : percent_decode(path);
  std::optional<std::vector<std::uint8_t>> bytes;
  if (server_.hooks.assets) bytes = server_.hooks.assets->get(key);
  if (!bytes) {
    reply_text(http::status::not_found, "Bulunamadı", req.version(), req.keep_alive());
    return;
  }
  http::response<http::vector_body<std::uint8_t>> res{http::status::ok, req.version()};
  common_headers(res, server_.csp);
  res.set(http::field::content_type, std::string(content_type_for(key)));
  // Hashed file names never change their content; the entry page may.
  res.set(http::field::cache_control,
          key.rfind("/assets/", 0) == 0 ? "public, max-age=31536000, immutable" : "no-cache");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(*bytes);
  res.prepare_payload();
  if (req.method() == http::verb::head) {
    http::response<http::empty_body> head{http::status::ok, req.version()};
    for (const auto& f : res) head.set(f.name_string(), f.value());
    head.keep_alive(req.keep_alive());
    write(std::move(head));
    return;
  }
  write(std::move(res));
}

void ShellServer::Impl::do_accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      // Small replies go out at once instead of waiting for the peer's ACK.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(std::move(socket), *this)->start();
    }
    do_accept();
  });
}

void ShellServer::Impl::add_event_session(const std::shared_ptr<EventSession>& s) {
  std::lock_guard lock(sessions_mutex);
  std::erase_if(event_sessions, [](const auto& w) { return w.expired(); });
  event_sessions.push_back(s);
}

Expected<std::unique_ptr<ShellServer>> ShellServer::listen(std::uint16_t port, ServerHooks hooks,
                                                           unsigned io_threads) {
  auto impl = std::make_unique<Impl>();
  impl->hooks = std::move(hooks);
  impl->thread_count = io_threads == 0 ? 1 : io_threads;
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(ep.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return dv::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
  }
  impl->port = impl->acceptor.local_endpoint().port();
  impl->csp = content_security_policy(impl->port);
  return std::unique_ptr<ShellServer>(new ShellServer(std::move(impl)));
}

ShellServer::ShellServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ShellServer::~ShellServer() { stop(); }

std::uint16_t ShellServer::port() const { return impl_->port; }

asio::io_context& ShellServer::io() { return impl_->io; }

void ShellServer::start() {
  if (!impl_->threads.empty()) return;
  impl_->work.emplace(impl_->io.get_executor());
  impl_->do_accept();
  for (unsigned i = 0; i < impl_->thread_count; ++i) {
    impl_->threads.emplace_back([this] { impl_->io.run(); });
  }
}

void ShellServer::stop() {
  if (impl_->stopping.exchange(true)) return;
  asio::post(impl_->io, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  {
    std::lock_guard lock(impl_->sessions_mutex);
    for (auto& w : impl_->event_sessions) {
      if (auto s = w.lock()) s->close();
    }
  }
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
}

void ShellServer::broadcast(std::string_view event, const Json& payload) {
  // Written straight to text: the payload is not copied into a wrapper.
  std::string message = "{\"event\":";
  // Progress text with broken UTF-8 must not end a job: replace, never throw.
  message += dump_lenient(Json(std::string(event)));
  message += ",\"payload\":";
  message += dump_lenient(payload);
  message += '}';
  auto text = std::make_shared<const std::string>(std::move(message));
  std::lock_guard lock(impl_->sessions_mutex);
  std::erase_if(impl_->event_sessions, [&](const std::weak_ptr<EventSession>& w) {
    auto s = w.lock();
    if (!s) return true;
    s->send(text);
    return false;
  });
}

}  // namespace dv::shell
