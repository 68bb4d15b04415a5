#include "db/tunnels/ssh_client.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <libssh/callbacks.h>
#include <libssh/server.h>  // ssh_send_keepalive
#include <openssl/crypto.h>

namespace dv::db::tunnels {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// One SSH packet carries up to 32 KiB; a hand-over may carry several.
constexpr std::size_t kChunk = 65536;
std::atomic<std::uint64_t> down_bytes{0}, down_handovers{0};

// The owners whose thread still runs. At exit the crypto library tears its
// state down while a detached owner may still be using it (a relay kept the
// session past its manager), so before that every owner is stopped and
// awaited.
struct RunningOwners {
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<std::weak_ptr<SshOwner>> owners;
};

RunningOwners& running_owners() {
  static auto* r = new RunningOwners();  // never freed: used until the last thread ends
  return *r;
}

void stop_owners_at_exit();

}  // namespace

SshDownCounts ssh_down_counts() { return {down_bytes, down_handovers}; }

std::size_t running_ssh_sessions() {
  auto& r = running_owners();
  std::lock_guard lock(r.mutex);
  return r.owners.size();
}

// One local connection. Its socket lives on the event loop; each buffer
// belongs to one side at a time: `up` to the owner from the moment it is
// handed over until the owner says it is written, `down` to the socket side
// from the moment the owner fills it until the socket side says it is sent.
class SshRelay : public std::enable_shared_from_this<SshRelay> {
 public:
  SshRelay(tcp::socket s, std::shared_ptr<SshClient> c, std::string h, std::uint16_t p)
      : socket(std::move(s)), client(std::move(c)), host(std::move(h)), port(p) {}

  void start();
  void opened(bool ok);
  void read_up();
  void write_down(std::size_t n);
  void down_ended();
  void closed();

  tcp::socket socket;
  std::shared_ptr<SshClient> client;  // the relay's share of the session
  const std::string host;
  const std::uint16_t port;
  std::array<char, kChunk> up{};
  std::array<char, kChunk> down{};

 private:
  void fail();
};

class SshOwner : public std::enable_shared_from_this<SshOwner> {
 public:
  enum class Msg { Open, Up, UpEof, DownDone, Close };

  SshOwner(SshSessionPtr session, const SshTunnelSettings& settings)
      : session_(std::move(session)), settings_(settings), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~SshOwner() {
    if (wake_ >= 0) close(wake_);
  }

  // Dropped once the loop has ended: a relay closed by the end of its
  // session must not park itself (and so the session) in the inbox.
  void send(Msg m, std::shared_ptr<SshRelay> r, std::size_t n = 0) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      inbox_.push_back({m, std::move(r), n});
    }
    wake();
  }
  // CLOSE_RELAYS: their sockets are closed as well. Not so at exit, where a
  // query still reading would report the end into the crypto library while
  // that is torn down.
  void request_stop(bool close_relays) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      close_relays_ = close_relays_ || close_relays;
    }
    wake();
  }
  void run();

  std::atomic<bool> alive{true};

 private:
  struct Item {
    Msg msg;
    std::shared_ptr<SshRelay> relay;
    std::size_t n;
  };
  struct Chan {
    std::shared_ptr<SshRelay> relay;
    ssh_channel ch = nullptr;
    bool open = false;
    std::size_t up_len = 0, up_off = 0;  // bytes of relay->up still to write
    bool up_eof = false, eof_sent = false;
    bool down_busy = false, down_ended = false;
    std::unique_ptr<ssh_channel_callbacks_struct> callbacks;
  };

  void wake() {
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }
  void handle(Item& item);
  void watch(Chan& c);
  void close_all(bool close_relays = true);
  bool serve(Chan& c, bool& progress);
  void session_ended();
  static void free_channel(Chan& c);
  template <class F>
  static void tell(const std::shared_ptr<SshRelay>& r, F f) {
    asio::post(r->socket.get_executor(), [r, f] { f(*r); });
  }

  SshSessionPtr session_;
  const SshTunnelSettings settings_;
  const int wake_;
  // Set by libssh whenever a channel got data, an end or window while some
  // other call read the socket: the loop then goes round again at once.
  bool stirred_ = false;
  std::mutex mutex_;
  std::vector<Item> inbox_;
  bool stop_ = false;
  bool close_relays_ = false;
  bool ended_ = false;
  std::unordered_map<SshRelay*, Chan> chans_;
};

void SshOwner::free_channel(Chan& c) {
  if (!c.ch) return;
  // libssh keeps a channel freed before the server closed it until the
  // server's close arrives, and runs its callbacks then: they must not
  // point at the Chan that is about to go.
  if (c.callbacks) ssh_remove_channel_callbacks(c.ch, c.callbacks.get());
  if (c.open) ssh_channel_close(c.ch);
  ssh_channel_free(c.ch);
  c.ch = nullptr;
}

void SshOwner::watch(Chan& c) {
  if (!c.ch) return;
  c.callbacks = std::make_unique<ssh_channel_callbacks_struct>();
  auto* cb = c.callbacks.get();
  *cb = {};
  ssh_callbacks_init(cb);
  cb->userdata = this;
  // Nothing is consumed here: the bytes stay in the channel for the loop.
  cb->channel_data_function = [](ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
    static_cast<SshOwner*>(self)->stirred_ = true;
    return 0;
  };
  cb->channel_eof_function = [](ssh_session, ssh_channel, void* self) { static_cast<SshOwner*>(self)->stirred_ = true; };
  cb->channel_close_function = [](ssh_session, ssh_channel, void* self) {
    static_cast<SshOwner*>(self)->stirred_ = true;
  };
  cb->channel_write_wontblock_function = [](ssh_session, ssh_channel, std::uint32_t, void* self) {
    static_cast<SshOwner*>(self)->stirred_ = true;
    return 0;
  };
  ssh_set_channel_callbacks(c.ch, cb);
}

void SshOwner::close_all(bool close_relays) {
  for (auto& [_, c] : chans_) {
    free_channel(c);
    if (close_relays) tell(c.relay, [](SshRelay& r) { r.closed(); });
  }
  chans_.clear();
}

// Every channel ends with its session; new connections are closed at once.
void SshOwner::session_ended() {
  alive = false;
  close_all();
}

void SshOwner::handle(Item& item) {
  SshRelay* key = item.relay.get();
  auto it = chans_.find(key);
  switch (item.msg) {
    case Msg::Open: {
      if (!alive) {
        tell(item.relay, [](SshRelay& r) { r.opened(false); });
        return;
      }
      Chan& c = chans_[key];
      c.relay = item.relay;
      c.ch = ssh_channel_new(session_.get());
      watch(c);
      return;
    }
    case Msg::Up:
      if (it != chans_.end()) {
        it->second.up_len = item.n;
        it->second.up_off = 0;
      }
      return;
    case Msg::UpEof:
      if (it != chans_.end()) it->second.up_eof = true;
      return;
    case Msg::DownDone:
      if (it != chans_.end()) it->second.down_busy = false;
      return;
    case Msg::Close:
      if (it != chans_.end()) {
        free_channel(it->second);
        chans_.erase(it);
      }
      return;
  }
}

// Moves what can move without waiting; false when the channel is done.
bool SshOwner::serve(Chan& c, bool& progress) {
  if (!c.ch) return false;
  if (!c.open) {
    // Originator 127.0.0.1:0, not the accepted socket's address.
    const int rc = ssh_channel_open_forward(c.ch, c.relay->host.c_str(), c.relay->port, "127.0.0.1", 0);
    if (rc == SSH_AGAIN) return true;
    if (rc != SSH_OK) {
      tell(c.relay, [](SshRelay& r) { r.opened(false); });
      return false;
    }
    c.open = true;
    progress = true;
    tell(c.relay, [](SshRelay& r) { r.opened(true); });
  }
  if (c.up_off < c.up_len) {
    // Never more than the window: a non-blocking write must not wait for it.
    const std::uint32_t room = ssh_channel_window_size(c.ch);
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(room, c.up_len - c.up_off));
    if (n > 0) {
      const int rc = ssh_channel_write(c.ch, c.relay->up.data() + c.up_off, n);
      if (rc < 0) return false;
      c.up_off += static_cast<std::size_t>(rc);
      progress = progress || rc > 0;
      if (c.up_off == c.up_len) {
        c.up_off = c.up_len = 0;
        tell(c.relay, [](SshRelay& r) { r.read_up(); });
      }
    }
  }
  if (c.up_eof && c.up_len == 0 && !c.eof_sent) {
    ssh_channel_send_eof(c.ch);
    c.eof_sent = true;
    progress = true;
  }
  if (!c.down_busy && !c.down_ended) {
    // One read gives at most the packet at hand; the buffer is filled with
    // all that has arrived, so that a hand-over to the socket side carries
    // many packets.
    std::size_t got = 0;
    int n = 0;
    while (got < kChunk && (n = ssh_channel_read_nonblocking(c.ch, c.relay->down.data() + got,
                                                             static_cast<std::uint32_t>(kChunk - got), 0)) > 0)
      got += static_cast<std::size_t>(n);
    if (got > 0) {
      c.down_busy = true;
      progress = true;
      tell(c.relay, [got](SshRelay& r) { r.write_down(got); });
    } else if (ssh_channel_is_eof(c.ch) || ssh_channel_is_closed(c.ch)) {
      c.down_ended = true;
      progress = true;
      tell(c.relay, [](SshRelay& r) { r.down_ended(); });
    } else if (n < 0) {
      return false;
    }
  }
  // Done when both directions have ended (or the server closed the channel).
  return !(c.down_ended && !c.down_busy && (c.eof_sent || ssh_channel_is_closed(c.ch)));
}

void SshOwner::run() {
  ssh_session s = session_.get();
  ssh_event event = ssh_event_new();
  ssh_event_add_session(event, s);
  auto next_keepalive = Clock::now() + settings_.keepalive_interval;
  int unanswered = 0;
  ssh_counter_struct received{};
  std::uint64_t packets_seen = 0;
  ssh_set_counters(s, nullptr, &received);
  bool busy = false;
  std::vector<Item> work;
  for (;;) {
    int timeout = -1;
    if (busy) {
      timeout = 0;
    } else if (alive) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_keepalive - Clock::now());
      timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
    }
    pollfd fds[2] = {{wake_, POLLIN, 0}, {alive ? ssh_get_fd(s) : -1, POLLIN, 0}};
    if (alive && (ssh_get_poll_flags(s) & SSH_WRITE_PENDING)) fds[1].events |= POLLOUT;
    poll(fds, 2, timeout);
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      (void)!read(wake_, &count, sizeof count);
    }
    {
      std::lock_guard lock(mutex_);
      work.swap(inbox_);
      if (stop_) break;
    }
    for (auto& item : work) handle(item);
    work.clear();
    busy = false;
    stirred_ = false;
    if (!alive) continue;
    if (ssh_event_dopoll(event, 0) == SSH_ERROR || !ssh_is_connected(s)) {
      session_ended();
      continue;
    }
    for (auto it = chans_.begin(); it != chans_.end();) {
      if (serve(it->second, busy)) {
        ++it;
        continue;
      }
      free_channel(it->second);
      tell(it->second.relay, [](SshRelay& r) { r.closed(); });
      it = chans_.erase(it);
    }
    busy = busy || stirred_;
    // Whichever call read it, something came from the server: it still answers.
    if (received.in_packets != packets_seen) {
      packets_seen = received.in_packets;
      unanswered = 0;
      next_keepalive = Clock::now() + settings_.keepalive_interval;
    }
    if (Clock::now() >= next_keepalive) {
      if (unanswered >= settings_.keepalive_count_max) {
        session_ended();
        continue;
      }
      // A request that wants a reply; the second call sends it when the
      // first only settled the previous one's answer.
      ssh_send_keepalive(s);
      ssh_send_keepalive(s);
      ++unanswered;
      next_keepalive = Clock::now() + settings_.keepalive_interval;
    }
  }
  bool close_relays;
  {
    std::lock_guard lock(mutex_);
    close_relays = close_relays_;
  }
  close_all(close_relays);
  ssh_set_counters(s, nullptr, nullptr);
  ssh_event_remove_session(event, s);
  ssh_event_free(event);
  session_.reset();
  // Relays that asked for something meanwhile are closed as well; letting
  // them go may end the last share of the client, here on its own thread.
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // Also what came in with the request to stop, taken but not handled.
    for (auto& item : inbox_) work.push_back(std::move(item));
    inbox_.clear();
  }
  if (close_relays)
    for (auto& item : work) tell(item.relay, [](SshRelay& r) { r.closed(); });
  work.clear();
}

namespace {

// Registered after the first session's key exchange, so after the crypto
// library's own exit handler, and therefore run before it.
void stop_owners_at_exit() {
  auto& r = running_owners();
  std::unique_lock lock(r.mutex);
  for (auto& w : r.owners)
    if (auto o = w.lock()) o->request_stop(false);
  r.ended.wait_for(lock, std::chrono::seconds(3), [&] { return r.owners.empty(); });
}

}  // namespace

SshClient::SshClient(SshSessionPtr session, const SshTunnelSettings& settings)
    : owner_(std::make_shared<SshOwner>(std::move(session), settings)) {
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(stop_owners_at_exit); });
  auto& r = running_owners();
  {
    std::lock_guard lock(r.mutex);
    r.owners.push_back(owner_);
  }
  thread_ = std::thread([owner = owner_] {
    owner->run();
    // Its crypto state goes now, not after the thread is said to be done.
    OPENSSL_thread_stop();
    auto& running = running_owners();
    std::lock_guard lock(running.mutex);
    std::erase_if(running.owners, [&](const auto& w) { return w.lock() == owner || w.expired(); });
    running.ended.notify_all();
  });
  pthread_setname_np(thread_.native_handle(), "dv-ssh-tunnel");
}

SshClient::~SshClient() { close(); }

void SshClient::close() {
  owner_->request_stop(true);
  if (!thread_.joinable()) return;
  // The last share may be let go by the owner's own thread (a relay it dropped).
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

bool SshClient::alive() const { return owner_->alive; }

void SshClient::relay(const std::shared_ptr<SshClient>& client, tcp::socket socket, const std::string& target_host,
                      std::uint16_t target_port) {
  std::make_shared<SshRelay>(std::move(socket), client, target_host, target_port)->start();
}

void SshRelay::start() {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  client->owner_->send(SshOwner::Msg::Open, shared_from_this());
}

void SshRelay::opened(bool ok) {
  if (!ok) return closed();
  read_up();
}

void SshRelay::read_up() {
  socket.async_read_some(asio::buffer(up), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
    if (!ec) return self->client->owner_->send(SshOwner::Msg::Up, self, n);
    if (ec == asio::error::eof) return self->client->owner_->send(SshOwner::Msg::UpEof, self);
    self->fail();
  });
}

void SshRelay::write_down(std::size_t n) {
  down_bytes += n;
  ++down_handovers;
  asio::async_write(socket, asio::buffer(down.data(), n), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
    if (ec) return self->fail();
    self->client->owner_->send(SshOwner::Msg::DownDone, self);
  });
}

void SshRelay::down_ended() {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

void SshRelay::closed() {
  boost::system::error_code ignored;
  socket.close(ignored);
}

void SshRelay::fail() {
  if (!socket.is_open()) return;
  closed();
  client->owner_->send(SshOwner::Msg::Close, shared_from_this());
}

}  // namespace dv::db::tunnels
