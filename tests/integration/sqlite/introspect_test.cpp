// Live introspection of SQLite files through the manager, the round trip
// through a plan, and the two commands as the page calls them.
#include <gtest/gtest.h>

#include "commands/schema_designer/introspection_commands.h"
#include "db/manager/manager.h"
#include "platform/shell/invoke.h"
#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/introspect.h"
#include "schema_live/manager_session.h"
#include "support/live_schema.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace dv::schema_live {
namespace {

namespace sc = dv::schema_core;
using dv::shell::Json;

// Composite keys, key actions, unique and partial indexes, defaults, an
// AUTOINCREMENT key, generated columns, a reference to the parent's key
// without a column list, a view, WITHOUT ROWID and STRICT.
const char* const kFixture[] = {
    "CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE,"
    " name TEXT NOT NULL DEFAULT 'it''s', created TEXT DEFAULT CURRENT_TIMESTAMP, note TEXT DEFAULT NULL,"
    " upper_email TEXT GENERATED ALWAYS AS (upper(email)) VIRTUAL,"
    " doubled INTEGER AS (id * 2) STORED)",
    "CREATE TABLE orders (customer_id INTEGER NOT NULL REFERENCES customers (id) ON DELETE CASCADE,"
    " seq INTEGER NOT NULL, qty INTEGER NOT NULL DEFAULT 1, PRIMARY KEY (customer_id, seq)) STRICT",
    "CREATE INDEX ix_orders_partial ON orders (qty DESC, seq) WHERE qty > 1",
    "CREATE TABLE tags (code TEXT PRIMARY KEY, customer INTEGER REFERENCES customers ON DELETE SET NULL)"
    " WITHOUT ROWID",
    // A plan adds an index to a key that leads none: here it has one.
    "CREATE INDEX ix_tags_customer ON tags (customer)",
    "CREATE TABLE \"od\"\"d\" (a INTEGER NOT NULL, b TEXT NOT NULL, PRIMARY KEY (b, a))",
    "CREATE VIEW v_orders AS SELECT customer_id, seq FROM orders",
};

class SqliteIntrospect : public ::testing::Test {
 protected:
  // A failed connect is recorded as a test failure and an empty handle is stored, so back() stays
  // valid. The newest session is the last in handles_.
  ManagerSession open(const std::string& file) {
    dv::profiles::SessionConfig p;
    p.name = "test";
    p.db_type = dv::profiles::EngineKind::Sqlite;
    p.database = (dir_.path() / file).string();
    auto h = manager_->connect(p);
    EXPECT_TRUE(h) << h.error().message();
    handles_.push_back(h ? *h : dv::db::ConnectionHandle{});
    return ManagerSession(*manager_, handles_.back());
  }
  // ASSERT needs a void function and leaves only this one: a failed statement marks the test
  // failed, but the caller runs on with the next statement.
  static void exec(ManagerSession& s, const std::string& sql) {
    auto r = s.execute(sql, std::nullopt);
    ASSERT_TRUE(r) << sql << ": " << r.error().message();
  }
  static sc::Schema read(ManagerSession& s, IntrospectScope scope = {}) {
    return dv::test::read_live_schema(s, std::nullopt, scope);
  }

  // Declared first and so destroyed last: the fixture lets go of its manager before the directory
  // goes.
  dv::test::TempDir dir_;
  // Shared, because the command test hands the same manager to its TestApp; the commands then find
  // the session that open() made here.
  std::shared_ptr<dv::db::DbManager> manager_ = std::make_shared<dv::db::DbManager>();
  std::vector<dv::db::ConnectionHandle> handles_;
};

TEST_F(SqliteIntrospect, FixtureReadsAsItWasMade) {
  auto session = open("source.db");
  for (const char* sql : kFixture) exec(session, sql);
  const sc::Schema s = read(session);
  EXPECT_EQ(s.dialect, "sqlite");
  ASSERT_EQ(s.tables.size(), 4u) << dv::test::schema_shape(s);  // no view, no sqlite_sequence

  const sc::Table& customers = *dv::test::table_named(s, "customers");
  const sc::Column& id = *dv::test::column_named(customers, "id");
  EXPECT_TRUE(id.auto_increment);
  // The fixture writes no NOT NULL here: an INTEGER PRIMARY KEY is the rowid and cannot hold NULL,
  // so it reads as not nullable.
  EXPECT_FALSE(id.nullable);
  // Defaults are kept as SQL text, not as values: the quotes stay and the inner one stays doubled.
  // An explicit DEFAULT NULL is the text null, in lower case although the fixture writes it in
  // capitals.
  EXPECT_EQ(dv::test::column_named(customers, "name")->default_value, "'it''s'");
  EXPECT_EQ(dv::test::column_named(customers, "note")->default_value, "null");
  EXPECT_EQ(dv::test::column_named(customers, "upper_email")->generated_expression, "upper(email)");
  EXPECT_FALSE(dv::test::column_named(customers, "upper_email")->generated_stored);
  EXPECT_EQ(dv::test::column_named(customers, "doubled")->generated_expression, "id * 2");
  EXPECT_TRUE(dv::test::column_named(customers, "doubled")->generated_stored);
  // This is the index behind UNIQUE on email; the rowid key has none of its own.
  ASSERT_EQ(customers.indexes.size(), 1u);
  EXPECT_TRUE(customers.indexes[0].unique);

  const sc::Table& orders = *dv::test::table_named(s, "orders");
  EXPECT_TRUE(orders.strict);
  EXPECT_EQ(orders.primary_key->columns, (std::vector<std::string>{"customer_id", "seq"}));
  // SQLite also builds an index for the two-column key, but that is not listed here; only
  // ix_orders_partial counts.
  ASSERT_EQ(orders.indexes.size(), 1u);
  EXPECT_EQ(orders.indexes[0].filter, "qty > 1");
  EXPECT_EQ(orders.indexes[0].columns, (std::vector<std::string>{"qty", "seq"}));
  ASSERT_EQ(orders.foreign_keys.size(), 1u);
  EXPECT_EQ(orders.foreign_keys[0].on_delete, "CASCADE");

  // WITHOUT ROWID: the key is NOT NULL; the reference takes the parent's key.
  const sc::Table& tags = *dv::test::table_named(s, "tags");
  EXPECT_TRUE(tags.without_rowid);
  EXPECT_FALSE(dv::test::column_named(tags, "code")->nullable);
  ASSERT_EQ(tags.foreign_keys.size(), 1u);
  EXPECT_EQ(tags.foreign_keys[0].ref_columns, std::vector<std::string>{"id"});
  // The key order is that of PRIMARY KEY (b, a), not of the columns a, b; the doubled quote in the
  // SQL name stands for one.
  EXPECT_EQ(dv::test::table_named(s, "od\"d")->primary_key->columns, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(sc::build_ddl_plan(s, s.dialect, {}));

  const sc::Schema again = read(session);
  // Two reads of the same file get different schema ids, so whole schemas are compared by
  // schema_shape.
  EXPECT_NE(again.id, s.id);
  EXPECT_EQ(dv::test::schema_shape(again), dv::test::schema_shape(s));
  // The scope matches names without regard to case: ORDERS finds orders, and the table equals the
  // one from the full read.
  const sc::Schema scoped = read(session, IntrospectScope{{"ORDERS"}, false});
  ASSERT_EQ(scoped.tables.size(), 1u);
  EXPECT_EQ(scoped.tables[0], orders);
}

// Read, plan, apply to a new file, read again: what the plan loses shows up as a different shape.
// A detail that both reads miss would still compare equal; the field checks above cover the read
// itself.
TEST_F(SqliteIntrospect, RoundTripThroughAPlanGivesTheSameSchema) {
  auto source = open("source.db");
  for (const char* sql : kFixture) exec(source, sql);
  const sc::Schema first = read(source);
  auto target = open("target.db");
  dv::test::apply_schema_plan(first, target, std::nullopt);
  EXPECT_EQ(dv::test::schema_shape(read(target)), dv::test::schema_shape(first));
}

dv::test::Settled call(dv::test::TestApp& app, void (*handler)(dv::shell::InvokeRequest&&), const char* name,
                       Json args) {
  return dv::test::call_with_app(app, handler, name, std::move(args));
}

TEST_F(SqliteIntrospect, CommandsAsThePageCallsThem) {
  auto session = open("cmd.db");
  exec(session, "CREATE TABLE t (a INTEGER PRIMARY KEY)");
  exec(session, "CREATE TABLE u (b TEXT)");
  dv::test::TestApp app;
  app.manage(manager_);
  const Json handle = Json::parse(dv::json::write(handles_.back()).dump());

  auto all = call(app, dv::commands::handle_introspect_schema, "introspect_schema", {{"handle", handle}});
  ASSERT_TRUE(all.ok) << all.body;
  const Json schema = Json::parse(all.body);
  ASSERT_TRUE(schema.is_object());
  EXPECT_EQ(schema["dialect"], "sqlite");
  // No database was passed, so the name is empty; the scoped call below passes main and gets it
  // back as the name.
  EXPECT_EQ(schema["name"], "");
  EXPECT_EQ(schema["tables"].size(), 2u);

  auto scoped = call(app, dv::commands::handle_introspect_schema, "introspect_schema",
                     {{"handle", handle}, {"database", "main"}, {"scopeJson", R"({"tables":["U"]})"}});
  ASSERT_TRUE(scoped.ok) << scoped.body;
  EXPECT_EQ(Json::parse(scoped.body)["name"], "main");
  EXPECT_EQ(Json::parse(scoped.body)["tables"].size(), 1u);

  // Both arguments are wrong, and the scope error wins: the scope is parsed before the session is
  // looked up. The next call drops the scope and so reaches the unknown session.
  auto bad = call(app, dv::commands::handle_introspect_schema, "introspect_schema",
                  {{"handle", {{"session_id", "nobody"}, {"connected_at_ms", 0}}}, {"scopeJson", "tables"}});
  ASSERT_FALSE(bad.ok);
  EXPECT_TRUE(bad.error().starts_with("Kapsam JSON hatası: ")) << bad.error();
  auto unknown = call(app, dv::commands::handle_introspect_schema, "introspect_schema",
                      {{"handle", {{"session_id", "nobody"}, {"connected_at_ms", 0}}}});
  EXPECT_EQ(unknown.error(), "Oturum bulunamadı: nobody");
}

// No manager is registered and no handle sent: the queries are built from the dialect and scope
// alone.
TEST(IntrospectionQueriesCommand, ListsTheQueriesAndIgnoresAnUnreadableScope) {
  dv::test::TestApp app;
  // The scope text orders is not JSON. handle_introspect_schema refuses such a scope, while this
  // command lists the queries unfiltered, which the absent relname condition below shows.
  auto plain = call(app, dv::commands::handle_introspection_queries, "introspection_queries",
                    {{"dialect", "postgres"}, {"scopeJson", "orders"}});
  ASSERT_TRUE(plain.ok) << plain.body;
  const Json list = Json::parse(plain.body);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].size(), 3u);
  EXPECT_EQ(list[0]["name"], "columns");
  EXPECT_EQ(list[4]["optional"], true);
  EXPECT_EQ(list[0]["sql"].get<std::string>().find("c.relname IN"), std::string::npos);
  auto scoped = call(app, dv::commands::handle_introspection_queries, "introspection_queries",
                     {{"dialect", "mssql"}, {"scopeJson", R"({"tables":["O'Brien"]})"}});
  EXPECT_NE(Json::parse(scoped.body)[0]["sql"].get<std::string>().find("t.name IN (N'O''Brien')"), std::string::npos);
  // For SQLite the reply is an empty array, not an error, and a null scope is accepted.
  EXPECT_EQ(call(app, dv::commands::handle_introspection_queries, "introspection_queries",
                 {{"dialect", "sqlite"}, {"scopeJson", nullptr}}).body, "[]");
  EXPECT_FALSE(call(app, dv::commands::handle_introspection_queries, "introspection_queries", Json::object()).ok);
  // Text that cannot be parsed is ignored, but a scope of the wrong JSON type, here the number 5,
  // fails the call.
  EXPECT_FALSE(call(app, dv::commands::handle_introspection_queries, "introspection_queries",
                    {{"dialect", "mysql"}, {"scopeJson", 5}}).ok);
}

}  // namespace
}  // namespace dv::schema_live
