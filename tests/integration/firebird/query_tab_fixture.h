// A Firebird query tab through its commands beside isql-fb, each side in a
// fresh database of its own under a temporary folder the fixture owns (and
// removes at its end); the tab's session ends in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/command_session.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_servers.h"

namespace dv::test {

using dv::shell::Json;

// Gives a test two new databases, "tab" and "client", and two ways to run the same text: tab_run
// sends it through the query tab commands on one open session, while isql feeds it to an isql-fb
// process. A test can run a script on both sides and compare what isql-fb reads back from each.
// SetUp creates the databases before it connects, because the session opens the "tab" file, and
// the handle from that connect goes into the tab calls.
class FirebirdQueryTab : public ::testing::Test {
 protected:
  void SetUp() override {
    DV_SERVER_VALUE(host, "DV_FIREBIRD_HOST");
    DV_SERVER_VALUE(port, "DV_FIREBIRD_PORT");
    DV_SERVER_VALUE(user, "DV_FIREBIRD_USER");
    DV_SERVER_VALUE(password, "DV_FIREBIRD_PASSWORD");
    DV_SERVER_VALUE(root, "DV_FIREBIRD_DIR");
    host_ = host, port_ = port, user_ = user, password_ = password, root_ = root;
    for (const char* name : {"tab", "client"}) {
      const auto made = isql("", "CREATE DATABASE '" + address(name) + "' DEFAULT CHARACTER SET UTF8;\n");
      ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    }
    const Json profile = {{"id", "fb-tab"},       {"name", "test"},        {"db_type", "interbase"},
                          {"host", host},         {"port", std::stoi(port)}, {"user", user},
                          {"password", password}, {"database", file("tab")}, {"timeout", 5}};
    const auto connected = invoke("connect", {{"session", profile}});
    ASSERT_TRUE(connected.ok) << connected.body;
    handle_ = Json::parse(connected.body);
  }
  void TearDown() override {
    // handle_ is still null when SetUp stops before the connect succeeds; googletest calls
    // TearDown even then, and there is no session to close.
    if (handle_.is_null()) return;
    (void)invoke("query_tab_close", {{"handle", handle_}, {"tab", "t1"}});
    (void)invoke("disconnect", {{"handle", handle_}});
  }
  std::string file(const std::string& name) const { return (dir_.path() / (name + ".fdb")).string(); }
  // The server opens the path after the colon on its own file system, so the temporary folder has
  // to be reachable there under the same path.
  std::string address(const std::string& name) const { return host_ + "/" + port_ + ":" + file(name); }
  // isql-fb on the database NAME (none: the text attaches itself).
  ProcessResult isql(const std::string& name, const std::string& text) {
    // With -b isql-fb stops at the first error and exits non-zero, so callers can judge a whole
    // script by exit_code.
    std::vector<std::string> argv = {"isql-fb", "-q", "-b", "-ch", "UTF8"};
    if (!name.empty()) argv.push_back(address(name));
    return run_process(argv, text, {"FIREBIRD=" + root_, "ISC_USER=" + user_, "ISC_PASSWORD=" + password_});
  }
  Settled invoke(const char* name, Json args) { return calls_.invoke(name, std::move(args)); }
  Json tab_run(const std::string& text) {
    const auto r = invoke("query_tab_run", {{"handle", handle_}, {"tab", "t1"}, {"text", text}, {"mode", "script"},
                                            {"maxRows", 1000}});
    EXPECT_TRUE(r.ok) << r.body;
    return r.ok ? Json::parse(r.body) : Json();
  }
  // The routines with their sources, the triggers, and the rows of TABLES,
  // as isql-fb reads them.
  std::string fingerprint(const std::string& name, const std::vector<std::string>& tables) {
    std::string sql =
        "SET LIST ON;\n"
        "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "ORDER BY 1;\n"
        "SELECT RDB$TRIGGER_NAME, RDB$RELATION_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1;\n";
    // Column 1 is the constant table name, so ORDER BY 2 sorts on the table's own first column, id
    // for a table (id, name). Without it the two sides could list equal rows in different orders.
    for (const auto& t : tables) sql += "SELECT '" + t + "' AS T, x.* FROM " + t + " x ORDER BY 2;\n";
    const auto r = isql(name, sql);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives calls_.
  dv::test::TempDir dir_;
  std::string host_, port_, user_, password_, root_;
  CommandSession calls_;
  Json handle_;
};

}  // namespace dv::test
