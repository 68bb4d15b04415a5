// Connection options for the test MariaDB that scripts/test-servers started.
#pragma once

#include <cstdlib>
#include <string>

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
  ::dv::db::MysqlConnectOptions opts;                                    \
  opts.host = opts##_host;                                               \
  opts.port = static_cast<std::uint16_t>(std::stoi(opts##_port));        \
  opts.user = opts##_user;                                               \
  opts.password = opts##_password;                                       \
  opts.tls = ::dv::db::MysqlTls::Disabled;                               \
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

}  // namespace dv::test
