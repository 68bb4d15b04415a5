#include "platform/shell/http_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "platform/shell/call_routing.h"
#include "platform/shell/event_session.h"
#include "platform/shell/host_check.h"
#include "platform/shell/invoke_key.h"
#include "platform/shell/large_body.h"
#include "platform/shell/mime_types.h"
#include "platform/shell/session_step.h"
#include "platform/shell/transport_log.h"
#include "platform/shell/url_query.h"

namespace dv::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
// Every response has this one body type, so that one serializer is compiled.
using Response = http::response<http::string_body>;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>,
                                         SessionExecutor>;

constexpr std::size_t kBodyLimit = 64u * 1024 * 1024;
// Saving an export carries the whole export text in its request (the page
// sends this command by POST only, past the event socket's frame limit).
constexpr std::string_view kLargeBodyTarget = "/invoke/save_export_file";
constexpr std::size_t kLargeBodyLimit = 1024u * 1024 * 1024;
// A refused call's kind, beside the error text of its body.
constexpr const char* kErrorKindHeader = "X-Error-Kind";
// A declared body from this size on skips the parser and takes its memory
// from the server's room for bodies as it comes. Below it the parser holds
// the body, up to this size for each connection; so does it a body that
// declares no length (chunked), which is refused past this size.
constexpr std::size_t kDirectBodyFrom = 256u * 1024;
// The most read before the body's check looks at what came.
constexpr std::size_t kBodyPiece = 1024u * 1024;
constexpr auto kReadTimeout = std::chrono::minutes(5);
// A body refused before it all came is read on and dropped for this long
// after the refusal, so that the peer, still sending, gets to read it
// instead of a reset.
constexpr auto kLinger = std::chrono::seconds(5);
constexpr std::size_t kLingerPiece = 64u * 1024;
// A connection that has not shown the key has this long for each request;
// the page's asset loads take milliseconds, an idle one is let go.
constexpr auto kKeyDeadline = std::chrono::seconds(3);

template <class F>
std::string_view header_value(const http::request<http::string_body>& req, F f) {
  auto it = req.find(f);
  if (it == req.end()) return {};
  return std::string_view(it->value().data(), it->value().size());
}

void common_headers(Response& res, const std::string& csp) {
  res.set(http::field::server, "dravolin");
  res.set("Content-Security-Policy", csp);
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "DENY");
  res.set("Referrer-Policy", "no-referrer");
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(SessionSocket&& socket, ShellServer::Impl& server)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), server_(server) {}

  void start() {
    boost::system::error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    if (!ec) log_ = TransportLog(peer);
    ticket_ = server_.limits.admit(ec ? std::string() : peer.address().to_string(),
                                   [weak = weak_from_this()] {
                                     if (auto self = weak.lock()) self->close_from_outside();
                                   });
    if (!ticket_) {
      socket_.close(ec);
      return;
    }
    do_read();
  }

  // Writes one JSON response for the request in flight and reads the next.
  // A refusal's KIND goes in a header: the body stays the error's text.
  void reply_json(unsigned status, std::string body, unsigned version, bool keep_alive, std::string_view kind = {}) {
    asio::post(socket_.get_executor(), [self = shared_from_this(), status, body = std::move(body), version,
                                        keep_alive, kind = std::string(kind)]() mutable {
      Response res = self->json_response(static_cast<http::status>(status), std::move(body), version, keep_alive);
      if (!kind.empty()) res.set(kErrorKindHeader, kind);
      self->write(std::move(res));
    });
  }

 private:
  void do_read() {
    parser_.emplace();
    large_.reset();
    // The parser checks a declared length against the limit as the header
    // ends: the usual limit is set, and a declared length checked, once the
    // target is known.
    parser_->body_limit(kLargeBodyLimit);
    // The whole request must arrive within the timeout; the connection is
    // closed when it does not.
    timer_.expires_after(keyed_ ? kReadTimeout : kKeyDeadline);
    timer_.async_wait(SessionStep<HttpSession>{shared_from_this(), &HttpSession::on_timer});
    http::async_read_header(socket_, buffer_, *parser_, SessionStep<HttpSession>{shared_from_this(), &HttpSession::on_header});
  }

  void on_timer(beast::error_code ec) {
    // A wait that was cancelled, or that finished just as the read did.
    if (ec || timer_.expiry() > std::chrono::steady_clock::now()) return;
    socket_.close(ec);
  }

  void close_from_outside() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->socket_.close(ec);
    });
  }

  // The key in the request's header (or, for the event socket, its
  // address) earns the usual time for the body and for later requests.
  void note_key(std::string_view path) {
    if (keyed_) return;
    std::string key;
    if (path.substr(0, path.find('?')) == "/events") {
      const auto q = path.find('?');
      key = query_value(q == std::string_view::npos ? std::string_view{} : path.substr(q + 1), "key").value_or("");
    } else {
      key = std::string(header_value(parser_->get(), "X-Invoke-Key"));
    }
    if (key.empty() || !same_key(server_.hooks.key, key)) return;
    keyed_ = true;
    ticket_->keyed();
    timer_.expires_after(kReadTimeout);
    timer_.async_wait(SessionStep<HttpSession>{shared_from_this(), &HttpSession::on_timer});
  }

  void on_header(beast::error_code ec) {
    if (ec) {
      on_read(ec);
      return;
    }
    // From its header to its reply the request is a call in flight.
    call_ = ticket_->call();
    const auto target = parser_->get().target();
    const std::string_view path(target.data(), target.size());
    note_key(path);
    if (path.substr(0, path.find('?')) != kLargeBodyTarget) {
      parser_->body_limit(kBodyLimit);
      const auto declared = parser_->content_length();
      if (declared && *declared > kBodyLimit) {
        on_read(http::error::body_limit);
        return;
      }
    }
    const auto length = parser_->content_length();
    if (!length) parser_->body_limit(kDirectBodyFrom);
    if (length && *length >= kDirectBodyFrom) {
      // A body that cannot fit in what is left is refused before a byte of it is held.
      if (*length > server_.body_room->free()) {
        refuse_body(kBodyRoomFull);
        return;
      }
      read_body(static_cast<std::size_t>(*length));
      return;
    }
    http::async_read(socket_, buffer_, *parser_, SessionStep<HttpSession>{shared_from_this(), &HttpSession::on_read});
  }

  // Into memory of its own, grown as the bytes come: through the parser a
  // large body came 512 bytes a read, into a string of the declared size
  // zeroed first, and was copied once more on its way. Each piece is checked
  // as JSON as it comes.
  void read_body(std::size_t length) {
    large_ = std::make_unique<LargeBody>(length, server_.body_room);
    // What the header's read brought of the body.
    while (buffer_.size() > 0 && !large_->complete()) {
      auto room = large_->room_for(buffer_.size());
      if (!room) {
        refuse_body(room.error());
        return;
      }
      const std::size_t n = asio::buffer_copy(asio::buffer(room->data(), room->size()), buffer_.data());
      buffer_.consume(n);
      large_->arrived(n);
    }
    read_body_piece();
  }

  void read_body_piece() {
    if (large_->complete()) {
      on_read({});
      return;
    }
    auto room = large_->room_for(kBodyPiece);
    if (!room) {
      refuse_body(room.error());
      return;
    }
    socket_.async_read_some(asio::buffer(room->data(), room->size()),
                            SessionRead<HttpSession>{shared_from_this(), &HttpSession::on_body_piece});
  }

  void on_body_piece(beast::error_code ec, std::size_t got) {
    if (got > 0) large_->arrived(got);
    if (ec) {
      on_read(ec == asio::error::eof ? beast::error_code(http::error::partial_message) : ec);
      return;
    }
    read_body_piece();
  }

  // The body is let go at once; the refusal goes out before the rest of
  // it comes, and the connection ends.
  void refuse_body(std::string_view reason) {
    large_.reset();
    linger_ = true;
    timer_.expires_at(Timer::time_point::max());
    const auto& req = parser_->get();
    reply_text(http::status::service_unavailable, reason, req.version(), false);
  }

  // After a refusal: what the peer still sends is read and dropped until it
  // stops or the linger ends, then the connection is closed.
  void linger() {
    timer_.expires_after(kLinger);
    timer_.async_wait(SessionStep<HttpSession>{shared_from_this(), &HttpSession::on_timer});
    drop_incoming({}, 0);
  }

  void drop_incoming(beast::error_code ec, std::size_t) {
    if (ec) {
      timer_.cancel();
      return;
    }
    buffer_.consume(buffer_.size());
    socket_.async_read_some(buffer_.prepare(kLingerPiece),
                            SessionRead<HttpSession>{shared_from_this(), &HttpSession::drop_incoming});
  }

  void on_read(beast::error_code ec) {
    timer_.expires_at(Timer::time_point::max());
    if (ec == http::error::end_of_stream) {
      socket_.shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    if (ec == http::error::body_limit) {
      linger_ = true;
      reply_text(http::status::payload_too_large, "İstek gövdesi çok büyük", 11, false);
      return;
    }
    if (ec) {
      log_.failed("istek okuma", ec);
      return;
    }
    auto large = std::exchange(large_, nullptr);
    try {
      handle(parser_->release(), std::move(large));
    } catch (const std::bad_alloc&) {
      // A call whose arguments find no memory is refused; the process goes on.
      reply_text(http::status::service_unavailable, kBodyNoMemory, 11, false);
    }
  }

  Response json_response(http::status status, std::string body, unsigned version, bool keep_alive) {
    Response res{status, version};
    common_headers(res, server_.csp);
    res.set(http::field::content_type, "application/json; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(keep_alive);
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
  }

  // One response is in flight at a time: the next request is read after it.
  void write(Response&& res) {
    response_ = std::move(res);
    http::async_write(socket_, response_, SessionStep<HttpSession>{shared_from_this(), &HttpSession::on_write});
  }

  void on_write(beast::error_code ec) {
    const bool close = !response_.keep_alive();
    response_ = {};  // an idle connection holds no reply body
    call_.reset();
    if (ec) {
      log_.failed("yanıt yazma", ec);
      return;
    }
    if (close) {
      socket_.shutdown(tcp::socket::shutdown_send, ec);
      if (std::exchange(linger_, false)) linger();
      return;
    }
    do_read();
  }

  void reply_text(http::status status, std::string_view message, unsigned version, bool keep_alive) {
    write(json_response(status, error_body(message), version, keep_alive));
  }

  void handle(http::request<http::string_body> req, std::unique_ptr<LargeBody> large);
  void serve_asset(const http::request<http::string_body>& req, std::string_view path);

  SessionSocket socket_;
  Timer timer_;
  ShellServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::unique_ptr<LargeBody> large_;  // a body read past the parser
  Response response_;
  std::shared_ptr<ConnectionLimits::Ticket> ticket_;
  std::shared_ptr<void> call_;  // the request in flight
  bool keyed_ = false;
  bool linger_ = false;  // a body was refused before it all came
  TransportLog log_;
};

class SessionResponder final : public Responder {
 public:
  SessionResponder(std::shared_ptr<HttpSession> session, unsigned version, bool keep_alive)
      : session_(std::move(session)), version_(version), keep_alive_(keep_alive) {}
  ~SessionResponder() override {
    if (!sent_.exchange(true)) {
      session_->reply_json(500, error_body("Komut yanıt vermeden bitti"), version_, keep_alive_);
    }
  }
  void send(unsigned status, std::string json_body, std::string_view kind) override {
    if (sent_.exchange(true)) return;
    session_->reply_json(status, std::move(json_body), version_, keep_alive_, kind);
  }

 private:
  std::shared_ptr<HttpSession> session_;
  unsigned version_;
  bool keep_alive_;
  std::atomic<bool> sent_{false};
};

void HttpSession::handle(http::request<http::string_body> req, std::unique_ptr<LargeBody> large) {
  const unsigned version = req.version();
  const bool keep_alive = req.keep_alive();
  std::string_view target(req.target().data(), req.target().size());
  auto qpos = target.find('?');
  std::string_view path = target.substr(0, qpos);
  std::string_view query = qpos == std::string_view::npos ? std::string_view{} : target.substr(qpos + 1);

  // DNS rebinding: only loopback names may address us.
  if (!is_loopback_host(header_value(req, http::field::host))) {
    reply_text(http::status::forbidden, "Bu adres yalnızca yerel makineden kullanılabilir", version, false);
    return;
  }

  const bool is_invoke = path.substr(0, 8) == "/invoke/";
  const bool is_shell = path.substr(0, 7) == "/shell/";
  const bool is_events = path == "/events";

  if (is_invoke || is_shell || is_events) {
    std::string key = is_events ? query_value(query, "key").value_or("") : std::string(header_value(req, "X-Invoke-Key"));
    if (auto refusal = refuse_caller(header_value(req, http::field::origin), key, server_.hooks, server_.port)) {
      reply_text(static_cast<http::status>(refusal->status), refusal->message, version, keep_alive);
      return;
    }
  }

  if (is_events) {
    if (req.method() != http::verb::get || !beast::websocket::is_upgrade(req)) {
      reply_text(http::status::bad_request, "WebSocket bağlantısı bekleniyordu", version, false);
      return;
    }
    call_.reset();
    start_event_session(std::move(socket_), server_, std::move(req), std::move(ticket_));
    return;
  }

  if (is_invoke || is_shell) {
    if (req.method() != http::verb::post) {
      reply_text(http::status::method_not_allowed, "Yalnızca POST kabul edilir", version, keep_alive);
      return;
    }
    // A large body the pieces' check followed to its end is not read again.
    auto args = [&] {
      if (!large) return read_call_arguments(std::move(req.body()));
      const bool checked = large->checked();
      const std::string_view text = large->text();
      return read_call_arguments(large->take_bytes(), text, checked);
    }();
    large.reset();
    if (!args) {
      reply_text(http::status::bad_request, args.error(), version, keep_alive);
      return;
    }
    auto responder = std::make_shared<SessionResponder>(shared_from_this(), version, keep_alive);
    if (is_invoke) {
      server_.hooks.on_invoke(std::string(path.substr(8)), std::move(*args), std::move(responder));
    } else {
      route_shell(server_.hooks, path.substr(7), *args, std::move(responder));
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
  std::optional<std::string> bytes;
  if (server_.hooks.assets) bytes = server_.hooks.assets->get(key);
  if (!bytes) {
    reply_text(http::status::not_found, "Bulunamadı", req.version(), req.keep_alive());
    return;
  }
  Response res{http::status::ok, req.version()};
  common_headers(res, server_.csp);
  res.set(http::field::content_type, std::string(content_type_for(key)));
  // Hashed file names never change their content; the entry page may.
  res.set(http::field::cache_control,
          key.rfind("/assets/", 0) == 0 ? "public, max-age=31536000, immutable" : "no-cache");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(*bytes);
  res.prepare_payload();
  // HEAD: the headers of the GET, its Content-Length included, and no body.
  if (req.method() == http::verb::head) res.body().clear();
  write(std::move(res));
}

}  // namespace

void start_http_session(SessionSocket&& socket, ShellServer::Impl& server) {
  std::make_shared<HttpSession>(std::move(socket), server)->start();
}

}  // namespace dv::shell
