// The report commands through the dispatcher on the real MariaDB: every row
// over one fixture of two compared databases whose names need escaping, the
// selection error, a blank database after a call that switched, statement
// digests and a preview of every cell kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <unistd.h>

#include "reports/report_table.h"
#include "reports_fixture.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using dv::shell::Json;
using dv::test::reports_fixture::MariadbReports;
using dv::test::reports_fixture::multiset;
using dv::test::reports_fixture::sorted;

// Runs the inspection reports against real databases and compares their replies with exact values.
// Each test builds its own tables through the fixture, then uses reply where a command must
// succeed and invoke where the error text is what counts. The first test goes through a table of
// commands and checks at its end that no registered report was left out. The others cover database
// selection, statement digests and the text form of cell values.
TEST_F(MariadbReports, EveryRowOverTheFixture) {
  fill_fixture();
  const Json A = a_, B = b_;
  const std::set<std::string> a_columns = columns_of(a_), b_columns = columns_of(b_);
  // Removed means present in A and absent from B, added the reverse. Both lists come from the
  // catalog itself, so they also hold the columns of views.
  std::vector<std::string> removed_columns, added_columns;
  std::set_difference(a_columns.begin(), a_columns.end(), b_columns.begin(), b_columns.end(),
                      std::back_inserter(removed_columns));
  std::set_difference(b_columns.begin(), b_columns.end(), a_columns.begin(), a_columns.end(),
                      std::back_inserter(added_columns));
  // The expected list comes from the same catalog the reports read, so an empty one could match an
  // equally empty reply. Finding the invisible column shows that the list has content and that
  // such columns are included.
  ASSERT_NE(std::find(removed_columns.begin(), removed_columns.end(), "orders.secret"), removed_columns.end());
  // The view recent and the sequence seq_orders count as tables in this comparison, whereas
  // introspect_tables below leaves both out.
  const std::vector<std::string> removed_tables = {"_audit_log", "big_a", "big_b", "logs",       "order_items",
                                                   "packed",     "products", "recent", "regions", "seq_orders",
                                                   "stores"};
  // db1 is the old side and db2 the new one, so only_b counts as added.
  const Json compare = {{"db1", A}, {"db2", B}};
  const Json in_a = {{"database", A}};

  struct Case {
    const char* command;
    Json args;
    std::vector<std::string> want;  // sorted texts of the reply's elements
  };
  // Some values follow from details of the fixture. fk_store_region appears twice among foreign
  // keys because it spans two columns. InnoDB created the indexes fk_items_product and
  // fk_store_region for their keys; fk_items_order needs none, since the primary key starts with
  // order_id. customers.name is no meaningful diff although its default differs, because the
  // column exists on both sides. A module is the text before the first underscore, so _audit_log
  // gives an empty one and big_a and big_b share one. In a prefix the underscore matches any
  // character, so o_d finds orders.
  const std::vector<Case> cases = {
      {"list_removed_tables", compare, removed_tables},
      {"diff_tables", compare, removed_tables},
      {"list_added_tables", compare, {"only_b"}},
      {"list_removed_columns", compare, removed_columns},
      {"diff_columns", compare, removed_columns},
      {"list_added_columns", compare, added_columns},
      {"list_changed_tables", compare, {"orders", "tick`"}},
      // MariaDB stores a nullable column's missing default as the text NULL.
      {"list_meaningful_diffs",
       compare,
       {"_audit_log.table_name: NULL", "orders.note: NULL", "orders.payload: NULL", "orders.photo: NULL",
        "orders.region: NULL", "orders.secret: NULL", "orders.spot: NULL", "orders.total: 0.00", "recent.payload: NULL",
        "stores.code: NULL", "stores.country: NULL", "tick`.j`x: NULL"}},
      {"diff_foreign_keys",
       compare,
       {"order_items.fk_items_order", "order_items.fk_items_product", "orders.fk_orders_customer",
        "stores.fk_store_region", "stores.fk_store_region"}},
      {"diff_indexes", compare, {"fk_items_product", "fk_store_region", "idx_pair", "uq_name"}},
      {"list_removed_tables", {{"db1", B}, {"db2", B}}, {}},
      {"list_redundant_indexes", in_a, {"fk_items_product", "idx_customer", "uq_name"}},
      {"assess_data_loss_risk", in_a, {"big_a"}},
      {"list_sequences_db", in_a, {"seq_orders"}},
      {"list_invisible_columns", in_a, {"orders.secret"}},
      {"list_compressed_tables", in_a, {"packed"}},
      {"count_audit_log", in_a, {}},
      {"list_routines_with_root_definer", in_a, {"same_name", "same_name"}},
      {"list_schemas_with_views", in_a, {a_}},
      {"list_schemas_with_views", {{"database", B}}, {}},
      {"list_schemas_with_events", in_a, {a_}},
      {"list_tables_with_triggers", in_a, {"orders"}},
      {"list_partitioned_tables", in_a, {"logs"}},
      {"list_table_modules", in_a, {"", "big", "customers", "logs", "order", "orders", "packed", "products", "regions", "stores", "tick`"}},
      {"list_tables_by_prefix", {{"database", A}, {"prefix", "order"}}, {"order_items", "orders"}},
      {"list_tables_by_prefix", {{"database", A}, {"prefix", "big_"}}, {"big_a", "big_b"}},
      {"list_tables_by_prefix", {{"database", A}, {"prefix", "o_d"}}, {"order_items", "orders"}},
      {"list_tables_by_prefix", {{"database", A}, {"prefix", "it's"}}, {}},
      {"list_spatial_columns", in_a, {"orders.spot"}},
      {"list_json_columns", in_a, {"orders.payload", "tick`.j`x"}},
      // MariaDB's JSON is longtext.
      {"list_text_columns", in_a, {"orders.note", "orders.payload", "recent.payload", "tick`.j`x"}},
      {"list_blob_columns", in_a, {"orders.photo"}},
      {"introspect_tables", in_a,
       {"_audit_log", "big_a", "big_b", "customers", "logs", "order_items", "orders", "packed", "products", "regions",
        "stores", "tick`"}},
      {"introspect_columns", {{"database", A}, {"table", "customers"}},
       {R"(["id","int","NO"])", R"(["name","varchar","YES"])", R"(["region","char","YES"])"}},
      {"introspect_columns", {{"database", A}, {"table", "nope"}}, {}},
      {"introspect_foreign_keys", in_a,
       {R"(["order_items","order_id","orders"])", R"(["order_items","product_id","products"])",
        R"(["orders","customer_id","customers"])", R"(["stores","code","regions"])",
        R"(["stores","country","regions"])"}},
      {"list_pk_columns", {{"database", A}, {"table", "order_items"}}, {"order_id", "product_id"}},
      {"list_pk_columns", {{"database", A}, {"table", "logs"}}, {"id"}},
      {"list_fk_columns", {{"database", A}, {"table", "stores"}}, {"code", "country"}},
      {"list_fk_columns", {{"database", A}, {"table", "customers"}}, {}},
      {"list_dependent_tables", {{"database", A}, {"table", "orders"}}, {"order_items"}},
      {"list_dependent_tables", {{"database", A}, {"table", "regions"}}, {"stores"}},
      {"list_charsets", in_a, {}},
      {"list_collations", in_a, {}},
  };
  // Collects the commands exercised here, so that a report added to kInspectionReports without a
  // row in this test fails the check near its end.
  std::set<std::string> covered;
  for (const Case& c : cases) {
    covered.insert(c.command);
    const Json r = reply(c.command, c.args);
    if (std::string(c.command) == "count_audit_log") {
      // The reply is a bare number, so the row's empty want list is not used: the fixture logs two
      // entries.
      EXPECT_EQ(r, 2);
      continue;
    }
    if (std::string(c.command) == "list_charsets" || std::string(c.command) == "list_collations") {
      // These lists depend on the server's build, so only one known member is looked for. The
      // binary search needs the sorted order that multiset gives.
      const auto got = multiset(r);
      EXPECT_TRUE(std::binary_search(got.begin(), got.end(), std::string(c.command) == "list_charsets"
                                                                ? "utf8mb4"
                                                                : "utf8mb4_general_ci"))
          << r.dump();
      continue;
    }
    EXPECT_EQ(multiset(r), sorted(c.want)) << c.command << " " << c.args.dump();
  }

  // Rows whose replies are not lists of names.
  EXPECT_EQ(reply("compare_table_row_counts", {{"db1", A}, {"table1", "tick`"}, {"db2", B}, {"table2", "tick`"}}),
            Json::parse("[3,1]"));
  // Both sides may name the same database and table. The result must be the exact 100000, not an
  // estimate.
  EXPECT_EQ(reply("compare_table_row_counts", {{"db1", A}, {"table1", "big_b"}, {"db2", A}, {"table2", "big_b"}}),
            Json::parse("[100000,100000]"));
  // The junction table's column is first a primary-key row, then its
  // foreign key's.
  EXPECT_EQ(reply("get_fk_target_table", {{"database", A}, {"table", "order_items"}, {"column", "order_id"}}),
            "orders");
  // customers.id is referenced by orders but refers to nothing itself, so the reply is null and
  // not an error.
  EXPECT_EQ(reply("get_fk_target_table", {{"database", A}, {"table", "customers"}, {"column", "id"}}), nullptr);
  // country is the second column of a composite key and must still lead to regions.
  EXPECT_EQ(reply("get_fk_target_table", {{"database", A}, {"table", "stores"}, {"column", "country"}}), "regions");
  const Json indexes = reply("introspect_indexes", in_a);
  // The reply has one row per indexed column, so idx_pair over customer_id and region appears
  // twice.
  EXPECT_EQ(std::count(indexes.begin(), indexes.end(), Json::parse(R"(["orders","idx_pair"])")), 2);
  const Json views = reply("introspect_views", in_a);
  // Stops the test here if the view is absent, because the next lines index the first element.
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0][0], "recent");
  // The server stores a view's definition in its own rewritten form with quoted names, so the test
  // looks for the table's name and not for the original text.
  EXPECT_NE(views[0][1].get<std::string>().find("`orders`"), std::string::npos) << views.dump();
  // The limit cuts three rows to two. Numbers arrive as text, and the unset JSON column as the
  // word NULL.
  EXPECT_EQ(reply("get_table_preview", {{"database", A}, {"table", "tick`"}, {"limit", 2}}),
            Json::parse(R"([["1","NULL"],["2","NULL"]])"));
  // B has no audit table, so the server's own message must come through with its code and state,
  // and with the database name unescaped.
  EXPECT_EQ(invoke("count_audit_log", {{"handle", handle_}, {"database", B}}).error(),
            "Sorgu çalıştırılamadı: 1146 (42S02): Table '" + b_ + "._audit_log' doesn't exist");
  // These commands have no row in the table above. The last three are run by the digest test
  // instead, and are counted here so that the check below passes.
  for (const char* row : {"compare_table_row_counts", "get_fk_target_table", "introspect_indexes", "introspect_views",
                          "get_table_preview", "list_temp_table_queries", "list_filesort_queries",
                          "list_full_table_scans"})
    covered.insert(row);
  for (const auto& row : dv::reports::kInspectionReports) EXPECT_TRUE(covered.count(std::string(row.command))) << row.command;

  // With no database every catalog report compares with '' and selects none.
  EXPECT_EQ(reply("introspect_tables", Json::object()), Json::array());
  // An empty db1 has no tables to lose, so nothing is removed; seen from the other side, all four
  // tables of B are added.
  EXPECT_EQ(reply("list_removed_tables", {{"db1", ""}, {"db2", B}}), Json::array());
  EXPECT_EQ(multiset(reply("list_added_tables", {{"db1", ""}, {"db2", B}})),
            sorted({"customers", "only_b", "orders", "tick`"}));
  // A name made only of spaces gives the same empty list as no name.
  EXPECT_EQ(reply("introspect_tables", {{"database", "   "}}), Json::array());
}

// Selecting the database is a step of its own that comes before the report's SQL, so even
// list_charsets fails for an unknown one. fill_fixture is not called here: A has no tables, which
// is why a removed list against a missing db2 is empty.
TEST_F(MariadbReports, AnUnknownDatabaseIsTheSelectionError) {
  const std::string missing = "dv_rp_missing_o'k";
  EXPECT_EQ(invoke("list_charsets", {{"handle", handle_}, {"database", missing}}).error(),
            "Sorgu çalıştırılamadı: USE `" + missing + "` hatası: 1049 (42000): Unknown database '" + missing + "'");
  // Only the database that run selects counts: db2 of a removed list is not.
  EXPECT_EQ(reply("list_removed_tables", {{"db1", a_}, {"db2", missing}}), Json::array());
  // An added list selects db2, so the same missing name that the removed list accepted is an error
  // here.
  EXPECT_EQ(invoke("list_added_tables", {{"handle", handle_}, {"db1", a_}, {"db2", missing}}).error(),
            "Sorgu çalıştırılamadı: USE `" + missing + "` hatası: 1049 (42000): Unknown database '" + missing + "'");
}

// The first preview switches a connection to A. If a later call without a database inherited that
// choice, it would return the row with 7; error 1046 shows that it does not.
TEST_F(MariadbReports, ABlankDatabaseNeverRunsWhereAnEarlierCallLeftItsConnection) {
  exec("CREATE TABLE kept (id INT)", a_);
  exec("INSERT INTO kept VALUES (7)", a_);
  EXPECT_EQ(reply("get_table_preview", {{"database", a_}, {"table", "kept"}}), Json::parse(R"([["7"]])"));
  // Empty text, spaces and JSON null must all count as no database.
  for (const Json& blank : {Json(""), Json("  "), Json(nullptr)}) {
    const auto r = invoke("get_table_preview", {{"handle", handle_}, {"database", blank}, {"table", "kept"}});
    EXPECT_EQ(r.error(), "Sorgu çalıştırılamadı: 1046 (3D000): No database selected") << blank.dump();
  }
}

// Runs a recognisable statement through the command line client, then looks for its normalised
// text in the reports that read the server's digest summary.
TEST_F(MariadbReports, DigestReportsListStatementsTheServerRan) {
  exec("CREATE TABLE probe (k INT, v INT)", a_);
  // k holds a duplicate, so the groups sum to 4 and 2. Ordering by that sum cannot use an index,
  // which forces both a temporary table and a sort.
  exec("INSERT INTO probe VALUES (1, 1), (2, 2), (1, 3)", a_);
  // The server digests statements of the text protocol: run by its client.
  DV_SERVER_VALUE(host, "DV_MARIADB_HOST");
  DV_SERVER_VALUE(port, "DV_MARIADB_PORT");
  DV_SERVER_VALUE(user, "DV_MARIADB_USER");
  DV_SERVER_VALUE(password, "DV_MARIADB_PASSWORD");
  // The reports read the server's top twenty; over a long test run other
  // programs' statements outrank a small probe, so start from no digests.
  const dv::test::ProcessLock digests("mariadb-digests");
  // The summary is shared by the whole server, so the lock is taken before clearing it and held
  // until the test ends. Another process using the same lock name cannot clear it in between.
  exec("TRUNCATE TABLE performance_schema.events_statements_summary_by_digest", a_);
  // The process id makes the alias differ between concurrent runs. Digests replace literals but
  // keep identifiers, so the alias survives in the text searched for.
  const std::string alias = "probe_" + std::to_string(::getpid());
  const std::string probe = "SELECT k AS `" + alias + "`, COUNT(*) FROM probe GROUP BY k ORDER BY SUM(v);\n";
  std::string script;
  for (int i = 0; i < 3; ++i) script += probe;
  // The client reads the three statements from its input. --no-defaults has to be the first
  // option, and --protocol=TCP makes it use the host and port instead of a local socket. The
  // password travels in the environment, which keeps it out of the argument list.
  const auto ran = dv::test::run_process(
      {"mariadb", "--no-defaults", "--protocol=TCP", "-h", host, "-P", port, "-u", user, "--batch", a_}, script,
      {"MYSQL_PWD=" + password});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  // The server rebuilds the text from tokens: identifiers are backquoted, tokens are separated by
  // spaces and one space trails. The comparison is exact, so that last space is needed.
  const std::string digest = "SELECT `k` AS `" + alias + "` , COUNT ( * ) FROM `probe` GROUP BY `k` ORDER BY SUM ( `v` ) ";
  for (const char* command : {"list_temp_table_queries", "list_filesort_queries", "list_full_table_scans"}) {
    const Json r = reply(command, {{"database", a_}});
    // The reports return at most twenty statements; for full table scans, this bound and the
    // element type are all that is checked.
    EXPECT_LE(r.size(), 20u) << command;
    for (const auto& text : r) EXPECT_TRUE(text.is_string());
    // The grouped, ordered probe made a temporary table each time and is the
    // costliest ORDER BY of a fresh server's few.
    if (std::string(command) != "list_full_table_scans") {
      EXPECT_NE(std::find(r.begin(), r.end(), digest), r.end()) << command << " " << r.dump();
    }
  }
}

// Fixes the text form of each column type in a preview, since a cell reaches the caller as a
// string whatever its type.
TEST_F(MariadbReports, APreviewOfEveryCellKind) {
  exec("CREATE TABLE kinds (i BIGINT, u BIGINT UNSIGNED, d DECIMAL(6,2), f DOUBLE, fl FLOAT, b BOOLEAN, t TEXT, "
       "bin VARBINARY(4), dt DATETIME, n INT, `ba``ck` INT)",
       a_);
  // The first row holds the lowest signed and the highest unsigned 64-bit values, which would
  // change if they passed through a double or the wrong signedness.
  exec("INSERT INTO kinds VALUES (-9223372036854775808, 18446744073709551615, 12.50, 0.1, 1.0, TRUE, 'NULL', 0x01ff, "
       "'2024-01-02 03:04:05', NULL, 1), (1, 0, -0.05, 1e21, 2.5, FALSE, '', '', NULL, 0, 2)",
       a_);
  const Json rows = reply("get_table_preview", {{"database", a_}, {"table", "kinds"}});
  // Decimals keep their scale (12.50), while the float 1.0 becomes 1 and 1e21 is written out
  // without an exponent. Booleans and binary values come out as empty text. The text 'NULL' and a
  // real NULL look the same here, so a caller cannot tell them apart.
  EXPECT_EQ(rows.dump(),
            R"([["-9223372036854775808","18446744073709551615","12.50","0.1","1","","NULL","","2024-01-02 03:04:05","NULL","1"],)"
            R"(["1","0","-0.05","1000000000000000000000","2.5","","","","NULL","0","2"]])");
  // Zero is a valid limit and gives an empty list, not the default number of rows.
  EXPECT_EQ(reply("get_table_preview", {{"database", a_}, {"table", "kinds"}, {"limit", 0}}), Json::array());
  // A negative limit reaches the server and comes back as its syntax error. Only the start is
  // compared, because the rest of the message depends on the server; rfind from position 0 returns
  // 0 exactly when the text begins that way.
  EXPECT_EQ(invoke("get_table_preview", {{"handle", handle_}, {"database", a_}, {"table", "kinds"}, {"limit", -1}})
                .error()
                .rfind("Sorgu çalıştırılamadı: 1064 (42000): You have an error in your SQL syntax", 0),
            0u);
}

}  // namespace
