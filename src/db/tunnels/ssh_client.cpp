// One SSH session and its owner thread.
//
// The thread. SshClient starts one thread per session, running
// SshOwner::run(); it alone calls libssh on the session and its channels,
// which are not safe to share. Everyone else talks to it through the inbox
// (send(), under mutex_), and wakes it with the eventfd. The loop: take the
// inbox, handle() each item, poll libssh once, then serve() every relay
// channel and command until none moves, and send keepalives on schedule.
//
// The buffers.
//   relay `up`    the socket side fills it and hands it over (Msg::Up); the
//                 owner writes it to the channel and gives it back (read_up).
//   relay `down`  the owner fills it from the channel and hands it over
//                 (write_down); the socket side gives it back (Msg::DownDone).
//   command       SshExecState under its mutex: the caller appends input,
//                 the owner moves it into ExecChan::input and writes it;
//                 the owner appends output up to kOutputChunk, the caller
//                 takes it and wakes the owner for more.
//   SFTP          sftp_session is the owner's alone; a job's function runs
//                 on the owner thread while its caller waits on the state.
//
// How a channel ends.
//   relay    serve(Chan) answers false once both directions ended (or the
//            server closed it, or a write failed); run() frees the channel
//            and tells the relay closed(). A relay whose socket failed
//            sends Msg::Close and its channel is freed at once.
//   command  serve(ExecChan) answers false once the server closed the
//            channel and all of it was read (Exit set) or on a failure;
//            ~SshExec sends Msg::ExecClose for one its caller let go.
//   SFTP     ~SshSftp sends Msg::SftpClose, which frees the session.
//   all      session_ended() (connection lost, keepalives unanswered) and
//            the end of run() end every channel: relays closed, commands
//            and SFTP jobs failed with the session's end.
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
#include <vector>

#include <libssh/server.h>  // ssh_send_keepalive
#include <openssl/crypto.h>

#include "db/tunnels/ssh_owner.h"

namespace dv::db::tunnels {

using Clock = std::chrono::steady_clock;

namespace {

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

std::size_t running_ssh_sessions() {
  auto& r = running_owners();
  std::lock_guard lock(r.mutex);
  return r.owners.size();
}

SshOwner::SshOwner(SshSessionPtr session, std::optional<SshKeepAlive> keepalive)
    : session_(std::move(session)),
      keepalive_(keepalive),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      socket_(ssh_get_fd(session_.get())) {}

SshOwner::~SshOwner() {
  if (wake_ >= 0) close(wake_);
}

void SshOwner::interrupt() {
  std::lock_guard lock(mutex_);
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void SshOwner::wake() {
  const std::uint64_t one = 1;
  (void)!write(wake_, &one, sizeof one);
}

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

void finish_sftp_job(SshSftpState& st, SshSftpJob& job, std::optional<SshSftpFailure> failure) {
  {
    std::lock_guard lock(st.mutex);
    job.failure = std::move(failure);
    job.done = true;
  }
  st.changed.notify_all();
}

void SshOwner::end_sftps() {
  for (auto& st : sftps_)
    if (st->sftp) {
      sftp_free(st->sftp);  // its channel with it
      st->sftp = nullptr;
    }
  sftps_.clear();
}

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
    while (got < kSshChunk && (n = ssh_channel_read_nonblocking(c.ch, c.relay->down.data() + got,
                                                             static_cast<std::uint32_t>(kSshChunk - got), 0)) > 0)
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

}  // namespace dv::db::tunnels
