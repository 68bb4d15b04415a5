// A fresh engine, with helpers that fail the test on an
// unexpected error.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/sqlite/sqlite_engine.h"
#include "support/temp_dir.h"

namespace dv::db::test {

// Opens sessions on a fresh engine per test, so each test starts with none. Helpers go through the
// engine's fallible calls, record a test failure on error and hand back a plain value. A bare
// handle needs no connect, which suits lookups of unknown sessions.
inline ConnectionHandle handle_of(std::string id) {
  ConnectionHandle h;
  h.session_id = std::move(id);
  return h;
}

class SqliteTest : public ::testing::Test {
 protected:
  ConnectionHandle open(std::optional<std::string> database = std::nullopt, std::string id = "s1",
                        std::uint32_t timeout = 0) {
    sqlite::SqliteConnectRequest req;
    req.id = std::move(id);
    req.database = std::move(database);
    req.timeout = timeout;
    auto h = engine_.connect_request(req);
    EXPECT_TRUE(h) << (h ? "" : h.error().message());
    return h ? *h : ConnectionHandle{};
  }
  ConnectionHandle open_file(const std::string& name = "db.sqlite") { return open((dir_.path() / name).string()); }

  // ASSERT_TRUE leaves only this helper; the calling test carries on after a failed statement.
  void exec(const ConnectionHandle& h, const std::string& sql) {
    auto r = engine_.execute(h, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  QueryResult query(const ConnectionHandle& h, const std::string& sql) {
    auto r = engine_.run_query(h, sql, std::nullopt);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    return r ? std::move(*r) : QueryResult{};
  }
  std::int64_t scalar(const ConnectionHandle& h, const std::string& sql) {
    auto r = query(h, sql);
    // Text, NULL or real in the first cell is refused as well, so SQL passed here must yield an
    // integer.
    if (r.rows.empty() || r.rows[0].empty() || !std::holds_alternative<std::int64_t>(r.rows[0][0])) {
      ADD_FAILURE() << "no integer from " << sql;
      return -1;
    }
    return std::get<std::int64_t>(r.rows[0][0]);
  }

  // Declared before the engine, so destroyed after it: the engine goes while its database files'
  // folder still exists.
  dv::test::TempDir dir_;
  sqlite::SqliteEngine engine_;
};

}  // namespace dv::db::test
