// The test PostgreSQL that scripts/test-servers started, and an engine over
// its own maps for the tests to drive.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/postgres/postgres_engine.h"
#include "profiles/session_config.h"
#include "support/cell_text.h"
#include "support/test_servers.h"

// Binds OPTS to a plain connection to the test database as the server's
// user, or skips the test (fails it in CI).
#define DV_POSTGRES_OPTIONS(opts)                                        \
  DV_SERVER_VALUE(opts##_host, "DV_POSTGRES_HOST");                      \
  DV_SERVER_VALUE(opts##_port, "DV_POSTGRES_PORT");                      \
  DV_SERVER_VALUE(opts##_user, "DV_POSTGRES_USER");                      \
  DV_SERVER_VALUE(opts##_password, "DV_POSTGRES_PASSWORD");              \
  DV_SERVER_VALUE(opts##_database, "DV_POSTGRES_DATABASE");              \
  ::dv::db::postgres::PostgresConnectOptions opts;                       \
  opts.host = opts##_host;                                               \
  opts.port = static_cast<std::uint16_t>(std::stoi(opts##_port));        \
  opts.user = opts##_user;                                               \
  opts.password = opts##_password;                                       \
  opts.database = opts##_database;                                       \
  opts.ssl_mode = ::dv::db::postgres::PgSslMode::Disable;                \
  opts.timeout_s = 5

// Binds PROFILE to a profile of the same server and database (TLS as the
// server offers it, the id left empty), or skips the test (fails it in CI).
#define DV_POSTGRES_PROFILE(profile)                                     \
  DV_POSTGRES_OPTIONS(profile##_o);                                      \
  ::dv::profiles::SessionConfig profile;                                 \
  profile.name = "test";                                                 \
  profile.db_type = ::dv::profiles::EngineKind::Postgres;                \
  profile.host = profile##_o.host;                                       \
  profile.port = profile##_o.port;                                       \
  profile.user = profile##_o.user;                                       \
  profile.password = profile##_o.password;                               \
  profile.database = profile##_o.database;                               \
  profile.timeout = 5

namespace dv::db {

struct PgEngine {
  postgres::PostgresEngine engine;

  ConnectionHandle open(const postgres::PostgresConnectOptions& o, const std::string& id = "") {
    auto h = engine.connect_options(o, id);
    EXPECT_TRUE(h) << (h ? "" : h.error().message());
    return h ? *h : ConnectionHandle{};
  }
  QueryResult query(const ConnectionHandle& h, const std::string& sql, OptText db = std::nullopt) {
    auto r = engine.run_query(h, sql, db);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? std::move(*r) : QueryResult{};
  }
  ExecResult exec(const ConnectionHandle& h, const std::string& sql, OptText db = std::nullopt) {
    auto r = engine.execute(h, sql, db);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? *r : ExecResult{};
  }
  // The first cell of the first row.
  CellValue scalar(const ConnectionHandle& h, const std::string& sql, OptText db = std::nullopt) {
    auto r = query(h, sql, db);
    if (r.rows.empty() || r.rows[0].empty()) return std::string("<no row>");
    return r.rows[0][0];
  }
  std::string text(const ConnectionHandle& h, const std::string& sql, OptText db = std::nullopt) {
    auto c = scalar(h, sql, db);
    if (auto* s = std::get_if<std::string>(&c)) return *s;
    return "<not text>";
  }
  // Creates the database once; tests running side by side may race to it.
  // The loser of that race gets 42P04 when the winner has committed, or a
  // unique violation on pg_database (23505) while both are still creating.
  void ensure_database(const ConnectionHandle& h, const std::string& name) {
    auto r = engine.execute(h, "CREATE DATABASE \"" + name + "\"", std::nullopt);
    if (!r) {
      const std::string m = r.error().message();
      EXPECT_TRUE(m.find("42P04") != std::string::npos || m.find("23505") != std::string::npos) << m;
    }
  }
};

using dv::test::show_cell;

}  // namespace dv::db
