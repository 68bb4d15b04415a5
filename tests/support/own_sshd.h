// An OpenSSH server of the test's own: the test sshd's settings, keys and
// user on a free loopback port, whose sessions the test may stop (SIGSTOP
// of every process the server forked for them) and continue, or kill, so
// that the shared server is never stalled or cut.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "platform/process/spawn.h"
#include "support/temp_dir.h"

namespace dv::test {

class OwnSshd {
 public:
  // Starts it from the test sshd's configuration (DV_SSH_CONFIG), up once
  // this returns; a failure is a test failure.
  OwnSshd();
  ~OwnSshd();
  OwnSshd(const OwnSshd&) = delete;
  OwnSshd& operator=(const OwnSshd&) = delete;

  std::uint16_t port() const { return port_; }
  // The listener keeps running; the open sessions and what they run stop.
  void stop_sessions();
  void continue_sessions();
  // SIGKILL of every process serving a session, waited for: their
  // connections are closed once this returns; the listener takes new ones.
  void kill_sessions();

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  dv::process::Child server_;
  std::vector<pid_t> stopped_;
};

}  // namespace dv::test
