// One SSH session shared by every relay of a tunnel. A libssh session may be
// used from one thread only, so one thread of its own owns it: it opens the
// direct TCP/IP channels the relays ask for and moves their bytes, while the
// relays' sockets run on the tunnel event loop and talk to it by messages.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/ip/tcp.hpp>

#include "db/tunnels/ssh_login.h"
#include "db/tunnels/ssh_settings.h"

namespace dv::db::tunnels {

class SshOwner;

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
  // Starts the owner thread on the authenticated session.
  SshClient(SshSessionPtr session, const SshTunnelSettings& settings);
  // The last share ends the session (its thread closes it).
  ~SshClient();
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  // Carries one local connection through a new channel to host:port as
  // the SSH server sees them. Nothing is reported: a channel that cannot
  // be opened closes the socket.
  static void relay(const std::shared_ptr<SshClient>& client, boost::asio::ip::tcp::socket socket,
                    const std::string& target_host, std::uint16_t target_port);

  // Ends the session now: every relay's socket is closed, and on return
  // (unless called on the session's own thread) the thread, the libssh
  // session and its connection are gone. Shares held by relays stay valid.
  void close();

  // Whether the session still stands (the keep-alive or the server may end it).
  bool alive() const;

 private:
  friend class SshRelay;
  std::shared_ptr<SshOwner> owner_;
  std::thread thread_;
};

}  // namespace dv::db::tunnels
