/*
 * Runs a private MariaDB server as a child process. The constructor lays out the data and
 * temporary folders, installs the system tables, starts the server and creates the dv account that
 * profile() logs in with. There are two ways in: the client program goes through the socket as
 * root, while profile() describes TCP on 127.0.0.1. The data folder, port and options outlive the
 * process, so start() can bring the same database back after kill9().
 */
#include "support/own_mariadb.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <thread>

#include "support/free_port.h"
#include "support/process.h"

namespace dv::test {

OwnMariadb::OwnMariadb(std::vector<std::string> server_options)
    : port_(free_loopback_port()), options_(std::move(server_options)) {
  const auto data = dir_.path() / "data";
  // A temporary folder of its own: servers set up at the same moment by
  // tests running side by side took each other's temporary tables in /tmp.
  std::filesystem::create_directories(dir_.path() / "tmp");
  // Normal authentication leaves root without a password, which the probe in start() and sql()
  // count on: both pass just -uroot.
  auto installed = run_process({"mariadb-install-db", "--no-defaults", "--user=root", "--datadir=" + data.string(),
                                "--tmpdir=" + (dir_.path() / "tmp").string(),
                                "--auth-root-authentication-method=normal"},
                               "");
  if (installed.exit_code != 0) {
    ADD_FAILURE() << "mariadb-install-db: " << installed.err;
    return;
  }
  start();
  sql("DELETE FROM mysql.global_priv WHERE User='';\nFLUSH PRIVILEGES;\n"
      "CREATE USER 'dv'@'127.0.0.1' IDENTIFIED BY '" + password_ + "';\n"
      "GRANT ALL ON *.* TO 'dv'@'127.0.0.1';\n");
}

OwnMariadb::~OwnMariadb() {
  if (!running()) return;
  continue_signal();
  kill9();
}

void OwnMariadb::start() {
  const auto d = dir_.path();
  std::vector<std::string> argv{"mariadbd", "--no-defaults", "--user=root", "--datadir=" + (d / "data").string(),
                                "--socket=" + (d / "sock").string(), "--tmpdir=" + (d / "tmp").string(),
                                "--port=" + std::to_string(port_),
                                "--bind-address=127.0.0.1", "--skip-name-resolve",
                                "--log-error=" + (d / "error.log").string(), "--innodb-buffer-pool-size=32M"};
  // Added last, so an option given by the test overrides the same one above.
  argv.insert(argv.end(), options_.begin(), options_.end());
  dv::process::SpawnOptions o(std::move(argv));
  o.in = o.out = o.err = dv::process::Stdio::null;
  o.kill_on_drop = true;
  auto c = dv::process::spawn(o);
  if (!c) {
    ADD_FAILURE() << "mariadbd: " << c.error();
    return;
  }
  server_ = std::move(*c);
  // Up once the client gets in over the socket (it fails fast while the
  // server is starting, so this waits on the server, not on a clock).
  for (int i = 0; i < 600; ++i) {
    auto r = run_process({"mariadb", "--no-defaults", "--socket=" + (d / "sock").string(), "-uroot", "-e", "SELECT 1"},
                         "");
    if (r.exit_code == 0) return;
    // Doubles as the pause between tries: 600 of them at 100 ms give the server at least a minute,
    // and a server that has already exited ends the loop early.
    auto ended = server_.wait_for(std::chrono::milliseconds(100));
    if (ended && *ended) {
      ADD_FAILURE() << "mariadbd ended while starting; see " << (d / "error.log");
      server_ = {};
      return;
    }
  }
  ADD_FAILURE() << "mariadbd did not come up; see " << (d / "error.log");
}

void OwnMariadb::kill9() {
  if (!running()) return;
  (void)server_.kill();
  (void)server_.wait();
  // Without a pid running() is false, so the destructor and a second kill9() do nothing.
  server_ = {};
}

void OwnMariadb::restart() {
  kill9();
  start();
}

void OwnMariadb::stop_signal() { ::kill(server_.pid(), SIGSTOP); }
void OwnMariadb::continue_signal() { ::kill(server_.pid(), SIGCONT); }

dv::profiles::SessionConfig OwnMariadb::profile() const {
  dv::profiles::SessionConfig p;
  p.id = "own";
  p.name = "own";
  p.db_type = dv::profiles::EngineKind::Mysql;
  p.host = "127.0.0.1";
  p.port = port_;
  p.user = "dv";
  p.password = password_;
  p.timeout = 5;
  dv::profiles::SslConfig plain;
  plain.mode = dv::profiles::SslMode::Disabled;
  p.ssl = plain;
  return p;
}

std::string OwnMariadb::sql(const std::string& text, const std::string& database) const {
  std::vector<std::string> argv{"mariadb", "--no-defaults", "--socket=" + (dir_.path() / "sock").string(), "-uroot",
                                "-N", "-B"};
  if (!database.empty()) argv.push_back(database);
  auto r = run_process(argv, text);
  // A failing statement marks the test failed without stopping it; the caller still gets whatever
  // was printed.
  EXPECT_EQ(r.exit_code, 0) << text << ": " << r.err;
  return r.out;
}

}  // namespace dv::test
