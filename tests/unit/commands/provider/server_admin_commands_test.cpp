// The administration commands as the page calls them: argument refusals,
// family refusals with nothing sent, and the statements each family gets.
#include <gtest/gtest.h>

#include <memory>

#include "app/dispatch/command_table.h"
#include "db/manager/manager.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/recording_engine.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace {

using dv::db::EngineKind;
using dv::shell::Json;

// Runs commands through the application's command table against recording engines, and checks
// either the refusal text or the exact statements that reached an engine. SetUp registers a
// recorder for each of four engine kinds, and open() makes a session of one kind on a SQLite file,
// optionally with another server version in its handle. invoke() sends a command and waits for the
// reply, refusal() expects that reply to be an error, and sent() hands out and empties what the
// recorder of a kind has collected. Because sent() empties the recorder, each check covers the
// calls since the previous check of that kind.
class AdminCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.manage(manager_);
    for (auto kind : {EngineKind::Postgres, EngineKind::Mssql, EngineKind::Interbase, EngineKind::Sqlite}) {
      // Each recorder wraps a real SQLite engine, so connect() works for all four kinds without a
      // server.
      auto e = std::make_unique<dv::test::RecordingEngine>(std::make_unique<dv::db::sqlite::SqliteEngine>());
      // SQLite is left out because its tests expect the real engine's own error. The other kinds
      // get statements in dialects SQLite cannot run, and the recorder answers those with no rows.
      e->keep_statements = kind != EngineKind::Sqlite;
      // The raw pointer has to be taken before the move, since e is null afterwards. It stays
      // usable as long as the manager keeps the engine.
      recorders_[static_cast<int>(kind)] = e.get();
      manager_->set_engine(kind, std::move(e));
    }
  }
  // A session of KIND on a SQLite file, its handle saying VERSION.
  Json open(EngineKind kind, const char* version) {
    dv::profiles::SessionConfig p;
    p.name = "t";
    p.db_type = kind;
    p.host = "127.0.0.1";
    // The number of the kind goes into the file name, so sessions of different kinds do not share
    // a database file.
    p.database = (dir_.path() / ("f" + std::to_string(static_cast<int>(kind)) + ".db")).string();
    auto h = manager_->connect(p);
    EXPECT_TRUE(h) << h.error().message();
    Json handle = Json::parse(dv::db::write_connection_handle(*h));
    // The version changes in the JSON handle alone, after the connection is made. Commands that
    // choose their statement by version therefore follow what the page passes in, and a null
    // VERSION leaves the real one in place.
    if (version) handle["server_version"] = version;
    return handle;
  }
  dv::test::RecordingEngine& rec(EngineKind kind) { return *recorders_[static_cast<int>(kind)]; }
  // Queries come first and executed statements after them, so the result keeps the order within
  // each group but not between the two. Both lists are cleared, so a second call with nothing in
  // between returns an empty list.
  std::vector<std::string> sent(EngineKind kind) {
    auto& r = rec(kind);
    std::vector<std::string> out = r.queried;
    out.insert(out.end(), r.executed.begin(), r.executed.end());
    r.queried.clear();
    r.executed.clear();
    return out;
  }

  dv::test::Settled invoke(const char* name, Json args) {
    dv::test::ReplyCapture capture;
    auto request = capture.request(name, std::move(args));
    // The commands find the manager through the app, where SetUp registered it, so this has to be
    // set before the command runs.
    request.app = &app_;
    const auto* entry = dv::app::find_command(name);
    EXPECT_NE(entry, nullptr) << name;
    // EXPECT_NE records the failure but does not stop the function, so this return keeps the null
    // entry from being dereferenced below.
    if (!entry) return {};
    EXPECT_EQ(entry->kind, dv::app::CommandKind::async) << name;
    dv::app::run_command(*entry, std::move(request));
    // An async command may settle after run_command has returned, so the reply is waited for.
    // After 20 seconds the test fails with a default result instead of hanging.
    auto settled = capture.wait(std::chrono::seconds(20));
    EXPECT_TRUE(settled.has_value()) << name;
    return settled.value_or(dv::test::Settled{});
  }
  // The check does not stop the test on an unexpected success, so a loop over several commands
  // still reports the remaining ones.
  std::string refusal(const char* name, Json args) {
    const auto r = invoke(name, std::move(args));
    EXPECT_FALSE(r.ok) << name << ": " << r.body;
    return r.error();
  }

  // Members are destroyed in reverse order, so the directory goes last, after the app and the
  // manager that work with the files in it.
  dv::test::TempDir dir_;
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  dv::test::TestApp app_;
  // Indexed by the numeric value of the kind. A slot that SetUp does not fill stays null, so rec()
  // and sent() may be used just for the four kinds registered there.
  dv::test::RecordingEngine* recorders_[5] = {};
};

TEST_F(AdminCommands, AnUnknownSessionAndIllTypedArguments) {
  // A well-formed handle whose session the manager does not have, so a refusal about it shows that
  // the arguments themselves were readable.
  const Json nobody = {{"session_id", "nobody"}, {"connected_at_ms", 0}};
  for (const char* name : {"get_processlist", "get_server_status", "get_command_counters", "list_variables",
                           "is_performance_schema_enabled", "list_roles"})
    EXPECT_EQ(refusal(name, {{"handle", nobody}}), "Oturum bulunamadı: nobody") << name;
  EXPECT_EQ(refusal("list_views", {{"handle", nobody}}), "Oturum bulunamadı: nobody");
  EXPECT_EQ(refusal("save_user", {{"handle", nobody}, {"spec", {{"user", "x"}, {"isNew", true}}}}),
            "Oturum bulunamadı: nobody");

  // An id is a signed 64-bit integer as given: nothing else is sent.
  const Json sqlite = open(EngineKind::Sqlite, nullptr);
  // In turn: a string, a fraction, 2^63 as a double, which is one above the largest signed value
  // 9223372036854775807, the largest unsigned value 2^64-1, and null.
  for (const Json& id : {Json("42"), Json(42.5), Json(9223372036854775808.0), Json(18446744073709551615ull), Json()}) {
    const auto text = refusal("kill_process", {{"handle", sqlite}, {"id", id}, {"queryOnly", false}});
    // rfind with position 0 matches at the start or not at all, so this is a prefix test. The
    // detail after the prefix is printed on failure but not pinned.
    EXPECT_EQ(text.rfind("invalid args `id` for command `kill_process`", 0), 0u) << id.dump() << ": " << text;
  }
  // An empty spec is readable, as the next test shows with its empty-name refusal, so it is the
  // null newName that makes this one unreadable.
  EXPECT_EQ(refusal("save_role", {{"handle", sqlite}, {"spec", {{"newName", nullptr}}}})
                .rfind("invalid args `spec` for command `save_role`", 0),
            0u);
  EXPECT_EQ(refusal("save_user", {{"handle", sqlite}, {"spec", {{"privileges", {{{"scope", "server"}}}}}}})
                .rfind("invalid args `spec` for command `save_user`", 0),
            0u);
  EXPECT_EQ(refusal("list_views", {{"handle", sqlite}, {"database", 3}}).rfind("invalid args `database`", 0), 0u);
  // The session is real here, so a statement sent too early would have shown up in the recorder.
  EXPECT_TRUE(sent(EngineKind::Sqlite).empty());
}

TEST_F(AdminCommands, FamilyRefusalsSendNothing) {
  const Json sqlite = open(EngineKind::Sqlite, nullptr);
  const Json pg = open(EngineKind::Postgres, "PostgreSQL 15.5 on x86_64");
  const Json fb = open(EngineKind::Interbase, "WI-V3.0.11.33703 Firebird 3.0");
  const Json ms = open(EngineKind::Mssql, "Microsoft SQL Server 2019 - 15.0.2000.5");
  EXPECT_EQ(refusal("get_processlist", {{"handle", sqlite}}), "İşlem listesi bu ailede desteklenmiyor (SQLite)");
  EXPECT_EQ(refusal("get_processlist", {{"handle", fb}}), "İşlem listesi bu ailede desteklenmiyor (Firebird)");
  EXPECT_EQ(refusal("get_server_status", {{"handle", pg}}), "Durum paneli yalnız MySQL/MariaDB destekler (PostgreSQL)");
  EXPECT_EQ(refusal("get_command_counters", {{"handle", ms}}), "Komut sayaçları yalnız MySQL/MariaDB destekler (MSSQL)");
  EXPECT_EQ(refusal("list_variables", {{"handle", sqlite}}), "Değişkenler paneli yalnız MySQL/MariaDB destekler (SQLite)");
  EXPECT_EQ(refusal("list_roles", {{"handle", fb}}), "Rol yönetimi bu ailede desteklenmiyor (Firebird)");
  // A single blank counts as empty, and a spec without a name gives the same text as a blank one.
  EXPECT_EQ(refusal("drop_role", {{"handle", sqlite}, {"name", " "}}), "Rol adı boş olamaz");
  EXPECT_EQ(refusal("save_role", {{"handle", sqlite}, {"spec", Json::object()}}), "Rol adı boş olamaz");
  // The user is blank here, yet the family is what gets refused, so the family check comes first.
  // This message also spells the families Postgres and Mssql, unlike the refusals above.
  EXPECT_EQ(refusal("list_user_grants", {{"handle", pg}, {"user", " "}, {"host", ""}}),
            "İzin listesi şu an yalnızca MySQL/MariaDB destekler (mevcut: Postgres)");
  EXPECT_EQ(refusal("list_user_grants", {{"handle", ms}, {"user", "x"}, {"host", ""}}),
            "İzin listesi şu an yalnızca MySQL/MariaDB destekler (mevcut: Mssql)");
  EXPECT_EQ(refusal("drop_user", {{"handle", sqlite}, {"user", "x"}, {"host", ""}}),
            "SQLite kullanıcı/izin yönetimini desteklemiyor");
  // A user name alone asks for no change, so no statement results. The refusal is the same for all
  // four families, SQLite included, although drop_user above names SQLite as unsupported.
  for (const Json* h : {&sqlite, &pg, &fb, &ms})
    EXPECT_EQ(refusal("save_user", {{"handle", *h}, {"spec", {{"user", "x"}}}}), "Hiçbir değişiklik üretilmedi");
  // This has to stand before the list_views call below, which does reach the engine and would
  // leave a statement in the SQLite recorder.
  for (auto k : {EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Interbase, EngineKind::Mssql})
    EXPECT_TRUE(sent(k).empty());

  // The catalogue views are asked for anyway; SQLite's refusal is the reply.
  const auto views = refusal("list_views", {{"handle", sqlite}, {"database", "main"}});
  EXPECT_EQ(views.rfind("Sorgu çalıştırılamadı: ", 0), 0u) << views;
}

TEST_F(AdminCommands, TheTextsEachFamilyIsSent) {
  const Json pg = open(EngineKind::Postgres, "PostgreSQL 15.5");
  // Version 8.00 in the handle selects the older system tables, which the master..sysdatabases
  // check below confirms.
  const Json ms8 = open(EngineKind::Mssql, "Microsoft SQL Server 2000 - 8.00.2039");
  const Json fb = open(EngineKind::Interbase, "WI-V3.0.11");

  // queryOnly is true here, and the statement is still a plain KILL 42.
  ASSERT_TRUE(invoke("kill_process", {{"handle", ms8}, {"id", 42}, {"queryOnly", true}}).ok);
  ASSERT_TRUE(invoke("get_processlist", {{"handle", ms8}}).ok);
  const auto ms_sent = sent(EngineKind::Mssql);
  ASSERT_EQ(ms_sent.size(), 2u);
  // The process list was requested second but stands first, because it is a query and sent() puts
  // queries ahead of the executed KILL.
  EXPECT_NE(ms_sent[0].find("master..sysdatabases"), std::string::npos);
  EXPECT_EQ(ms_sent[1], "KILL 42");

  // The recorder answers no rows: PostgreSQL's function said nothing was signalled.
  EXPECT_EQ(refusal("kill_process", {{"handle", pg}, {"id", -7}, {"queryOnly", false}}), "İşlem sonlandırılamadı: -7");
  // The statement did go out, so the refusal comes from its empty answer. A negative id is
  // accepted because it is still a signed 64-bit integer.
  EXPECT_EQ(sent(EngineKind::Postgres), (std::vector<std::string>{"SELECT pg_terminate_backend(-7)"}));

  const auto saved = invoke("save_role", {{"handle", pg}, {"spec", {{"name", "r"}, {"newName", "s"}, {"password", "p'w"}}}});
  ASSERT_TRUE(saved.ok) << saved.body;
  EXPECT_EQ(saved.body, R"({"affected_rows":0,"last_insert_id":null})");
  // The password has to be set before the rename, since afterwards no role is called r. The quote
  // inside p'w is doubled, giving 'p''w'.
  EXPECT_EQ(sent(EngineKind::Postgres),
            (std::vector<std::string>{"ALTER ROLE \"r\" WITH PASSWORD 'p''w'", "ALTER ROLE \"r\" RENAME TO \"s\""}));

  // The host x does not appear in the PostgreSQL statement checked below.
  ASSERT_TRUE(invoke("drop_user", {{"handle", pg}, {"user", "a\"b"}, {"host", "x"}}).ok);
  ASSERT_TRUE(invoke("drop_user", {{"handle", ms8}, {"user", "a]b"}, {"host", ""}}).ok);
  ASSERT_TRUE(invoke("drop_user", {{"handle", fb}, {"user", "fb"}, {"host", ""}}).ok);
  ASSERT_TRUE(invoke("drop_role", {{"handle", ms8}, {"name", "r]"}}).ok);
  // The closing quote character of each dialect is doubled inside a name: a"b becomes "a""b" for
  // PostgreSQL, while for SQL Server a]b becomes [a]]b] and r] becomes [r]]].
  EXPECT_EQ(sent(EngineKind::Postgres), (std::vector<std::string>{"DROP ROLE \"a\"\"b\""}));
  EXPECT_EQ(sent(EngineKind::Mssql), (std::vector<std::string>{"DROP LOGIN [a]]b]", "DROP SERVER ROLE [r]]]"}));
  EXPECT_EQ(sent(EngineKind::Interbase), (std::vector<std::string>{"DROP USER \"fb\""}));

  const auto user = invoke("save_user", {{"handle", ms8},
                                         {"spec",
                                          {{"user", "app"},
                                           {"isNew", true},
                                           {"password", "s3cret'"},
                                           {"roles", {{{"role", "dbcreator"}, {"assign", true}}}}}}});
  ASSERT_TRUE(user.ok) << user.body;
  // The login has to exist before it can be made a member of a role, so CREATE LOGIN goes first.
  // The password's last quote is doubled and followed by the closing one, which makes three.
  EXPECT_EQ(sent(EngineKind::Mssql), (std::vector<std::string>{"CREATE LOGIN [app] WITH PASSWORD = 's3cret'''",
                                                               "ALTER SERVER ROLE [dbcreator] ADD MEMBER [app]"}));
  // The same user and password as above, but the preview shows a mask in place of the password and
  // sends nothing.
  const auto preview = invoke("preview_user_ddl", {{"handle", ms8}, {"spec", {{"user", "app"}, {"isNew", true}, {"password", "s3cret'"}}}});
  ASSERT_TRUE(preview.ok) << preview.body;
  // The body is a JSON string, so it is parsed before comparing to remove the JSON quotes and
  // escapes.
  EXPECT_EQ(Json::parse(preview.body), "CREATE LOGIN [app] WITH PASSWORD = '[REDACTED]'");
  EXPECT_TRUE(sent(EngineKind::Mssql).empty());

  ASSERT_TRUE(invoke("list_events", {{"handle", pg}, {"database", "O'B\\"}}).ok);
  EXPECT_EQ(sent(EngineKind::Postgres),
            (std::vector<std::string>{"SELECT event_name FROM information_schema.events WHERE event_schema='O''B\\'"}));
}

// Views, events, routines and databases: refusals before anything is sent,
// the previews sending nothing, and the statements each family gets.
TEST_F(AdminCommands, ObjectCommandsRefuseBeforeSending) {
  const Json nobody = {{"session_id", "nobody"}, {"connected_at_ms", 0}};
  for (const char* name : {"drop_view", "drop_event"})
    EXPECT_EQ(refusal(name, {{"handle", nobody}, {"database", ""}, {"name", "x"}}), "Oturum bulunamadı: nobody");
  // An empty spec is readable, and the missing session is reported before the missing name.
  for (const char* name : {"preview_view_ddl", "preview_event_ddl", "preview_routine_ddl", "preview_user_ddl"})
    EXPECT_EQ(refusal(name, {{"handle", nobody}, {"spec", Json::object()}}), "Oturum bulunamadı: nobody") << name;
  // create_database carries the handle inside its request record, while drop_database takes it as
  // an argument of its own.
  EXPECT_EQ(refusal("create_database", {{"request", {{"handle", nobody}, {"name", "d"}}}}), "Oturum bulunamadı: nobody");
  EXPECT_EQ(refusal("drop_database", {{"handle", nobody}, {"name", "d"}}), "Oturum bulunamadı: nobody");
  EXPECT_EQ(refusal("create_view", {{"handle", nobody}, {"database", ""}, {"sql", "x"}}), "Oturum bulunamadı: nobody");

  const Json sqlite = open(EngineKind::Sqlite, nullptr);
  const Json pg = open(EngineKind::Postgres, "PostgreSQL 15.5");
  const Json fb = open(EngineKind::Interbase, "WI-V3.0.11");
  // The record is read before the session is looked up.
  EXPECT_EQ(refusal("preview_event_ddl", {{"handle", nobody}, {"spec", {{"schedule", {{"mode", "cron"}}}}}})
                .rfind("invalid args `spec` for command `preview_event_ddl`", 0),
            0u);
  // The handle is present but the name is absent, and the error names the whole request, because
  // that is the argument being read.
  EXPECT_EQ(refusal("create_database", {{"request", {{"handle", sqlite}}}}).rfind("invalid args `request`", 0), 0u);
  EXPECT_EQ(refusal("drop_routine", {{"handle", sqlite}, {"database", ""}, {"kind", "procedure"}}).rfind("invalid args `name`", 0),
            0u);

  // The blank name is refused before the family. With the name e the same call gets as far as the
  // family refusal.
  EXPECT_EQ(refusal("drop_event", {{"handle", pg}, {"database", ""}, {"name", " "}}), "Event adı boş olamaz");
  EXPECT_EQ(refusal("drop_event", {{"handle", pg}, {"database", ""}, {"name", "e"}}),
            "Event silme yalnızca MySQL/MariaDB'de desteklenir");
  EXPECT_EQ(refusal("preview_event_ddl", {{"handle", fb}, {"spec", {{"name", "e"}, {"body", "x"}}}}),
            "Firebird event DDL'i henüz desteklenmiyor");
  EXPECT_EQ(refusal("drop_routine", {{"handle", fb}, {"database", ""}, {"kind", "function"}, {"name", "f"}}),
            "Firebird saklı rutin silme henüz desteklenmiyor");
  EXPECT_EQ(refusal("preview_routine_ddl", {{"handle", sqlite}, {"spec", {{"name", "p"}, {"kind", "procedure"}}}}),
            "SQLite saklı yordam/fonksiyon DDL'ini desteklemiyor");
  // An inner blank makes the view name invalid, whereas blanks around a name are trimmed, as the "
  // dbo.v " case in the next test shows.
  EXPECT_EQ(refusal("drop_view", {{"handle", pg}, {"database", ""}, {"name", "a b"}}), "Geçersiz görünüm adı: a b");
  // The request is given as an array, read by position: handle first, then name. A name made up of
  // blanks counts as empty.
  EXPECT_EQ(refusal("create_database", {{"request", {sqlite, "   "}}}), "Veritabanı adı boş olamaz");
  EXPECT_EQ(refusal("create_database", {{"request", {{"handle", fb}, {"name", "d"}}}}),
            "Firebird veritabanı oluşturmayı bu yolla desteklemiyor");
  // The charset is not the obstacle, since PostgreSQL accepts one in the next test, so the
  // collation alone brings this refusal.
  EXPECT_EQ(refusal("create_database", {{"request", {{"handle", pg}, {"name", "d"}, {"charset", "UTF8"}, {"collation", "C"}}}}),
            "PostgreSQL collation seçimini bu yolla desteklemiyor");
  // Checked before drop_database below, because that command passes its statement on to the
  // engine.
  for (auto k : {EngineKind::Sqlite, EngineKind::Postgres, EngineKind::Interbase}) EXPECT_TRUE(sent(k).empty());

  // No family refusal for the drop: SQLite's engine answers it.
  const auto dropped = refusal("drop_database", {{"handle", sqlite}, {"name", "d"}});
  EXPECT_EQ(dropped.rfind("Sorgu çalıştırılamadı: ", 0), 0u) << dropped;
}

TEST_F(AdminCommands, ObjectStatementsAsSent) {
  const Json pg = open(EngineKind::Postgres, "PostgreSQL 15.5");
  const Json ms = open(EngineKind::Mssql, "Microsoft SQL Server 2019 - 15.0.2000.5");
  // The blanks around the body are trimmed. For this 2019 version orReplace gives CREATE OR ALTER,
  // where PostgreSQL below gets CREATE OR REPLACE.
  const auto preview = invoke("preview_view_ddl", {{"handle", ms}, {"spec", {{"name", "v"}, {"body", " SELECT 1 "}, {"orReplace", true}}}});
  ASSERT_TRUE(preview.ok) << preview.body;
  EXPECT_EQ(Json::parse(preview.body), "CREATE OR ALTER VIEW [v] AS\nSELECT 1");
  // The spec is an array read by position: name, kind, parameters, return type, body, orReplace.
  // The empty body still gives a complete BEGIN and END block.
  const auto routine = invoke("preview_routine_ddl", {{"handle", pg}, {"spec", {"f", "function", Json::array(), "int", "", true}}});
  ASSERT_TRUE(routine.ok) << routine.body;
  EXPECT_EQ(Json::parse(routine.body), "CREATE OR REPLACE FUNCTION \"f\"()\nRETURNS int\nLANGUAGE plpgsql\nAS $$\nBEGIN\nEND\n$$;");
  // A role entry in its array form reads as the object.
  const auto user = invoke("preview_user_ddl", {{"handle", pg}, {"spec", {{"user", "u"}, {"roles", Json::array({Json::array({"r", true})})}}}});
  ASSERT_TRUE(user.ok) << user.body;
  EXPECT_EQ(Json::parse(user.body), "GRANT \"r\" TO \"u\"");
  EXPECT_TRUE(sent(EngineKind::Mssql).empty());
  EXPECT_TRUE(sent(EngineKind::Postgres).empty());

  // All five commands execute rather than query, so sent() returns their statements in the order
  // of this list.
  for (const auto& [name, args] : std::vector<std::pair<const char*, Json>>{
           {"drop_view", {{"handle", ms}, {"database", "shop"}, {"name", " dbo.v "}}},
           {"drop_routine", {{"handle", ms}, {"database", ""}, {"kind", "Function"}, {"name", "f]"}}},
           {"create_routine", {{"handle", ms}, {"database", ""}, {"sql", " CREATE PROCEDURE p AS SELECT 1; "}}},
           {"create_database", {{"request", {{"handle", ms}, {"name", " shop "}, {"collation", "Turkish_CI_AS"}}}}},
           {"drop_database", {{"handle", ms}, {"name", ""}}}}) {
    const auto r = invoke(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
  }
  // The kind is matched without regard to case. The view name loses its outer blanks while the
  // database name keeps them, and the create_routine text goes out exactly as given.
  EXPECT_EQ(sent(EngineKind::Mssql),
            (std::vector<std::string>{"DROP VIEW IF EXISTS [dbo.v]", "DROP FUNCTION IF EXISTS [f]]]",
                                      " CREATE PROCEDURE p AS SELECT 1; ", "CREATE DATABASE [ shop ] COLLATE Turkish_CI_AS",
                                      "DROP DATABASE []"}));
  ASSERT_TRUE(invoke("drop_routine", {{"handle", pg}, {"database", ""}, {"kind", "FUNCTION"}, {"name", "f"}}).ok);
  // The third position of the array form is the charset, which PostgreSQL gets as ENCODING.
  ASSERT_TRUE(invoke("create_database", {{"request", {pg, "d", "UTF8"}}}).ok);
  EXPECT_EQ(sent(EngineKind::Postgres),
            (std::vector<std::string>{"DROP FUNCTION IF EXISTS \"f\"", "CREATE DATABASE \"d\" ENCODING 'UTF8'"}));
}

}  // namespace
