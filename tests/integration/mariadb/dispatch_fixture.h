// A MariaDB session opened through the dispatcher's connect, with a
// database of the test's own, and the commands invoked as the page does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "mariadb_env.h"
#include "support/cell_text.h"
#include "support/reply_capture.h"
#include "support/test_app.h"

namespace dv::test {

using dv::shell::Json;

// Base for tests that send commands by name through the command table. SetUp opens a session and
// creates a database, and TearDown removes both. The helpers run, refused, batch and rows go
// straight to the manager instead, to prepare data and check it without relying on the commands
// under test.
class MariadbDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
    DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
    DV_SERVER_VALUE(user, "DV_MARIADB_USER");
    DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
    app_.manage(manager_);
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name is lowercased and cut to 40 characters, which with the six of dv_rc_ gives at most
    // 46, within MariaDB's limit of 64. Tests that share their first 40 characters would share a
    // database. The unsigned char matters because tolower is undefined for negative values.
    std::transform(test.begin(), test.end(), test.begin(), [](unsigned char c) { return std::tolower(c); });
    db_ = prefix_ + test.substr(0, 40);
    const Json profile = {{"id", db_},  {"name", "test"},           {"db_type", "mysql"},      {"host", host},
                          {"port", std::stoi(port)}, {"user", user}, {"password", password}, {"timeout", 5}};
    const auto connected = invoke("connect", {{"session", profile}});
    ASSERT_TRUE(connected.ok) << connected.body;
    handle_json_ = Json::parse(connected.body);
    // TearDown takes an empty session_id to mean that no session was opened, so this is set only
    // after the connect succeeded.
    handle_.session_id = handle_json_["session_id"];
    // Passing nullopt runs the statement in no database, which is needed here because the test's
    // own does not exist yet.
    run("DROP DATABASE IF EXISTS `" + db_ + "`", std::nullopt);
    run("CREATE DATABASE `" + db_ + "` CHARACTER SET utf8mb4", std::nullopt);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp failed or skipped, when there is nothing to drop.
    if (handle_.session_id.empty()) return;
    (void)manager_->execute(handle_, "DROP DATABASE IF EXISTS `" + db_ + "`", std::nullopt);
    (void)manager_->disconnect(handle_);
  }

  // Blocks until the reply comes, for up to 30 seconds. Without one the test fails and gets a
  // default Settled. The name must be in the command table, because the lookup result is
  // dereferenced unchecked.
  dv::test::Settled invoke(const char* name, Json args) {
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    request.app = &app_;
    dv::app::run_command(*dv::app::find_command(name), std::move(request));
    auto settled = capture.wait(std::chrono::seconds(30));
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(dv::test::Settled{});
  }
  // The recipe applied in the test's database: the reply's results.
  Json apply(const Json& request) {
    const auto r = invoke("apply_trigger_recipe", {{"handle", handle_json_}, {"database", db_}, {"request", request}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  // An empty db stands for the test's database and nullopt for none. The member db_ cannot itself
  // be a default argument, hence the empty string.
  void run(const std::string& sql, dv::db::OptText db = std::string()) {
    if (db && db->empty()) db = db_;
    auto r = manager_->execute(handle_, sql, db);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  // The failure text of a statement that must fail.
  std::string refused(const std::string& sql) {
    auto r = manager_->execute(handle_, sql, db_);
    EXPECT_FALSE(r) << sql;
    return r ? std::string() : r.error().message();
  }
  // Several statements on one connection (session variables hold).
  void batch(const std::vector<std::string>& statements) {
    auto r = manager_->execute_batch(handle_, statements, db_, false);
    ASSERT_TRUE(r) << r.error().message();
  }
  // Gives one string per row with the cells joined by a bar, so the row (1, 'a') becomes 1|a.
  std::vector<std::string> rows(const std::string& sql) {
    auto r = manager_->run_query(handle_, sql, db_);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
    std::vector<std::string> out;
    if (!r) return out;
    for (const auto& row : r->rows) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + show(row[i]);
      out.push_back(line);
    }
    return out;
  }
  static std::string show(const dv::db::CellValue& c) {
    if (std::holds_alternative<std::string>(c)) return std::get<std::string>(c);
    return dv::test::show_cell(c);
  }
  // For a query of exactly one row. Any other count comes back as text such as (0 rows), so a
  // comparison fails with the count in its message.
  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.size() == 1 ? r[0] : "(" + std::to_string(r.size()) + " rows)";
  }

  // The test's database is the prefix and the test's name.
  std::string prefix_ = "dv_rc_";
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  Json handle_json_;
  dv::db::ConnectionHandle handle_;
  std::string db_;
};

}  // namespace dv::test
