#include "db/tunnels/ssh_client.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <list>
#include <optional>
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

// What a command's caller and the owner thread share, under `mutex`. The
// owner alone writes what the server said; the caller alone takes output.
struct SshExecState {
  explicit SshExecState(std::string c) : command(std::move(c)) {}
  const std::string command;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::optional<SshExecFailure> failure;
  bool started = false;
  std::string input;  // given, not yet handed to the owner
  bool input_eof = false, input_done = true;
  std::string output;
  bool output_ended = false;
  std::string error_tail;
  std::optional<SshExec::Exit> exit;  // set when the server closed the channel

  void fail(SshExecFailure::Kind kind, std::string text) {
    {
      std::lock_guard lock(mutex);
      if (!failure && !exit) failure = SshExecFailure{kind, std::move(text)};
    }
    changed.notify_all();
  }
};

// An SFTP session: the owner alone touches `sftp`; a job's caller and the
// owner share the job under `mutex`.
struct SshSftpState {
  sftp_session sftp = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
};

struct SshSftpJob {
  std::function<void(sftp_session)> fn;  // empty for the opening
  bool done = false;
  std::optional<SshSftpFailure> failure;
};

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
  enum class Msg { Open, Up, UpEof, DownDone, Close, Exec, ExecClose, SftpOpen, SftpRun, SftpClose };

  SshOwner(SshSessionPtr session, std::optional<SshKeepAlive> keepalive)
      : session_(std::move(session)),
        keepalive_(keepalive),
        wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        socket_(ssh_get_fd(session_.get())) {}
  ~SshOwner() {
    if (wake_ >= 0) close(wake_);
  }

  // Dropped once the loop has ended: a relay closed by the end of its
  // session must not park itself (and so the session) in the inbox.
  void send(Msg m, std::shared_ptr<SshRelay> r, std::size_t n = 0) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      inbox_.push_back({m, std::move(r), n, nullptr, nullptr, nullptr});
    }
    wake();
  }
  // False once the loop has ended.
  bool send(Msg m, std::shared_ptr<SshExecState> e) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
      inbox_.push_back({m, nullptr, 0, std::move(e), nullptr, nullptr});
    }
    wake();
    return true;
  }
  // False once the loop has ended.
  bool send(Msg m, std::shared_ptr<SshSftpState> s, std::shared_ptr<SshSftpJob> j) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
      inbox_.push_back({m, nullptr, 0, nullptr, std::move(s), std::move(j)});
    }
    wake();
    return true;
  }
  // Breaks off whatever the owner waits for in a blocking SFTP call: the
  // connection is shut, so libssh's read fails and the session ends.
  void interrupt() {
    std::lock_guard lock(mutex_);
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }
  // A command's caller changed what the owner serves (input, room for output).
  void wake() {
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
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
    std::shared_ptr<SshExecState> exec;
    std::shared_ptr<SshSftpState> sftp;
    std::shared_ptr<SshSftpJob> job;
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
  // A command's channel. What libssh reports through callbacks is kept
  // here first: they run inside libssh calls, with nothing locked.
  struct ExecChan {
    SshOwner* owner = nullptr;
    std::shared_ptr<SshExecState> state;
    ssh_channel ch = nullptr;
    bool open = false, requested = false;
    std::string input;  // taken from the caller, not yet written
    std::size_t input_off = 0;
    bool eof_wanted = false, eof_sent = false;
    bool output_ended = false;
    std::optional<int> exit_status;
    std::string exit_signal;
    std::unique_ptr<ssh_channel_callbacks_struct> callbacks;
  };

  void handle(Item& item);
  void watch(Chan& c);
  void close_all(bool close_relays = true);
  bool serve(Chan& c, bool& progress);
  void watch(ExecChan& e);
  bool serve(ExecChan& e, bool& progress);
  void end_execs(const char* why);
  void handle_sftp(Item& item);
  void end_sftps();
  void session_ended();
  static void free_channel(Chan& c);
  static void free_channel(ExecChan& e);
  template <class F>
  static void tell(const std::shared_ptr<SshRelay>& r, F f) {
    asio::post(r->socket.get_executor(), [r, f] { f(*r); });
  }

  SshSessionPtr session_;
  const std::optional<SshKeepAlive> keepalive_;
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
  std::list<ExecChan> execs_;  // stable addresses: the callbacks point at them
  std::vector<std::shared_ptr<SshSftpState>> sftps_;
  int socket_;  // the session's connection, -1 (under mutex_) once it is closed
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
  end_execs("SSH oturumu sona erdi");
  end_sftps();
}

void SshOwner::end_sftps() {
  for (auto& st : sftps_)
    if (st->sftp) {
      sftp_free(st->sftp);  // its channel with it
      st->sftp = nullptr;
    }
  sftps_.clear();
}

namespace {

void finish_sftp_job(SshSftpState& st, SshSftpJob& job, std::optional<SshSftpFailure> failure) {
  {
    std::lock_guard lock(st.mutex);
    job.failure = std::move(failure);
    job.done = true;
  }
  st.changed.notify_all();
}

}  // namespace

// The SFTP calls block: the session is blocking while they run, and no
// relay or command of it moves meanwhile (a backup's session has none).
void SshOwner::handle_sftp(Item& item) {
  SshSftpState& st = *item.sftp;
  using Kind = SshSftpFailure::Kind;
  if (item.msg == Msg::SftpClose) {
    if (st.sftp) sftp_free(st.sftp);
    st.sftp = nullptr;
    std::erase(sftps_, item.sftp);
    return;
  }
  SshSftpJob& job = *item.job;
  if (!alive || (item.msg == Msg::SftpRun && !st.sftp))
    return finish_sftp_job(st, job, SshSftpFailure{Kind::Gone, "SSH oturumu sona erdi"});
  ssh_session s = session_.get();
  std::optional<SshSftpFailure> failure;
  ssh_set_blocking(s, 1);
  if (item.msg == Msg::SftpOpen) {
    ssh_channel ch = ssh_channel_new(s);
    if (!ch || ssh_channel_open_session(ch) != SSH_OK) {
      failure = SshSftpFailure{Kind::Channel, ssh_get_error(s)};
      if (ch) ssh_channel_free(ch);
    } else if (ssh_channel_request_subsystem(ch, "sftp") != SSH_OK) {
      // A refusal shows as the client's failure to start, as a server that
      // starts no SFTP answers nothing else.
      const bool denied = ssh_get_error_code(s) == SSH_REQUEST_DENIED;
      failure = SshSftpFailure{denied ? Kind::Start : Kind::Subsystem, ssh_get_error(s)};
      ssh_channel_free(ch);
    } else if (sftp_session sf = sftp_new_channel(s, ch); !sf) {
      failure = SshSftpFailure{Kind::Start, ssh_get_error(s)};
      ssh_channel_free(ch);
    } else if (sftp_init(sf) != SSH_OK) {
      failure = SshSftpFailure{Kind::Start, ssh_get_error(s)};
      sftp_free(sf);
    } else {
      st.sftp = sf;
      sftps_.push_back(item.sftp);
    }
  } else {
    job.fn(st.sftp);
  }
  if (ssh_is_connected(s)) {
    ssh_set_blocking(s, 0);
  } else {
    session_ended();
  }
  finish_sftp_job(st, job, std::move(failure));
}

void SshOwner::free_channel(ExecChan& e) {
  if (!e.ch) return;
  if (e.callbacks) ssh_remove_channel_callbacks(e.ch, e.callbacks.get());
  if (e.open && !ssh_channel_is_closed(e.ch)) ssh_channel_close(e.ch);
  ssh_channel_free(e.ch);
  e.ch = nullptr;
}

void SshOwner::end_execs(const char* why) {
  for (auto& e : execs_) {
    free_channel(e);
    e.state->fail(SshExecFailure::Kind::Io, why);
  }
  execs_.clear();
}

void SshOwner::watch(ExecChan& e) {
  e.callbacks = std::make_unique<ssh_channel_callbacks_struct>();
  auto* cb = e.callbacks.get();
  *cb = {};
  ssh_callbacks_init(cb);
  cb->userdata = &e;
  cb->channel_data_function = [](ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
    static_cast<ExecChan*>(self)->owner->stirred_ = true;
    return 0;
  };
  cb->channel_eof_function = [](ssh_session, ssh_channel, void* self) {
    static_cast<ExecChan*>(self)->owner->stirred_ = true;
  };
  cb->channel_close_function = [](ssh_session, ssh_channel, void* self) {
    static_cast<ExecChan*>(self)->owner->stirred_ = true;
  };
  cb->channel_write_wontblock_function = [](ssh_session, ssh_channel, std::uint32_t, void* self) {
    static_cast<ExecChan*>(self)->owner->stirred_ = true;
    return 0;
  };
  cb->channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
    static_cast<ExecChan*>(self)->exit_status = status;
  };
  cb->channel_exit_signal_function = [](ssh_session, ssh_channel, const char* signal, int, const char*, const char*,
                                        void* self) { static_cast<ExecChan*>(self)->exit_signal = signal ? signal : ""; };
  ssh_set_channel_callbacks(e.ch, cb);
}

// Moves what can move without waiting; false when the command is done
// with (ended, failed, or its caller let it go).
bool SshOwner::serve(ExecChan& e, bool& progress) {
  SshExecState& st = *e.state;
  ssh_session s = session_.get();
  const auto fail = [&](SshExecFailure::Kind kind) {
    st.fail(kind, ssh_get_error(s));
    return false;
  };
  if (!e.open) {
    const int rc = ssh_channel_open_session(e.ch);
    if (rc == SSH_AGAIN) return true;
    if (rc != SSH_OK) return fail(SshExecFailure::Kind::Open);
    e.open = true;
    progress = true;
  }
  if (!e.requested) {
    const int rc = ssh_channel_request_exec(e.ch, st.command.c_str());
    if (rc == SSH_AGAIN) return true;
    if (rc != SSH_OK) return fail(SshExecFailure::Kind::Exec);
    e.requested = true;
    progress = true;
    {
      std::lock_guard lock(st.mutex);
      st.started = true;
    }
    st.changed.notify_all();
  }
  // What the caller gave, and the room it left for output.
  std::size_t room;
  {
    std::lock_guard lock(st.mutex);
    if (!st.input.empty()) {
      e.input.erase(0, e.input_off);
      e.input_off = 0;
      e.input += st.input;
      st.input.clear();
    }
    e.eof_wanted = e.eof_wanted || st.input_eof;
    room = SshExec::kOutputChunk - st.output.size();
  }
  bool input_done_now = false;
  if (e.input_off < e.input.size()) {
    // Never more than the window: a non-blocking write must not wait for it.
    const std::uint32_t window = ssh_channel_window_size(e.ch);
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(window, e.input.size() - e.input_off));
    if (n > 0) {
      const int rc = ssh_channel_write(e.ch, e.input.data() + e.input_off, n);
      if (rc < 0) return fail(SshExecFailure::Kind::Io);
      e.input_off += static_cast<std::size_t>(rc);
      progress = progress || rc > 0;
    }
  }
  if (e.input_off == e.input.size()) {
    if (!e.input.empty()) {
      OPENSSL_cleanse(e.input.data(), e.input.size());  // it may be a password
      e.input.clear();
      e.input_off = 0;
    }
    if (e.eof_wanted && !e.eof_sent && !ssh_channel_is_closed(e.ch)) {
      ssh_channel_send_eof(e.ch);
      e.eof_sent = true;
      progress = true;
    }
    input_done_now = !e.eof_wanted || e.eof_sent;
  }
  std::array<char, 4096> err{};
  std::string err_got;
  int n;
  while ((n = ssh_channel_read_nonblocking(e.ch, err.data(), err.size(), 1)) > 0)
    err_got.append(err.data(), static_cast<std::size_t>(n));
  std::string got;
  n = 0;
  if (room > 0 && !e.output_ended) {
    got.resize(room);
    std::size_t filled = 0;
    while (filled < room && (n = ssh_channel_read_nonblocking(e.ch, got.data() + filled,
                                                             static_cast<std::uint32_t>(room - filled), 0)) > 0)
      filled += static_cast<std::size_t>(n);
    got.resize(filled);
    if (filled == 0 && (n == SSH_EOF || ssh_channel_is_eof(e.ch) || ssh_channel_is_closed(e.ch))) {
      e.output_ended = true;
    } else if (filled == 0 && n < 0) {
      return fail(SshExecFailure::Kind::Io);
    }
  }
  // Closed by the server, and nothing of it left unread but what the
  // caller has not taken.
  const bool closed = ssh_channel_is_closed(e.ch) && ssh_channel_poll(e.ch, 1) <= 0 &&
                      (e.output_ended || ssh_channel_poll(e.ch, 0) <= 0);
  const bool changed = !got.empty() || !err_got.empty() || e.output_ended || closed || input_done_now;
  if (changed) {
    progress = progress || !got.empty() || !err_got.empty();
    std::lock_guard lock(st.mutex);
    st.output += got;
    st.error_tail += err_got;
    if (st.error_tail.size() > SshExec::kErrorTail)
      st.error_tail.erase(0, st.error_tail.size() - SshExec::kErrorTail);
    if (e.output_ended) st.output_ended = true;
    st.input_done = input_done_now && st.input.empty();
    if (closed) {
      st.output_ended = true;
      st.exit = SshExec::Exit{e.exit_status, e.exit_signal};
    }
  }
  if (changed) st.changed.notify_all();
  return !closed;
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
    case Msg::Exec: {
      if (!alive) return item.exec->fail(SshExecFailure::Kind::Open, "SSH oturumu sona erdi");
      ExecChan& e = execs_.emplace_back();
      e.owner = this;
      e.state = item.exec;
      e.ch = ssh_channel_new(session_.get());
      if (!e.ch) {
        e.state->fail(SshExecFailure::Kind::Open, ssh_get_error(session_.get()));
        execs_.pop_back();
        return;
      }
      watch(e);
      return;
    }
    case Msg::SftpOpen:
    case Msg::SftpRun:
    case Msg::SftpClose:
      return handle_sftp(item);
    case Msg::ExecClose:
      for (auto e = execs_.begin(); e != execs_.end(); ++e) {
        if (e->state != item.exec) continue;
        free_channel(*e);
        execs_.erase(e);
        break;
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
  const auto never = Clock::time_point::max();
  const auto keepalive_after = [&] { return keepalive_ ? Clock::now() + keepalive_->interval : never; };
  auto next_keepalive = keepalive_after();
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
    } else if (alive && keepalive_) {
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
    for (auto it = execs_.begin(); it != execs_.end();) {
      if (serve(*it, busy)) {
        ++it;
        continue;
      }
      free_channel(*it);
      it = execs_.erase(it);
    }
    busy = busy || stirred_;
    // Whichever call read it, something came from the server: it still answers.
    if (received.in_packets != packets_seen) {
      packets_seen = received.in_packets;
      unanswered = 0;
      next_keepalive = keepalive_after();
    }
    if (keepalive_ && Clock::now() >= next_keepalive) {
      if (unanswered >= keepalive_->count_max) {
        session_ended();
        continue;
      }
      // A request that wants a reply; the second call sends it when the
      // first only settled the previous one's answer.
      ssh_send_keepalive(s);
      ssh_send_keepalive(s);
      ++unanswered;
      next_keepalive = keepalive_after();
    }
  }
  bool close_relays;
  {
    std::lock_guard lock(mutex_);
    close_relays = close_relays_;
  }
  alive = false;
  close_all(close_relays);
  end_execs("SSH oturumu kapatıldı");
  end_sftps();
  {
    std::lock_guard lock(mutex_);
    socket_ = -1;
  }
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
  for (auto& item : work) {
    if (item.sftp) {
      if (item.job)
        finish_sftp_job(*item.sftp, *item.job, SshSftpFailure{SshSftpFailure::Kind::Gone, "SSH oturumu kapatıldı"});
    } else if (item.exec) {
      if (item.msg == Msg::Exec) item.exec->fail(SshExecFailure::Kind::Open, "SSH oturumu kapatıldı");
    } else if (close_relays) {
      tell(item.relay, [](SshRelay& r) { r.closed(); });
    }
  }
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

SshClient::SshClient(SshSessionPtr session, std::optional<SshKeepAlive> keepalive)
    : owner_(std::make_shared<SshOwner>(std::move(session), keepalive)) {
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

std::unique_ptr<SshExec> SshClient::exec(const std::string& command) {
  auto state = std::make_shared<SshExecState>(command);
  if (!owner_->send(SshOwner::Msg::Exec, state)) state->fail(SshExecFailure::Kind::Open, "SSH oturumu kapatıldı");
  return std::unique_ptr<SshExec>(new SshExec(owner_, std::move(state)));
}

SshExec::SshExec(std::shared_ptr<SshOwner> owner, std::shared_ptr<SshExecState> state)
    : owner_(std::move(owner)), state_(std::move(state)) {}

SshExec::~SshExec() { (void)owner_->send(SshOwner::Msg::ExecClose, state_); }

namespace {

// Waits until DONE holds under the state's lock, or a failure, or MOST
// (never more than the longest wait) has passed.
template <class Done>
bool wait_for(SshExecState& st, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds most, Done done) {
  const auto wait = std::clamp(most, std::chrono::milliseconds(0), SshExec::kLongestWait);
  return st.changed.wait_for(lock, wait, [&] { return st.failure.has_value() || done(); });
}

}  // namespace

SshExecResult<bool> SshExec::started(std::chrono::milliseconds most) {
  std::unique_lock lock(state_->mutex);
  wait_for(*state_, lock, most, [&] { return state_->started; });
  // A command that started and failed later reports that on its next read.
  if (state_->started) return true;
  if (state_->failure) return dv::unexpected(*state_->failure);
  return false;
}

void SshExec::send_input(std::string bytes, bool eof) {
  {
    std::lock_guard lock(state_->mutex);
    state_->input += bytes;
    state_->input_eof = state_->input_eof || eof;
    state_->input_done = false;
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  owner_->wake();
}

SshExecResult<bool> SshExec::input_written(std::chrono::milliseconds most) {
  std::unique_lock lock(state_->mutex);
  wait_for(*state_, lock, most, [&] { return state_->input_done; });
  if (state_->input_done) return true;
  if (state_->failure) return dv::unexpected(*state_->failure);
  return false;
}

SshExecResult<SshExec::Output> SshExec::read_output(std::chrono::milliseconds most) {
  std::unique_lock lock(state_->mutex);
  wait_for(*state_, lock, most, [&] { return !state_->output.empty() || state_->output_ended; });
  Output out;
  out.bytes.swap(state_->output);
  if (!out.bytes.empty()) {
    lock.unlock();
    owner_->wake();  // room for more
    return out;
  }
  out.ended = state_->output_ended;
  if (!out.ended && state_->failure) return dv::unexpected(*state_->failure);
  return out;
}

SshExecResult<std::optional<SshExec::Exit>> SshExec::finished(std::chrono::milliseconds most) {
  std::unique_lock lock(state_->mutex);
  // Output nobody takes would hold the server back, and the end with it.
  if (!state_->output.empty()) {
    state_->output.clear();
    owner_->wake();
  }
  wait_for(*state_, lock, most, [&] {
    if (!state_->output.empty()) {
      state_->output.clear();
      owner_->wake();
    }
    return state_->exit.has_value();
  });
  if (state_->exit) return std::optional<Exit>(*state_->exit);
  if (state_->failure) return dv::unexpected(*state_->failure);
  return std::optional<Exit>();
}

std::string SshExec::error_tail() const {
  std::lock_guard lock(state_->mutex);
  return state_->error_tail;
}

namespace {

// Waits for the owner to finish JOB: at most the request deadline, asking
// CANCELLED every tick. A request given up on ends the session.
SshSftpResult<void> await_sftp(SshOwner& owner, SshSftpState& st, SshSftpJob& job,
                               const SshSftp::Cancelled& cancelled) {
  using Kind = SshSftpFailure::Kind;
  const auto deadline = Clock::now() + SshSftp::kRequestDeadline;
  std::unique_lock lock(st.mutex);
  for (;;) {
    if (job.done) {
      if (job.failure) return dv::unexpected(*job.failure);
      return {};
    }
    const auto now = Clock::now();
    std::optional<SshSftpFailure> given_up;
    if (cancelled && cancelled()) {
      given_up = SshSftpFailure{Kind::Cancelled, "SFTP isteği iptal edildi"};
    } else if (now >= deadline) {
      given_up = SshSftpFailure{Kind::TimedOut, "SFTP isteği 10 saniye içinde yanıtlanmadı"};
    }
    if (given_up) {
      lock.unlock();
      owner.interrupt();
      return dv::unexpected(std::move(*given_up));
    }
    st.changed.wait_until(lock, std::min(deadline, now + SshSftp::kCancelTick));
  }
}

}  // namespace

SshSftpResult<std::unique_ptr<SshSftp>> SshClient::sftp() {
  auto st = std::make_shared<SshSftpState>();
  auto job = std::make_shared<SshSftpJob>();
  if (!owner_->send(SshOwner::Msg::SftpOpen, st, job))
    return dv::unexpected(SshSftpFailure{SshSftpFailure::Kind::Gone, "SSH oturumu kapatıldı"});
  auto opened = await_sftp(*owner_, *st, *job, {});
  if (!opened) return dv::unexpected(std::move(opened).error());
  return std::unique_ptr<SshSftp>(new SshSftp(owner_, std::move(st)));
}

SshSftp::SshSftp(std::shared_ptr<SshOwner> owner, std::shared_ptr<SshSftpState> state)
    : owner_(std::move(owner)), state_(std::move(state)) {}

SshSftp::~SshSftp() { (void)owner_->send(SshOwner::Msg::SftpClose, state_, nullptr); }

SshSftpResult<void> SshSftp::run(std::function<void(sftp_session)> job, const Cancelled& cancelled) {
  auto j = std::make_shared<SshSftpJob>();
  j->fn = std::move(job);
  if (!owner_->send(SshOwner::Msg::SftpRun, state_, j))
    return dv::unexpected(SshSftpFailure{SshSftpFailure::Kind::Gone, "SSH oturumu kapatıldı"});
  return await_sftp(*owner_, *state_, *j, cancelled);
}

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
