// The bench of the long data jobs' tests: a manager whose engines write down
// every call and run it on SQLite files in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/manager/manager.h"
#include "db/sqlite/sqlite_engine.h"
#include "profiles/session_config.h"
#include "support/recording_engine.h"
#include "support/temp_dir.h"

namespace dv::test {

class RecordedSqliteTest : public ::testing::Test {
 protected:
  // A recording engine over SQLite installed as `kind`, so that kind's texts
  // are written while SQLite's catalogue answers.
  RecordingEngine& install(dv::db::EngineKind kind = dv::db::EngineKind::Sqlite) {
    auto e = std::make_unique<RecordingEngine>(std::make_unique<dv::db::sqlite::SqliteEngine>());
    auto& ref = *e;
    m_.set_engine(kind, std::move(e));
    return ref;
  }
  // A session on the file of the test's folder (created when missing).
  dv::db::ConnectionHandle open(const std::string& file, dv::db::EngineKind kind = dv::db::EngineKind::Sqlite) {
    dv::profiles::SessionConfig p;
    p.name = file;
    p.db_type = kind;
    p.host = "127.0.0.1";
    p.database = (dir_.path() / file).string();
    auto h = m_.connect(p);
    EXPECT_TRUE(h) << h.error().message();
    return h ? *h : dv::db::ConnectionHandle{};
  }
  void exec(const dv::db::ConnectionHandle& h, const std::string& sql) {
    auto r = m_.execute(h, sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }

  TempDir dir_;
  dv::db::DbManager m_;
  RecordingSink sink_;
};

}  // namespace dv::test
