// Connection options for the test MariaDB that scripts/test-servers started.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/mysql/mysql_engine.h"
#include "db/mysql/mysql_options.h"
#include "profiles/session_config.h"
#include "support/test_servers.h"

namespace dv::test {

// Binds OPTS to a plain connection as the test user, or skips the test.
#define DV_MARIADB_OPTIONS(opts)                                         \
  DV_SERVER_VALUE(opts##_host, "DV_MARIADB_HOST");                       \
  DV_SERVER_VALUE(opts##_port, "DV_MARIADB_PORT");                       \
  DV_SERVER_VALUE(opts##_user, "DV_MARIADB_USER");                       \
  DV_SERVER_VALUE(opts##_password, "DV_MARIADB_PASSWORD");               \
  ::dv::db::mysql::MysqlConnectOptions opts;                             \
  opts.host = opts##_host;                                               \
  opts.port = static_cast<std::uint16_t>(std::stoi(opts##_port));        \
  opts.user = opts##_user;                                               \
  opts.password = opts##_password;                                       \
  opts.tls = ::dv::db::mysql::MysqlTls::Disabled;                        \
  opts.timeout_s = 5

// Binds PROFILE to a MySQL profile of the test user (the id left empty), or
// skips the test.
#define DV_MARIADB_PROFILE(profile)                                      \
  DV_MARIADB_OPTIONS(profile##_o);                                       \
  ::dv::profiles::SessionConfig profile;                                 \
  profile.name = "test";                                                 \
  profile.db_type = ::dv::profiles::EngineKind::Mysql;                   \
  profile.host = profile##_o.host;                                       \
  profile.port = profile##_o.port;                                       \
  profile.user = profile##_o.user;                                       \
  profile.password = profile##_o.password;                               \
  profile.timeout = 5

// A test with a database of its own, named for the test (ctest runs the
// tests of one binary side by side), filled by fixture(), dropped after.
class MariadbDatabaseTest : public ::testing::Test {
 protected:
  virtual std::vector<std::string> fixture() const = 0;

  void SetUp() override {
    DV_MARIADB_OPTIONS(o);
    options_ = o;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::transform(test.begin(), test.end(), test.begin(), [](unsigned char c) { return std::tolower(c); });
    db_ = "dv_it_" + test;
    auto h = engine_.connect_options(o, "");
    ASSERT_TRUE(h) << h.error().message();
    h_ = *h;
    exec("DROP DATABASE IF EXISTS `" + db_ + "`");
    exec("CREATE DATABASE `" + db_ + "` CHARACTER SET utf8mb4");
    for (const auto& sql : fixture()) exec(sql, db_);
  }
  void TearDown() override {
    if (h_.session_id.empty()) return;
    (void)engine_.execute(h_, "DROP DATABASE IF EXISTS `" + db_ + "`", std::nullopt);
    (void)engine_.disconnect(h_);
  }

  void exec(const std::string& sql, dv::db::OptText db = std::nullopt) {
    auto r = engine_.execute(h_, sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  dv::db::QueryResult query(const std::string& sql) {
    auto r = engine_.run_query(h_, sql, db_);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? std::move(*r) : dv::db::QueryResult{};
  }

  dv::db::mysql::MysqlConnectOptions options_;
  dv::db::mysql::MysqlEngine engine_;
  dv::db::ConnectionHandle h_;
  std::string db_;
};

}  // namespace dv::test
