// The session's owner thread and what its front ends (commands, SFTP,
// relays) share with it. Private to db/tunnels: callers see ssh_client.h.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <libssh/callbacks.h>

#include "db/tunnels/ssh_client.h"

namespace dv::db::tunnels {

// One SSH packet carries up to 32 KiB; a hand-over may carry several.
inline constexpr std::size_t kSshChunk = 65536;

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

// One local connection. Its socket lives on the event loop; each buffer
// belongs to one side at a time: `up` to the owner from the moment it is
// handed over until the owner says it is written, `down` to the socket side
// from the moment the owner fills it until the socket side says it is sent.
class SshRelay : public std::enable_shared_from_this<SshRelay> {
 public:
  SshRelay(boost::asio::ip::tcp::socket s, std::shared_ptr<SshClient> c, std::string h, std::uint16_t p)
      : socket(std::move(s)), client(std::move(c)), host(std::move(h)), port(p) {}

  void start();
  void opened(bool ok);
  void read_up();
  void write_down(std::size_t n);
  void down_ended();
  void closed();

  boost::asio::ip::tcp::socket socket;
  std::shared_ptr<SshClient> client;  // the relay's share of the session
  const std::string host;
  const std::uint16_t port;
  std::array<char, kSshChunk> up{};
  std::array<char, kSshChunk> down{};

 private:
  void fail();
};

class SshOwner : public std::enable_shared_from_this<SshOwner> {
 public:
  enum class Msg { Open, Up, UpEof, DownDone, Close, Exec, ExecClose, SftpOpen, SftpRun, SftpClose };

  SshOwner(SshSessionPtr session, std::optional<SshKeepAlive> keepalive);
  ~SshOwner();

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
  void interrupt();
  // A command's caller changed what the owner serves (input, room for output).
  void wake();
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
    boost::asio::post(r->socket.get_executor(), [r, f] { f(*r); });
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

// Tells the caller of JOB that it is done, with FAILURE where it failed.
void finish_sftp_job(SshSftpState& st, SshSftpJob& job, std::optional<SshSftpFailure> failure);

}  // namespace dv::db::tunnels
