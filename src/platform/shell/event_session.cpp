#include "platform/shell/event_session.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "core/text/utf8.h"
#include "platform/shell/read_room.h"
#include "platform/shell/session_step.h"
#include "platform/shell/socket_calls.h"
#include "platform/shell/transport_log.h"

namespace dv::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// A socket that stops reading loses its messages rather than the process its memory.
constexpr std::size_t kQueueLimit = 10000;
// The same limit as a POST body.
constexpr std::size_t kFrameLimit = 64u * 1024 * 1024;
// A message larger than this goes in parts of this size, and the messages
// queued behind it go between its parts: no call's reply waits for all of
// another's large one. Each part is a binary message, a line of JSON that
// names its message ({"part":N}; the last one {"part":N,"end":true,
// "binary":B}) and then the part's bytes; joined, they are the message.
constexpr std::size_t kPart = 1u << 20;

// A message in the queue, and how much of it has gone.
struct Outgoing {
  std::shared_ptr<const OutFrame> frame;
  std::uint64_t part = 0;  // 0: the message goes whole
  std::size_t sent = 0;
  std::string line;  // the part's line, while the part is written

  std::size_t size() const { return frame->head.size() + frame->body.size() + frame->tail.size(); }
};

// The bytes of F from AT on, at most N of them, as up to three buffers.
std::array<asio::const_buffer, 4> part_of(const std::string& line, const OutFrame& f, std::size_t at, std::size_t n) {
  std::array<asio::const_buffer, 4> out{asio::buffer(line)};
  std::size_t i = 1;
  for (const std::string* s : {&f.head, &f.body, &f.tail}) {
    if (at >= s->size()) {
      at -= s->size();
      continue;
    }
    const std::size_t take = std::min(n, s->size() - at);
    out[i++] = asio::buffer(s->data() + at, take);
    n -= take;
    at = 0;
    if (n == 0) break;
  }
  return out;
}

class EventSession final : public EventChannel, public std::enable_shared_from_this<EventSession> {
 public:
  EventSession(SessionSocket&& socket, ShellServer::Impl& server, std::shared_ptr<ConnectionLimits::Ticket> ticket)
      : ws_(std::move(socket)), server_(server), ticket_(std::move(ticket)) {
    if (ticket_) ticket_->events();
    beast::error_code ec;
    const auto peer = ws_.next_layer().remote_endpoint(ec);
    if (!ec) log_ = TransportLog(peer);
  }
  ~EventSession() override { caller_->closed(); }

  void start(http::request<http::string_body>&& req) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kFrameLimit);
    // A reply goes as one frame: cut into 4 KiB fragments (the default), a
    // 10 MB result took 2,400 writes and as many frames for the page to join.
    ws_.auto_fragment(false);
    std::string csp = server_.csp;
    ws_.set_option(websocket::stream_base::decorator([csp](websocket::response_type& res) {
      res.set(http::field::server, "dravolin");
      res.set("Content-Security-Policy", csp);
      res.set("X-Content-Type-Options", "nosniff");
    }));
    // Registered before the handshake is answered: a page that sends or
    // asks for an event as soon as its socket opens must find the socket
    // listed. What comes meanwhile waits in the queue for the handshake.
    server_.add_channel(shared_from_this());
    ws_.async_accept(req, SessionStep<EventSession>{shared_from_this(), &EventSession::on_accept});
  }

  void send(std::shared_ptr<const OutFrame> frame) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      if (self->queue_.size() >= kQueueLimit) {
        beast::error_code ec;
        self->ws_.next_layer().close(ec);
        return;
      }
      Outgoing out{std::move(frame), 0, 0, {}};
      if (out.size() > kPart) out.part = ++self->parts_;
      self->queue_.push_back(std::move(out));
      if (self->accepted_ && self->queue_.size() == 1) self->do_write();
    });
  }

  std::shared_ptr<CallerConnection> caller() const override { return caller_; }

  std::shared_ptr<void> call_in_flight() override { return ticket_ ? ticket_->call() : nullptr; }

  void close() override {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->ws_.next_layer().close(ec);
    });
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) {
      log_.failed("olay soketi kabulü", ec);
      queue_.clear();
      return;
    }
    accepted_ = true;
    if (!queue_.empty()) do_write();
    do_read();
  }

  void do_read() { ws_.async_read(in_, SessionStep<EventSession>{shared_from_this(), &EventSession::on_read}); }

  void on_read(beast::error_code ec) {
    if (ec) {
      log_.failed("olay soketi okuma", ec);
      // The page is gone: what it left running for itself ends.
      caller_->closed();
      return;
    }
    std::string text = beast::buffers_to_string(in_.data());
    empty_read_buffer(in_);
    auto self = shared_from_this();
    // A binary message is a call too when it is the same UTF-8 JSON: the page
    // sends rows it holds as bytes without making them a text first. The
    // socket checks the UTF-8 of text messages only.
    if (!ws_.got_text() && !dv::text::is_valid_utf8(text)) {
      refuse_non_utf8_call(text, self);
    } else {
      run_socket_call(server_.hooks, std::move(text), self, server_.reply_gate);
    }
    do_read();
  }

  void do_write() {
    Outgoing& out = queue_.front();
    const OutFrame& f = *out.frame;
    if (out.part == 0) {
      std::array<asio::const_buffer, 3> whole{asio::buffer(f.head), asio::buffer(f.body), asio::buffer(f.tail)};
      ws_.binary(f.binary);
      ws_.async_write(whole, SessionStep<EventSession>{shared_from_this(), &EventSession::on_write});
      return;
    }
    const std::size_t n = std::min(kPart, out.size() - out.sent);
    out.line = "{\"part\":" + std::to_string(out.part);
    if (out.sent + n == out.size()) out.line += f.binary ? ",\"end\":true,\"binary\":true" : ",\"end\":true,\"binary\":false";
    out.line += "}\n";
    ws_.binary(true);
    ws_.async_write(part_of(out.line, f, out.sent, n),
                    SessionStep<EventSession>{shared_from_this(), &EventSession::on_write});
  }

  void on_write(beast::error_code ec) {
    if (ec) {
      log_.failed("olay soketi yazma", ec);
      queue_.clear();
      return;
    }
    Outgoing& out = queue_.front();
    if (out.part != 0) out.sent += std::min(kPart, out.size() - out.sent);
    if (out.part != 0 && out.sent < out.size()) {
      // What waits behind goes before the next part.
      if (queue_.size() > 1) {
        queue_.push_back(std::move(out));
        queue_.pop_front();
      }
    } else {
      queue_.pop_front();
    }
    if (!queue_.empty()) do_write();
  }

  // Without permessage-deflate, which the server never offers.
  websocket::stream<SessionSocket, false> ws_;
  ShellServer::Impl& server_;
  beast::flat_buffer in_;
  std::deque<Outgoing> queue_;
  std::uint64_t parts_ = 0;  // the last message sent in parts
  // The handshake is answered: frames may be written (on the strand only).
  bool accepted_ = false;
  std::shared_ptr<ConnectionLimits::Ticket> ticket_;
  TransportLog log_;
  std::shared_ptr<CallerConnection> caller_ = std::make_shared<CallerConnection>();
};

}  // namespace

void start_event_session(SessionSocket&& socket, ShellServer::Impl& server,
                         http::request<http::string_body>&& upgrade,
                         std::shared_ptr<ConnectionLimits::Ticket> ticket) {
  std::make_shared<EventSession>(std::move(socket), server, std::move(ticket))->start(std::move(upgrade));
}

}  // namespace dv::shell
