// A MariaDB server of the test's own, in a temporary folder on a free
// loopback port, that the test may kill, restart, stop and continue: the
// shared test servers must never be stalled or killed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/spawn.h"
#include "profiles/session_config.h"
#include "support/temp_dir.h"

namespace dv::test {

class OwnMariadb {
 public:
  // Creates the data folder and starts the server, with SERVER_OPTIONS added
  // to its command line; a failure is a test failure.
  explicit OwnMariadb(std::vector<std::string> server_options = {});
  ~OwnMariadb();
  OwnMariadb(const OwnMariadb&) = delete;
  OwnMariadb& operator=(const OwnMariadb&) = delete;

  bool running() const { return server_.pid() > 0; }
  // SIGKILL, waited for: every connection to it is dead once this returns.
  void kill9();
  // Starts it again on the same data and port (after kill9), up once this returns.
  void restart();
  void stop_signal();      // SIGSTOP: connections stay open, nothing answers
  void continue_signal();  // SIGCONT

  int pid() const { return server_.pid(); }
  std::uint16_t port() const { return port_; }
  const std::string& password() const { return password_; }
  // A plain TCP profile of the user dv, allowed everything.
  dv::profiles::SessionConfig profile() const;
  // Runs SQL with the mariadb client as root over the socket; its output.
  std::string sql(const std::string& text, const std::string& database = "") const;

 private:
  void start();

  TempDir dir_;
  std::uint16_t port_ = 0;
  std::string password_ = "own-Pw-1";
  std::vector<std::string> options_;
  dv::process::Child server_;
};

}  // namespace dv::test
