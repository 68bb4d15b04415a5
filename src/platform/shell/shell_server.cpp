/*
 * Owns the listening socket, the threads that serve it and the list of open event channels.
 * listen() binds first, so the port and the policy text are known before any thread runs; start()
 * queues the first accept and then starts the threads. Each accepted socket is handed to an HTTP
 * session, and accepting goes on from its own handler. Channels are held weakly: broadcast()
 * reaches those still alive, and stop() closes them before it joins the threads.
 */
#include "platform/shell/shell_server.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include "platform/process/close_on_exec.h"
#include "platform/shell/http_session.h"
#include "platform/shell/server_impl.h"

namespace dv::shell {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string content_security_policy(std::uint16_t port) {
  return fmt::format(
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
      "font-src 'self' data:; connect-src 'self' ws://127.0.0.1:{0} ws://localhost:{0}; "
      "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
      port);
}

namespace {

// The process (or the system) has no descriptor for the connection waiting:
// it stays queued, and accepting again at once would only fail again.
bool out_of_descriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

// Limits the tries to about ten a second (1000 / 100) while descriptors are short.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// A handler that throws (a failed allocation among them) ends its own
// connection, never the process: the thread goes on with the others.
void run_io(asio::io_context& io) {
  for (;;) {
    try {
      // After an exception run() may be called again without a restart; a normal return means the
      // context was stopped or has no work left.
      io.run();
      return;
    } catch (const std::exception& e) {
      std::fputs(fmt::format("Dravolin: bağlantı işlenirken hata: {}\n", e.what()).c_str(), stderr);
    }
  }
}

}  // namespace

void ShellServer::Impl::do_accept() {
  // Each connection gets its own strand, so handlers run on it don't overlap although several
  // threads share the context. One accept is pending at a time: the handler queues the next.
  acceptor.async_accept(asio::make_strand(io), [this](boost::system::error_code ec, SessionSocket socket) {
    if (stopping) return;
    if (out_of_descriptors(ec)) {
      // One held idle makes room; the page's next try gets in.
      limits.close_one_idle();
      accept_pause.expires_after(kAcceptPause);
      accept_pause.async_wait([this](boost::system::error_code waited) {
        if (!waited && !stopping) do_accept();
      });
      return;
    }
    if (!ec) {
      // Without this a program started by the shell would inherit the connection and could keep it
      // open after its session ended.
      dv::process::set_close_on_exec(socket.native_handle());
      // Small replies go out at once instead of waiting for the peer's ACK.
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      start_http_session(std::move(socket), *this);
    }
    do_accept();
  });
}

void ShellServer::Impl::add_channel(const std::shared_ptr<EventChannel>& c) {
  std::lock_guard lock(channels_mutex);
  // Clearing dead entries here keeps the list from growing with each reconnect when nothing is
  // broadcast.
  std::erase_if(channels, [](const auto& w) { return w.expired(); });
  channels.push_back(c);
}

Expected<std::unique_ptr<ShellServer>> ShellServer::listen(std::uint16_t port, ServerHooks hooks,
                                                           unsigned io_threads, std::size_t body_room) {
  auto impl = std::make_unique<Impl>();
  impl->hooks = std::move(hooks);
  impl->body_room = std::make_shared<BodyRoom>(body_room == 0 ? default_body_room() : body_room);
  impl->thread_count = io_threads == 0 ? 1 : io_threads;
  // The caps follow the soft descriptor limit; if it is unlimited or can't be read, the default
  // limits stay.
  if (rlimit fds{}; ::getrlimit(RLIMIT_NOFILE, &fds) == 0 && fds.rlim_cur != RLIM_INFINITY)
    impl->limits = ConnectionLimits(caps_for_descriptors(fds.rlim_cur));
  boost::system::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  impl->acceptor.open(ep.protocol(), ec);
  // Each step runs only if those before it succeeded, so ec still holds the first error when it is
  // reported.
  if (!ec) dv::process::set_close_on_exec(impl->acceptor.native_handle());
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(ep, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return dv::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
  }
  // Port 0 lets the system choose, so the real number is read back from the socket.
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
  // The guard keeps run() from returning while no operation is pending. A second start() does
  // nothing while threads exist.
  impl_->work.emplace(impl_->io.get_executor());
  impl_->do_accept();
  for (unsigned i = 0; i < impl_->thread_count; ++i) {
    impl_->threads.emplace_back([this] { run_io(impl_->io); });
  }
}

// Only the first call acts, so the destructor may follow an explicit stop(). It must not run on
// one of the server's own threads, since it joins them. The gate closes first: once its lock is
// won, no worker is still delivering a reply, and later ones are dropped.
void ShellServer::stop() {
  if (impl_->stopping.exchange(true)) return;
  {
    std::lock_guard lock(impl_->reply_gate->mutex);
    impl_->reply_gate->open = false;
  }
  asio::post(impl_->io, [this] {
    boost::system::error_code ec;
    impl_->acceptor.close(ec);
  });
  {
    std::lock_guard lock(impl_->channels_mutex);
    for (auto& w : impl_->channels) {
      if (auto c = w.lock()) c->close();
    }
  }
  impl_->work.reset();
  // Handlers still queued are not waited for; the joins make sure that none is running when the
  // state is destroyed.
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
}

// Builds one frame and shares it with all channels: event "tick" with payload 5 reads
// {"event":"tick","payload":5}. The lock is held while sending, so a channel's send() must not
// call back into broadcast() or add_channel().
void ShellServer::broadcast(std::string_view event, const Json& payload) {
  // The payload is written once, straight into the message's body.
  auto frame = std::make_shared<OutFrame>();
  // Progress text with broken UTF-8 must not end a job: replace, never throw.
  frame->head = "{\"event\":" + dump_lenient(Json(std::string(event))) + ",\"payload\":";
  frame->body = dump_lenient(payload);
  frame->tail = "}";
  std::shared_ptr<const OutFrame> shared = std::move(frame);
  std::lock_guard lock(impl_->channels_mutex);
  // One pass both sends and tidies up: only a channel that is gone returns true and is erased.
  std::erase_if(impl_->channels, [&](const std::weak_ptr<EventChannel>& w) {
    auto c = w.lock();
    if (!c) return true;
    c->send(shared);
    return false;
  });
}

}  // namespace dv::shell
