// A query tab's commands against the test MariaDB, beside the server's own
// client (`mariadb`) run on the same text in a database of its own: each
// side gets a database and an "other" one, and what the script left there is
// compared object for object.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch_fixture.h"
#include "support/process.h"

namespace dv::test {

class MariadbQueryTabTest : public MariadbDispatchTest {
 protected:
  void SetUp() override {
    prefix_ = "dv_qt_";
    MariadbDispatchTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
    DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
    DV_SERVER_VALUE(user, "DV_MARIADB_USER");
    DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
    host_ = host;
    port_ = port;
    user_ = user;
    password_ = password;
    for (const auto& db : {other(db_), client_db(), other(client_db())}) {
      run("DROP DATABASE IF EXISTS `" + db + "`", std::nullopt);
      run("CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4", std::nullopt);
    }
  }
  void TearDown() override {
    if (!handle_.session_id.empty()) {
      for (const auto& db : {other(db_), client_db(), other(client_db())})
        (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS `" + db + "`", std::nullopt);
    }
    MariadbDispatchTest::TearDown();
  }

  // The one number SQL answers, read through the pool.
  std::int64_t number(const std::string& sql, dv::db::OptText db = std::string()) {
    if (db && db->empty()) db = db_;
    auto r = manager_->run_query(handle_, sql, db);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    if (!r || r->rows.size() != 1 || r->rows[0].empty()) return -1;
    if (auto* n = std::get_if<std::int64_t>(&r->rows[0][0])) return *n;
    return -1;
  }

  static std::string other(const std::string& db) { return db + "_o"; }
  std::string client_db() const { return db_ + "_c"; }

  // {db} and {other} of TEXT as the side's own databases.
  static std::string placed(std::string text, const std::string& db) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{db}", db}, {"{other}", other(db)}}) {
      for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    }
    return text;
  }

  Json tab(const char* command, const std::string& tab_id, Json extra = Json::object()) {
    extra["handle"] = handle_json_;
    extra["tab"] = tab_id;
    const auto r = invoke(command, std::move(extra));
    EXPECT_TRUE(r.ok) << command << ": " << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  // The script in a tab on the test's database.
  Json tab_run(const std::string& text, const std::string& tab_id = "t1", Json extra = Json::object()) {
    extra["text"] = text;
    if (!extra.contains("mode")) extra["mode"] = "script";
    if (!extra.contains("database")) extra["database"] = db_;
    if (!extra.contains("maxRows")) extra["maxRows"] = 1000;
    return tab("query_tab_run", tab_id, std::move(extra));
  }
  // The same text through the server's own client in DATABASE, as on a
  // UTF-8 terminal, told to keep comments as the studio does (by default it
  // drops them, routine bodies' included).
  ProcessResult client(const std::string& text, const std::string& database) {
    return run_process({"mariadb", "--batch", "--comments", "--default-character-set=utf8mb4", "-h", host_, "-P", port_,
                        "-u", user_, "--database=" + database},
                       text, {"MYSQL_PWD=" + password_});
  }

  // What the database holds: its tables with their checksums, views,
  // routines and triggers with their definitions; its own name as DB.
  std::string fingerprint(const std::string& db) {
    std::string out;
    auto add = [&](const std::string& sql) {
      auto r = manager_->run_query(handle_, sql, db);
      EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
      if (!r) return;
      for (const auto& row : r->rows) {
        for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "|" : "") + show(row[i]);
        out += '\n';
      }
    };
    const std::string q = "'" + db + "'";
    add("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + q + " ORDER BY 1");
    auto tables = manager_->run_query(
        handle_, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_TYPE = 'BASE TABLE' AND TABLE_SCHEMA = " + q +
                     " ORDER BY 1", db);
    if (tables) {
      for (const auto& row : tables->rows) add("CHECKSUM TABLE `" + show(row[0]) + "`");
    }
    add("SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " + q + " ORDER BY 1");
    add("SELECT ROUTINE_TYPE, ROUTINE_NAME, ROUTINE_DEFINITION, SQL_MODE FROM information_schema.ROUTINES WHERE "
        "ROUTINE_SCHEMA = " +
        q + " ORDER BY 1, 2");
    add("SELECT TRIGGER_NAME, EVENT_MANIPULATION, ACTION_TIMING, ACTION_STATEMENT FROM information_schema.TRIGGERS "
        "WHERE TRIGGER_SCHEMA = " + q + " ORDER BY 1");
    for (auto at = out.find(db); at != std::string::npos; at = out.find(db, at + 2)) out.replace(at, db.size(), "DB");
    return out;
  }

  // The server's error number at the head of a failure's text: ours
  // "1146 (42S02): ...", the client's "ERROR 1146 (42S02) at line 2: ...".
  static std::string error_number(std::string text) {
    if (text.rfind("ERROR ", 0) == 0) text = text.substr(6);
    const auto end = text.find_first_not_of("0123456789");
    return text.substr(0, end);
  }

  std::string host_, port_, user_, password_;
};

}  // namespace dv::test
