// The Firebird engine against the test servers: a profile of the main server
// and a session helper over an engine of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "db/firebird/firebird_engine.h"
#include "profiles/session_config.h"
#include "support/test_servers.h"

namespace dv::test {

// Binds PROFILE to the main server's test database, or skips the test.
#define DV_FIREBIRD_PROFILE(profile)                                       \
  DV_SERVER_VALUE(profile##_host, "DV_FIREBIRD_HOST");                     \
  DV_SERVER_VALUE(profile##_port, "DV_FIREBIRD_PORT");                     \
  DV_SERVER_VALUE(profile##_user, "DV_FIREBIRD_USER");                     \
  DV_SERVER_VALUE(profile##_password, "DV_FIREBIRD_PASSWORD");             \
  DV_SERVER_VALUE(profile##_database, "DV_FIREBIRD_DATABASE");             \
  ::dv::profiles::SessionConfig profile;                                   \
  profile.name = "firebird";                                               \
  profile.db_type = ::dv::profiles::EngineKind::Interbase;                 \
  profile.host = profile##_host;                                           \
  profile.port = static_cast<std::uint16_t>(std::stoi(profile##_port));    \
  profile.user = profile##_user;                                           \
  profile.password = profile##_password;                                   \
  profile.database = profile##_database;                                   \
  profile.timeout = 5

// A table name of its own per test process, so parallel runs do not meet.
inline std::string fb_table(const char* base) { return std::string(base) + "_" + std::to_string(::getpid()); }

struct FirebirdFixture {
  dv::db::firebird::FirebirdEngine engine;
  dv::db::ConnectionHandle h;

  explicit FirebirdFixture(const dv::profiles::SessionConfig& p) {
    auto c = engine.connect(p);
    EXPECT_TRUE(c) << (c ? "" : c.error().message());
    if (c) h = *c;
  }
  ~FirebirdFixture() { (void)engine.disconnect(h); }

  dv::db::QueryResult query(const std::string& sql) {
    auto r = engine.run_query(h, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? std::move(*r) : dv::db::QueryResult{};
  }
  std::uint64_t exec(const std::string& sql) {
    auto r = engine.execute(h, sql, std::nullopt);
    // Other test programs change the same catalogue at once: a DDL statement
    // can meet theirs in a lock conflict, which passes when tried again.
    for (int i = 0; i < 50 && !r && is_ddl(sql) && is_lock_conflict(r.error().message()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      r = engine.execute(h, sql, std::nullopt);
    }
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? r->affected_rows : 0;
  }
  static bool is_ddl(const std::string& sql) {
    for (const char* word : {"CREATE ", "RECREATE ", "DROP ", "ALTER "})
      if (sql.rfind(word, 0) == 0) return true;
    return false;
  }
  static bool is_lock_conflict(const std::string& message) {
    return message.find("deadlock") != std::string::npos || message.find("lock conflict") != std::string::npos ||
           (message.find("object ") != std::string::npos && message.find(" in use") != std::string::npos);
  }
  // The one integer of a COUNT(*) or similar.
  std::int64_t number(const std::string& sql) {
    auto r = query(sql);
    if (r.rows.empty() || r.rows[0].empty()) return -1;
    auto* n = std::get_if<std::int64_t>(&r.rows[0][0]);
    return n ? *n : -1;
  }
};

}  // namespace dv::test
