// One SSH session: the relays of a tunnel, or the commands a backup runs
// on the server. A libssh session may be used from one thread only, so one
// thread of its own owns it: it opens the channels (direct TCP/IP for a
// relay, a session channel for a command) and moves their bytes, while the
// relays' sockets run on the tunnel event loop and the commands' callers on
// their own threads, and talk to it by messages.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <libssh/sftp.h>

#include "core/expected.h"
#include "db/engine_sockets.h"
#include "db/tunnels/ssh_login.h"

namespace dv::db::tunnels {

class SshOwner;
struct SshExecState;
struct SshSftpState;

// A keep-alive goes out when nothing has arrived for INTERVAL, and the
// session ends after COUNT_MAX of them went unanswered.
struct SshKeepAlive {
  std::chrono::milliseconds interval{30000};
  int count_max = 3;
};

// A backup session's keep-alive under the engines' read time limit: a
// server that answers nothing for about that long ends the session (at the
// fourth interval without a packet); none without a limit.
inline std::optional<SshKeepAlive> backup_keepalive() {
  const std::uint32_t seconds = dv::db::engine_read_timeout();
  if (seconds == 0) return std::nullopt;
  return SshKeepAlive{std::chrono::milliseconds(std::int64_t{seconds} * 250), 3};
}

struct SshExecFailure {
  enum class Kind {
    Open,  // no session channel could be opened
    Exec,  // the server did not start the command
    Io,    // the channel or the session broke while the command ran
  };
  Kind kind;
  std::string text;  // the SSH client's description
};

template <class T>
using SshExecResult = dv::Expected<T, SshExecFailure>;

// One command run on the server (an exec request on its own session
// channel). Every wait returns after at most `most`, and never later than
// kLongestWait, so that a caller can look for a cancel in between; a wait
// that comes back with nothing yet is no failure. Dropping the object
// closes the channel, and the server ends the command's input and output.
class SshExec {
 public:
  static constexpr std::chrono::milliseconds kLongestWait{250};
  // The standard output waiting for the caller: the server is not read
  // further (and, once libssh's window is full, sends no more) until the
  // caller takes it.
  static constexpr std::size_t kOutputChunk = 64 << 10;
  // The end of the standard error kept; the rest is dropped as it comes.
  static constexpr std::size_t kErrorTail = 4 << 10;

  struct Output {
    std::string bytes;   // up to kOutputChunk; empty when nothing came in time
    bool ended = false;  // the standard output has ended and all of it was taken
  };
  struct Exit {
    std::optional<int> status;  // as the server reported it
    std::string signal;         // the signal that ended the command, without "SIG"
  };

  ~SshExec();
  SshExec(const SshExec&) = delete;
  SshExec& operator=(const SshExec&) = delete;

  // true once the server has started the command.
  SshExecResult<bool> started(std::chrono::milliseconds most);
  // Appends BYTES to the command's standard input; EOF ends the input after
  // them. May be called before the command has started.
  void send_input(std::string bytes, bool eof = false);
  // true once everything given to send_input is written (with the end).
  SshExecResult<bool> input_written(std::chrono::milliseconds most);
  // The standard output that came, taken from the session.
  SshExecResult<Output> read_output(std::chrono::milliseconds most);
  // The command's end, once the server has closed the channel; nothing yet
  // before that. Standard output the caller has not taken is dropped.
  SshExecResult<std::optional<Exit>> finished(std::chrono::milliseconds most);
  // The last kErrorTail bytes of the standard error so far.
  std::string error_tail() const;

 private:
  friend class SshClient;
  SshExec(std::shared_ptr<SshOwner> owner, std::shared_ptr<SshExecState> state);
  std::shared_ptr<SshOwner> owner_;
  std::shared_ptr<SshExecState> state_;
};

struct SshSftpFailure {
  enum class Kind {
    Channel,    // no session channel could be opened
    Subsystem,  // the subsystem request could not be sent
    Start,      // the SFTP client could not start (refused, closed, no answer)
    Gone,       // the session has ended
    TimedOut,   // the server did not answer within kRequestDeadline
    Cancelled,  // the caller gave up waiting
  };
  Kind kind;
  std::string text;
};

template <class T>
using SshSftpResult = dv::Expected<T, SshSftpFailure>;

// The "sftp" subsystem on a session channel of the session, driven by its
// owner thread with libssh's SFTP calls, one request at a time. libssh
// cannot leave a request half read, so a request not answered within
// kRequestDeadline, or one whose caller gives up, ends the whole session.
class SshSftp {
 public:
  static constexpr std::chrono::seconds kRequestDeadline{10};
  // How often a waiting caller's cancel test is asked.
  static constexpr std::chrono::milliseconds kCancelTick{100};
  using Cancelled = std::function<bool()>;

  // Frees the SFTP session (and its channel) on the owner thread.
  ~SshSftp();
  SshSftp(const SshSftp&) = delete;
  SshSftp& operator=(const SshSftp&) = delete;

  // Runs JOB on the owner thread. JOB owns what it touches: after a time-out
  // or a cancel it may still run while the session is being torn down.
  template <class T>
  SshSftpResult<T> call(std::function<T(sftp_session)> job, const Cancelled& cancelled = {}) {
    auto out = std::make_shared<std::optional<T>>();
    auto ran = run([out, job = std::move(job)](sftp_session s) { out->emplace(job(s)); }, cancelled);
    if (!ran) return dv::unexpected(std::move(ran).error());
    return std::move(**out);
  }

 private:
  friend class SshClient;
  SshSftp(std::shared_ptr<SshOwner> owner, std::shared_ptr<SshSftpState> state);
  SshSftpResult<void> run(std::function<void(sftp_session)> job, const Cancelled& cancelled);
  std::shared_ptr<SshOwner> owner_;
  std::shared_ptr<SshSftpState> state_;
};

// SSH sessions whose thread has not finished closing them yet (a session
// outlives its tunnel while a relay still runs); tests wait for none.
std::size_t running_ssh_sessions();

// What the relays of every session handed from the SSH thread to their
// sockets so far: bytes and hand-overs (each a round trip between the two
// threads, so their mean size bounds the throughput).
struct SshDownCounts {
  std::uint64_t bytes = 0;
  std::uint64_t handovers = 0;
};
SshDownCounts ssh_down_counts();

class SshClient {
 public:
  // Starts the owner thread on the authenticated session. Without a
  // keep-alive the session waits for the server as long as TCP does.
  SshClient(SshSessionPtr session, std::optional<SshKeepAlive> keepalive);
  // The last share ends the session (its thread closes it).
  ~SshClient();
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  // Carries one local connection through a new channel to host:port as
  // the SSH server sees them. Nothing is reported: a channel that cannot
  // be opened closes the socket.
  static void relay(const std::shared_ptr<SshClient>& client, boost::asio::ip::tcp::socket socket,
                    const std::string& target_host, std::uint16_t target_port);

  // Runs COMMAND (a line for the user's shell) on a new session channel of
  // this session. Returns at once; the command's started() tells how it went.
  std::unique_ptr<SshExec> exec(const std::string& command);

  // Opens a session channel, asks for the "sftp" subsystem and starts the
  // SFTP client on it (each step within the request deadline).
  SshSftpResult<std::unique_ptr<SshSftp>> sftp();

  // Ends the session now: every relay's socket is closed, every command
  // fails, and on return (unless called on the session's own thread) the
  // thread, the libssh session and its connection are gone. Shares held by
  // relays stay valid. libssh says goodbye first: a disconnect message of
  // reason 11 (by application) with its own description, "Bye Bye", and no
  // language tag; it allows no empty description.
  void close();
  // The same: for a caller that means to end the session politely.
  void disconnect() { close(); }

  // Whether the session still stands (the keep-alive or the server may end it).
  bool alive() const;

 private:
  friend class SshRelay;
  std::shared_ptr<SshOwner> owner_;
  std::thread thread_;
};

}  // namespace dv::db::tunnels
