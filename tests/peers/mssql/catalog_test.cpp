/*
 * Checks the engine's catalogue calls from both ends: the statements they send and the entries
 * they build from the rows that come back. Each test opens a session whose script picks a canned
 * reply by how the statement begins or by whether it is an RPC, and then compares the results. The
 * session setup is cleared from the peer's record, so the request counts and positions cover the
 * calls under test alone. Some scripts read a flag by reference, which lets a test turn a later
 * reply into an error on the same session.
 */
#include "peers/mssql/mssql_fixture.h"
#include "support/foreign_key_text.h"

namespace dv::test::tds {
namespace {

using dv::db::DbErrorKind;

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The search resumes one character after each hit, so overlapping matches count too. The tests use
// it to prove that the references in a long query carry the database prefix.
std::size_t occurrences(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (auto at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST_F(MssqlPeerTest, ListingsReadTheCatalogueOfTheNamedDatabase) {
  auto h = open([](const Request& q) {
    // This test must come before the shorter `SELECT name FROM` below, which also matches this
    // statement and would answer it with the trigger list.
    if (starts(q.sql, "SELECT name FROM sys.databases"))
      return result_set({nvarchar("name")}, {{nvarchar_v("master")}, {null_short()}, {nvarchar_v("sales")}});
    if (starts(q.sql, "SELECT TABLE_NAME, TABLE_TYPE"))
      return result_set({nvarchar("TABLE_NAME"), varchar("TABLE_TYPE")},
                        {{nvarchar_v("orders"), varchar_v("BASE TABLE")}, {nvarchar_v("recent"), varchar_v("VIEW")}});
    if (starts(q.sql, "SELECT name FROM"))
      return result_set({nvarchar("name")}, {{nvarchar_v("audit_orders")}});
    return changed(0);
  });
  auto dbs = engine.list_databases(h);
  ASSERT_TRUE(dbs) << dbs.error().message();
  ASSERT_EQ(dbs->size(), 2u);  // the NULL name is skipped
  EXPECT_EQ((*dbs)[1].name, "sales");
  // The listing does not count tables, so the value is absent and not 0.
  EXPECT_FALSE((*dbs)[1].table_count);

  // The closing bracket is doubled, so a]b becomes [a]]b] in the statement expected below.
  auto tables = engine.list_tables(h, "a]b");
  ASSERT_TRUE(tables) << tables.error().message();
  EXPECT_EQ(*tables, (std::vector<dv::db::ObjectEntry>{{"orders", "table"}, {"recent", "view"}}));

  auto triggers = engine.list_triggers(h, "  ");
  ASSERT_TRUE(triggers) << triggers.error().message();
  EXPECT_EQ(*triggers, (std::vector<dv::db::ObjectEntry>{{"audit_orders", "trigger"}}));

  // SQL Server diagrams are reported as an empty list without asking the server: the list of
  // statements below has no fourth entry.
  auto diagrams = engine.list_diagrams(h, "sales");
  ASSERT_TRUE(diagrams);
  EXPECT_TRUE(diagrams->empty());

  EXPECT_EQ(texts(peer.requests()),
            (std::vector<std::string>{
                "SELECT name FROM sys.databases WHERE state = 0 ORDER BY name",
                "SELECT TABLE_NAME, TABLE_TYPE FROM [a]]b].INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE IN ('BASE "
                "TABLE', 'VIEW') ORDER BY TABLE_NAME",
                "SELECT name FROM sys.triggers ORDER BY name",  // a blank database: the current one
            }));
}

TEST_F(MssqlPeerTest, RoutinesAreKindedByTheirTrimmedTypeAndKeepNullsAbsent) {
  // sys.objects.type is char(2): a procedure's type comes back as "P ".
  auto h = open([](const Request&) {
    // The last two cells belong to columns declared with 0xFFFF, the max length, whose values
    // travel in chunks. They need the plp form, for NULL as well; the short form would put the
    // reader out of step with the stream.
    auto row = [](const char* name, const char* type, Bytes params) {
      return std::vector<Bytes>{nvarchar_v(name),          nvarchar_v(type),
                                nvarchar_v("dbo"),         nvarchar_v("CALLER"),
                                nvarchar_v("2024-01-02 03:04:05"), nvarchar_v("2024-02-03 04:05:06"),
                                std::move(params),         null_plp()};
    };
    return result_set({nvarchar("name"), nvarchar("type"), nvarchar("definer"), nvarchar("security"),
                       nvarchar("created"), nvarchar("modified"), nvarchar("params", 0xFFFF),
                       nvarchar("deps", 0xFFFF)},
                      {row("add_order", "P ", plp_nvarchar_v("IN @id int, OUT @total money")),
                       row("audit", "TR", null_plp()), row("price_of", "FN", null_plp()),
                       row("rows_of", "IF", null_plp()), row("table_fn", "TF", null_plp())});
  });
  auto r = engine.list_routines(h, "sales");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 5u);
  // The three function types FN, IF and TF fall together as `function`. "P " has to lose its blank
  // before it can match `procedure`.
  const std::pair<const char*, const char*> kinds[] = {
      {"add_order", "procedure"}, {"audit", "trigger"}, {"price_of", "function"}, {"rows_of", "function"},
      {"table_fn", "function"}};
  for (std::size_t i = 0; i < r->size(); ++i) {
    EXPECT_EQ((*r)[i].name, kinds[i].first);
    EXPECT_EQ((*r)[i].kind, kinds[i].second) << kinds[i].first;
  }
  const dv::db::RoutineEntry& p = (*r)[0];
  EXPECT_EQ(p.parameters, "IN @id int, OUT @total money");
  EXPECT_EQ(p.definer, "dbo");
  EXPECT_EQ(p.sql_security, "CALLER");
  EXPECT_EQ(p.created_at, "2024-01-02 03:04:05");
  EXPECT_EQ(p.modified_at, "2024-02-03 04:05:06");
  // A NULL dependency list stays absent and does not turn into an empty text. The return type is
  // absent because none of the eight columns supplies it.
  EXPECT_FALSE(p.dependencies);
  EXPECT_FALSE(p.return_type);
  EXPECT_FALSE((*r)[1].parameters);
  const auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The number covers each catalogue reference in the query. One left unqualified would read the
  // session's current database, so a reference added to the query must raise this count.
  EXPECT_EQ(occurrences(reqs[0].sql, "[sales]."), 12u);
  EXPECT_NE(reqs[0].sql.find("WHERE o.type IN ('P', 'FN', 'IF', 'TF', 'TR') AND o.is_ms_shipped = 0"),
            std::string::npos);
}

TEST_F(MssqlPeerTest, ARoutineDefinitionIsReadInItsDatabaseByBoundName) {
  auto h = open([](const Request& q) {
    if (!q.rpc) return Reply().done(0);  // the USE
    // An RPC carries the statement, the parameter declarations and then the values, so index 2 is
    // the bound name. Other names get a NULL definition, as the server gives for an object it
    // cannot find.
    const bool known = q.params.size() == 3 && q.params[2].text == "add_order";
    return result_set({nvarchar("", 0xFFFF)}, {{known ? plp_nvarchar_v("CREATE PROCEDURE add_order AS SELECT 1")
                                                      : null_plp()}});
  });
  auto def = engine.get_routine_def(h, "sales", "procedure", "add_order");
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(*def, (dv::db::RoutineDefinition{"add_order", "procedure", "CREATE PROCEDURE add_order AS SELECT 1"}));
  const auto reqs = peer.requests();
  // The USE has to come first: OBJECT_ID resolves a name without a database in the current one,
  // and the statement itself names none.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].sql, "USE [sales]");
  EXPECT_EQ(reqs[1].sql, "SELECT OBJECT_DEFINITION(OBJECT_ID(@P1))");
  ASSERT_EQ(reqs[1].params.size(), 3u);
  // The name is sent as a value and not put into the SQL text, so quotes or brackets in it need no
  // escaping.
  EXPECT_EQ(reqs[1].params[1].text, "@P1 nvarchar(4000)");
  EXPECT_EQ(reqs[1].params[2].name, "@P1");

  // The query itself succeeds here and returns one NULL. That is turned into an error naming the
  // object, its kind and the database.
  auto missing = engine.get_routine_def(h, "sales", "function", "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), dv::db::DbError::query("`gone` adlı `function` nesnesi `sales` veritabanında bulunamadı"));
}

TEST_F(MssqlPeerTest, UsersMarkTheLoginAndAFailureIsUnknown) {
  // The flag is captured by reference, so setting it between the two calls changes the reply
  // without a new session.
  bool fail = false;
  auto h = open([&](const Request&) {
    if (fail) return Reply().error(229, "The SELECT permission was denied.").done(0);
    return result_set({nvarchar("name"), intn("", 4)},
                      {{nvarchar_v("dbo"), int_v(4, 0)}, {nvarchar_v("sa"), int_v(4, 1)}, {nvarchar_v("x"), null_n()}});
  });
  auto users = engine.list_users(h);
  ASSERT_TRUE(users) << users.error().message();
  // The second column marks the login in use: 1 gives true, while 0 and NULL both give false. The
  // middle field stays empty for each user.
  EXPECT_EQ(*users, (std::vector<dv::db::UserEntry>{{"dbo", "", false}, {"sa", "", true}, {"x", "", false}}));
  fail = true;
  auto failed = engine.list_users(h);
  ASSERT_FALSE(failed);
  // The refused query is reported as Unknown and not as Query, with the name of the operation put
  // in front of the server's text.
  EXPECT_EQ(failed.error().kind(), DbErrorKind::Unknown);
  EXPECT_EQ(failed.error().detail().rfind("get_users: Sorgu çalıştırılamadı: Token error: 'The SELECT permission", 0),
            0u)
      << failed.error().detail();
}

TEST_F(MssqlPeerTest, ATableDefinitionJoinsColumnsWithThePrimaryKeyAndTheForeignKeys) {
  bool keys_fail = false;
  auto h = open([&](const Request& q) {
    // The two key queries are recognised by their first column; what remains is the column query,
    // answered at the end.
    if (starts(q.sql, "SELECT kcu.COLUMN_NAME")) {
      if (keys_fail) return Reply().error(208, "Invalid object name.").done(0);
      return result_set({nvarchar("COLUMN_NAME")}, {{nvarchar_v("id")}});
    }
    if (starts(q.sql, "SELECT rc.CONSTRAINT_NAME")) {
      // The third to fifth cells describe the referenced side. The last cell is the schema of the
      // table that owns the key, and comparing the two schemas decides whether the target needs a
      // prefix.
      const auto row = [](const char* name, const char* column, const char* schema, const char* table,
                          const char* referenced, const char* del) {
        return std::vector<Bytes>{nvarchar_v(name),       nvarchar_v(column), nvarchar_v(schema),
                                  nvarchar_v(table),      nvarchar_v(referenced), varchar_v(del),
                                  varchar_v("NO ACTION"), nvarchar_v("dbo")};
      };
      // COLUMN_NAME and TABLE_SCHEMA each occur twice, so a lookup by name could not tell the two
      // sides apart. The two fk_line rows make one key whose pairs keep the row order, b with y
      // and a with x. Its target is in dbo like the owner and stays unprefixed, while crm.people
      // is written with its schema.
      return result_set({nvarchar("CONSTRAINT_NAME"), nvarchar("COLUMN_NAME"), nvarchar("TABLE_SCHEMA"),
                         nvarchar("TABLE_NAME"), nvarchar("COLUMN_NAME"), varchar("DELETE_RULE"),
                         varchar("UPDATE_RULE"), nvarchar("TABLE_SCHEMA")},
                        {row("fk_line", "b", "dbo", "lines", "y", "CASCADE"),
                         row("fk_line", "a", "dbo", "lines", "x", "CASCADE"),
                         row("fk_owner", "owner", "crm", "people", "id", "SET NULL")});
    }
    return result_set({nvarchar("COLUMN_NAME"), nvarchar("DATA_TYPE"), varchar("IS_NULLABLE"), nvarchar("COLUMN_DEFAULT"),
                       intn("LEN", 4), intn("PREC", 1), intn("SCALE", 4), intn("ID", 4)},
                      {{nvarchar_v("id"), nvarchar_v("int"), varchar_v("NO"), null_short(), null_n(), int_v(1, 10),
                        int_v(4, 0), int_v(4, 1)},
                       {nvarchar_v("note"), nvarchar_v("nvarchar"), varchar_v("YES"), nvarchar_v("(N'')"),
                        int_v(4, -1), null_n(), null_n(), int_v(4, 0)},
                       {null_short(), nvarchar_v("int"), varchar_v("NO"), null_short(), null_n(), null_n(), null_n(),
                        null_n()}});
  });
  auto def = engine.get_table_def(h, "sales", "orders");
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->name, "orders");
  // Three rows arrive, but the one whose column name is NULL is skipped.
  ASSERT_EQ(def->columns.size(), 2u);
  EXPECT_EQ(def->columns[0].data_type.raw, "int");
  EXPECT_TRUE(def->columns[0].primary_key);
  // The last cell of the row is the identity flag, 1 for this column.
  EXPECT_TRUE(def->columns[0].auto_increment);
  // A length of -1 is how the catalogue reports a max type, so it becomes `(max)` and not a
  // number.
  EXPECT_EQ(def->columns[1].data_type.raw, "nvarchar(max)");
  EXPECT_TRUE(def->columns[1].nullable);
  EXPECT_EQ(def->columns[1].default_value, "(N'')");
  EXPECT_FALSE(def->columns[1].primary_key);
  // A key of another schema is named with it.
  EXPECT_EQ(dv::test::foreign_key_texts(def->foreign_keys),
            (std::vector<std::string>{"fk_line(b,a)->lines(y,x) CASCADE/NO ACTION",
                                      "fk_owner(owner)->crm.people(id) SET NULL/NO ACTION"}));
  const auto reqs = peer.requests();
  // One statement each for the columns, the primary key and the foreign keys, in that order; the
  // indexed checks below depend on it.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_NE(reqs[0].sql.find("FROM [sales].INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = @P1 ORDER BY ORDINAL_POSITION"),
            std::string::npos);
  EXPECT_EQ(occurrences(reqs[1].sql, "[sales].INFORMATION_SCHEMA."), 2u);
  EXPECT_EQ(occurrences(reqs[2].sql, "[sales].INFORMATION_SCHEMA."), 3u);
  // The table name is bound as the value in all three statements, after the statement text and the
  // declarations.
  for (const Request& q : reqs) {
    ASSERT_EQ(q.params.size(), 3u);
    EXPECT_EQ(q.params[2].text, "orders");
  }

  keys_fail = true;  // a failed key query marks no key and is no error
  auto without_keys = engine.get_table_def(h, "sales", "orders");
  ASSERT_TRUE(without_keys) << without_keys.error().message();
  // The column is still listed and merely loses its mark, so a caller cannot tell this result from
  // a table that has no primary key.
  EXPECT_FALSE(without_keys->columns[0].primary_key);
}

}  // namespace
}  // namespace dv::test::tds
