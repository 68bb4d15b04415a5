// Profiles of the test servers that scripts/test-servers started, sessions
// on them through the connection manager, and the servers' own clients that
// load a script into one of their databases.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/manager/manager.h"
#include "profiles/session_config.h"
#include "support/files.h"
#include "support/foreign_key_text.h"
#include "support/process.h"
#include "support/test_servers.h"

// Binds the SessionConfig P of engine KIND to the server whose values begin
// with PREFIX (DV_MARIADB, DV_POSTGRES, DV_FIREBIRD), or skips the test.
#define DV_PROFILE(p, kind, prefix)                               \
  DV_SERVER_VALUE(p##_host, prefix "_HOST");                      \
  DV_SERVER_VALUE(p##_port, prefix "_PORT");                      \
  DV_SERVER_VALUE(p##_user, prefix "_USER");                      \
  DV_SERVER_VALUE(p##_password, prefix "_PASSWORD");              \
  DV_SERVER_VALUE(p##_database, prefix "_DATABASE");              \
  ::dv::profiles::SessionConfig p;                                \
  p.name = prefix;                                                \
  p.db_type = kind;                                               \
  p.host = p##_host;                                              \
  p.port = static_cast<std::uint16_t>(std::stoi(p##_port));       \
  p.user = p##_user;                                              \
  p.password = p##_password;                                      \
  p.database = p##_database;                                      \
  p.timeout = 10

namespace dv::test {

// The tables "parent" and "child" in the test PostgreSQL's and Firebird's
// own databases: the sync test and the table copy test, programs that run
// side by side, each make and drop them (and Firebird's name of their key,
// which is one for the whole database). Each holds this lock meanwhile.
inline constexpr const char* kParentChildTables = "parent-child-tables";

class ManagerTest : public ::testing::Test {
 protected:
  dv::db::ConnectionHandle open(const dv::profiles::SessionConfig& p) {
    auto h = m_.connect(p);
    EXPECT_TRUE(h) << h.error().message();
    return h ? *h : dv::db::ConnectionHandle{};
  }
  void exec(const dv::db::ConnectionHandle& h, const std::string& sql, dv::db::OptText db = std::nullopt) {
    auto r = m_.execute(h, sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // Every row as one text line, cells joined by "|".
  std::string rows(const dv::db::ConnectionHandle& h, const std::string& sql, dv::db::OptText db = std::nullopt) {
    auto r = m_.run_query(h, sql, db);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    std::string out;
    if (!r) return out;
    for (const auto& row : r->rows) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += '|';
        std::visit(
            [&](const auto& v) {
              using V = std::decay_t<decltype(v)>;
              if constexpr (std::is_same_v<V, std::monostate>) out += "NULL";
              else if constexpr (std::is_same_v<V, bool>) out += v ? "1" : "0";
              else if constexpr (std::is_same_v<V, std::int64_t>) out += std::to_string(v);
              else if constexpr (std::is_same_v<V, double>) out += std::to_string(v);
              else if constexpr (std::is_same_v<V, std::string>) out += v;
              else out += "bytes" + std::to_string(v.size());
            },
            row[i]);
      }
      out += '\n';
    }
    return out;
  }
  // The table's foreign keys as texts.
  std::vector<std::string> keys(const dv::db::ConnectionHandle& h, const std::string& db, const std::string& table) {
    auto def = m_.get_table_def(h, db, table);
    EXPECT_TRUE(def) << table << ": " << (def ? "" : def.error().message());
    return def ? foreign_key_texts(def->foreign_keys) : std::vector<std::string>{};
  }

  dv::db::DbManager m_;
};

// SCRIPT run by the mariadb client into DATABASE, stopping at the first error.
inline ProcessResult mariadb_client(const dv::profiles::SessionConfig& p, const std::string& database,
                                    const std::string& script) {
  return run_process({"mariadb", "--no-defaults", "-h", p.host, "-P", std::to_string(*p.port), "-u", p.user,
                      "--skip-ssl", "--default-character-set=utf8mb4", database},
                     script, {"MYSQL_PWD=" + *p.password});
}

// SCRIPT run by psql into DATABASE, stopping at the first error.
inline ProcessResult psql_client(const dv::profiles::SessionConfig& p, const std::string& database,
                                 const std::string& script) {
  return run_process({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", p.host, "-p", std::to_string(*p.port), "-U",
                      p.user, "-d", database},
                     script, {"PGPASSWORD=" + *p.password});
}

// SCRIPT run by sqlite3 into the file PATH, stopping at the first error.
inline ProcessResult sqlite3_client(const std::string& path, const std::string& script) {
  return run_process({"sqlite3", "-batch", "-bail", path}, script);
}

// SCRIPT run by isql-fb with the Firebird server's own configuration under
// FIREBIRD_DIR (its wire encryption), stopping at the first error; the
// database is the one of ARGS, or the one the script creates or connects to.
inline ProcessResult isql_client(const dv::profiles::SessionConfig& p, const std::string& firebird_dir,
                                 const std::vector<std::string>& args, const std::string& script) {
  std::vector<std::string> argv{"isql-fb", "-q", "-b", "-ch", "UTF8"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, script, {"FIREBIRD=" + firebird_dir, "ISC_USER=" + p.user, "ISC_PASSWORD=" + *p.password});
}

}  // namespace dv::test
