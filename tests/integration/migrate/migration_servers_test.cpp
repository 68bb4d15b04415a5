// One intermediate schema migrated by phases onto PostgreSQL and MariaDB:
// tables, indexes, the rows copied, then the keys and the post-load
// statements, and an insert without an id afterwards. The counts that the
// servers' own clients read are then verified, and converted views run.
#include <gtest/gtest.h>

#include <sstream>

#include "integration/exchange/servers_fixture.h"
#include "migrate/migration_report.h"
#include "migrate/phased_ddl.h"

namespace {

namespace mg = dv::migrate;
using dv::profiles::EngineKind;
using K = mg::PortableKind;

// Gives name and original_name the same text, moving the argument only after both targets are
// chained, so the two agree. Keys, defaults and auto-increment are not parameters; shop() sets
// them afterwards by column position.
mg::IrColumn column(std::string name, mg::PortableType type, bool nullable = true) {
  mg::IrColumn c;
  c.name = c.original_name = std::move(name);
  c.data_type = std::move(type);
  c.nullable = nullable;
  return c;
}

// Starts from the plain kind and adds a length, so Email becomes a VarChar of 100 and Region a
// Char of 2 while the other columns keep the type as of() made it.
mg::PortableType sized(K kind, std::uint32_t length) {
  auto t = mg::PortableType::of(kind);
  t.length = length;
  return t;
}

// Used twice and must stay the same text: as a value of the Status enum in shop() and as the
// status of customer 2 in migrate(). The converted column therefore has to hold more than fifty
// characters, or that row could not be copied.
const std::string kLongValue = "uzun bir durum değeri, elli karakterden çok daha uzun olan";

// Customers and Orders in schema "sales", with mixed-case names on purpose: the rest of the test
// addresses them as sales_customers and sales_orders with lower-case columns. The defaults below
// are set by index, so inserting a column in the middle shifts them onto the wrong ones.
std::vector<mg::IrTable> shop() {
  mg::IrTable customers;
  customers.name = "Customers";
  customers.schema_name = "sales";
  auto status = mg::PortableType::of(K::Enum);
  status.values = {"aktif", kLongValue};
  customers.columns = {column("Id", mg::PortableType::of(K::Int), false), column("Email", sized(K::VarChar, 100)),
                       column("Status", status), column("Created", mg::PortableType::of(K::DateTime)),
                       column("Points", mg::PortableType::of(K::Int)), column("Active", mg::PortableType::of(K::Boolean)),
                       column("Blocked", mg::PortableType::of(K::Boolean))};
  customers.columns[0].is_primary_key = customers.columns[0].is_auto_increment = true;
  // Defaults are SQL text, so a string carries its own quotes inside the C++ string.
  customers.columns[2].default_value = "'aktif'";
  customers.columns[3].default_value = "(now())";
  // A quoted number on an integer column; the insert without an id must still read back 0.
  customers.columns[4].default_value = "'0'";
  // MySQL's boolean defaults, which PostgreSQL takes only as false and true.
  customers.columns[5].default_value = "'1'";
  // Unquoted here and quoted on Active, so both spellings of a boolean default go through the
  // conversion: Active must come back as 1 and Blocked as 0.
  customers.columns[6].default_value = "0";
  customers.primary_key = std::vector<std::string>{"Id"};
  // The unique index that later makes PostgreSQL refuse 'A@X' after 'a@x' has been copied.
  customers.indexes = {{"UX_Email", {{"Email", false, {}}}, true, false, {}, {}}};

  mg::IrTable orders;
  orders.name = "Orders";
  orders.schema_name = "sales";
  orders.columns = {column("Id", mg::PortableType::of(K::BigInt), false), column("CustomerId", mg::PortableType::of(K::Int), false),
                    column("Region", sized(K::Char, 2)), column("No", mg::PortableType::of(K::Int)),
                    column("Touched", mg::PortableType::of(K::DateTime))};
  orders.columns[0].is_primary_key = orders.columns[0].is_auto_increment = true;
  // PostgreSQL has no ON UPDATE clause for a column, so there this default turns into a trigger,
  // the multi-statement entry that statements_of() has to split.
  orders.columns[4].default_value = "CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP";
  orders.primary_key = std::vector<std::string>{"Id"};
  orders.indexes = {{"IX_Region_No", {{"Region", false, {}}, {"No", true, {}}}, false, false, {}, {}}};
  // Orders.CustomerId points at Customers.Id, with cascade on delete and no action on update. The
  // test compares the statement made from this key word for word.
  orders.foreign_keys = {{"FK_Customer", {"CustomerId"}, "Customers", "sales", {"Id"}, mg::IrFkAction::Cascade,
                          mg::IrFkAction::NoAction}};
  return {customers, orders};
}

// Each entry's statements (the PostgreSQL trigger holds three, one a line).
std::vector<std::string> statements_of(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    std::size_t from = 0;
    // Cuts after each semicolon that ends a line and drops the newline: "A;\nB;\nC;" gives "A;"
    // (from 0, at 1), then "B;" (from 3, at 4), and the tail "C;" is added after the loop. A
    // function body must therefore not contain a semicolon at the end of a line, or it would be
    // cut in two.
    for (auto at = e.find(";\n"); at != std::string::npos; at = e.find(";\n", from)) {
      out.push_back(e.substr(from, at + 1 - from));
      from = at + 2;
    }
    // An entry without such a break arrives here whole, with from still 0.
    out.push_back(e.substr(from));
  }
  return out;
}

class MigrationServers : public dv::test::ManagerTest {
 protected:
  // Runs the entries in the order given, one statement per call. The database is passed through:
  // PostgreSQL gets none because its names carry the schema, MariaDB gets the target database.
  void run_phase(const dv::db::ConnectionHandle& h, const std::vector<std::string>& entries, dv::db::OptText db) {
    for (const auto& sql : statements_of(entries)) exec(h, sql, db);
  }

  // Runs the phases with the rows copied before the keys, then inserts a
  // customer without an id and answers the id it got.
  std::string migrate(const dv::db::ConnectionHandle& h, const mg::PhasedDdl& ddl, const std::string& q,
                      dv::db::OptText db) {
    run_phase(h, ddl.pre_ddl, db);
    run_phase(h, ddl.create_tables, db);
    // Indexes exist before the rows, so the copied e-mails are already checked for uniqueness as
    // they arrive.
    run_phase(h, ddl.create_indexes, db);
    // The ids are given explicitly and leave a gap: after 1, 2 and 7 the next free id is 8, which
    // tells a counter set from the highest id apart from one set from the row count, which would
    // give 4.
    exec(h, "INSERT INTO " + q + "sales_customers (id, email, status) VALUES (1, 'a@x', 'aktif'), (2, 'b@x', '" +
                kLongValue + "'), (7, 'c@x', 'aktif')",
         db);
    exec(h, "INSERT INTO " + q + "sales_orders (id, customerid, region, no) VALUES (1, 1, 'TR', 1), (2, 7, 'TR', 2), (9, 2, 'DE', 1)", db);
    // Adding the keys checks the rows already there, so customers 1, 7 and 2 named by the orders
    // must have been copied before this point.
    run_phase(h, ddl.create_fks, db);
    // Explicit ids do not advance a PostgreSQL sequence. Unless the phases move it past 7, the
    // insert below would be handed an id already taken and fail on the primary key.
    run_phase(h, ddl.post_load, db);
    // Names only the e-mail, so id, status, points, active and blocked all come from the converted
    // defaults. It is also the fourth customer that the counts expect.
    exec(h, "INSERT INTO " + q + "sales_customers (email) VALUES ('new@x')", db);
    // Makes the PostgreSQL trigger run once, since a mistake in a function body may only show when
    // it is called. The new timestamp is not read back.
    exec(h, "UPDATE " + q + "sales_orders SET no = 3 WHERE id = 9", db);
    auto r = m_.run_query(h, "SELECT id, status, points, active, blocked FROM " + q + "sales_customers WHERE email = 'new@x'", db);
    EXPECT_TRUE(r) << r.error().message();
    // An empty answer matches no expected row, so the caller's comparison fails as well.
    if (!r || r->rows.empty()) return {};
    std::string out;
    // Booleans and integers are written alike, so a server that answers true and one that answers
    // 1 give the same text. A cell of another type, such as a null, adds nothing between its
    // separators.
    for (const auto& cell : r->rows[0]) {
      if (!out.empty()) out += '|';
      if (const auto* i = std::get_if<std::int64_t>(&cell)) out += std::to_string(*i);
      if (const auto* s = std::get_if<std::string>(&cell)) out += *s;
      if (const auto* b = std::get_if<bool>(&cell)) out += *b ? "1" : "0";
    }
    return out;
  }
};

// The last line of a client's output: the count under any heading.
std::uint64_t count_from(const dv::test::ProcessResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string last;
  std::istringstream lines(r.out);
  // Each non-empty line replaces the one before, so headings and settings messages are skipped:
  // "COUNT(*)\n4\n" gives "4".
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) last = line;
  // No output gives the largest 64-bit value, which no real count equals, so it cannot pass for an
  // empty table.
  return last.empty() ? ~0ULL : std::stoull(last);
}

TEST_F(MigrationServers, PhasesOnPostgresAndMariadbThenTheCountsAndViews) {
  DV_PROFILE(maria, EngineKind::Mysql, "DV_MARIADB");
  DV_PROFILE(pg, EngineKind::Postgres, "DV_POSTGRES");
  // The same options serve both servers; only the engine and the schema are replaced before the
  // second run, so any other difference in the DDL comes from the engine.
  mg::DdlOptions options{"postgres", true, false, mg::SchemaPrefixStrategy::FlattenPrefix, "dv_mg_pg", true};

  const auto ph = open(pg);
  // Clears what an interrupted run left behind, since the drops at the end are not reached if an
  // assertion stops the test.
  exec(ph, "DROP SCHEMA IF EXISTS dv_mg_pg CASCADE");
  const auto pg_ddl = mg::generate_migration_ddl(shop(), options);
  // The flattened table name and the columns are in lower case, while the key's own name keeps its
  // case after the fk_ and table prefix.
  EXPECT_EQ(pg_ddl.create_fks[0],
            "ALTER TABLE \"dv_mg_pg\".\"sales_orders\" ADD CONSTRAINT \"fk_sales_orders_FK_Customer\" FOREIGN KEY "
            "(\"customerid\") REFERENCES \"dv_mg_pg\".\"sales_customers\"(\"id\") ON DELETE CASCADE ON UPDATE NO ACTION;");
  // Id 8 follows the copied 7, then come the defaults: 'aktif', '0' as 0, '1' as 1 and 0 as 0.
  EXPECT_EQ(migrate(ph, pg_ddl, "dv_mg_pg.", std::nullopt), "8|aktif|0|1|0");
  // The ICU collation ignores case: a unique e-mail in other letters is refused.
  EXPECT_FALSE(m_.execute(ph, "INSERT INTO dv_mg_pg.sales_customers (email) VALUES ('A@X')", std::nullopt));

  const auto mh = open(maria);
  exec(mh, "DROP DATABASE IF EXISTS dv_mg_maria");
  exec(mh, "CREATE DATABASE dv_mg_maria");
  options.target_engine = "mariadb";
  options.target_schema = "dv_mg_maria";
  const auto maria_ddl = mg::generate_migration_ddl(shop(), options);
  EXPECT_EQ(migrate(mh, maria_ddl, "dv_mg_maria.", std::string("dv_mg_maria")), "8|aktif|0|1|0");

  // The counts as each server's own client reads them.
  std::vector<mg::TableCount> source, target;
  // Both lists are filled in the same order, so index 0 is the customers and index 1 the orders in
  // the checks below. MariaDB plays the source and PostgreSQL the target.
  for (const char* t : {"sales_customers", "sales_orders"}) {
    source.emplace_back(t, count_from(dv::test::mariadb_client(maria, "dv_mg_maria",
                                                               std::string("SELECT COUNT(*) FROM ") + t + ";\n")));
    target.emplace_back(t, count_from(dv::test::psql_client(
                               pg, pg_database, std::string("\\pset tuples_only on\n\\pset format unaligned\nSELECT COUNT(*) FROM dv_mg_pg.") + t + ";\n")));
  }
  auto report = mg::verify_counts(source, target);
  EXPECT_EQ(report.passed_tables, 2u);
  // Three copied customers and new@x make 4; the refused 'A@X' added none.
  EXPECT_EQ(report.results[0].details, "Tam eşleşme: 4 satır başarıyla doğrulandı.");
  exec(ph, "DELETE FROM dv_mg_pg.sales_orders WHERE id = 9");
  // Only the target is counted again, so the source keeps its 3 orders against the 2 left here.
  target[1].second = count_from(dv::test::psql_client(
      pg, pg_database, "\\pset tuples_only on\n\\pset format unaligned\nSELECT COUNT(*) FROM dv_mg_pg.sales_orders;\n"));
  report = mg::verify_counts(source, target);
  EXPECT_EQ(report.results[1].details, "Satır sayısı uyuşmuyor: Kaynak 3, Hedef 2 (Fark: 1)");

  // Views rewritten for PostgreSQL run there; a literal keeps its brackets.
  const auto from_mysql =
      mg::convert_routine("SELECT IFNULL(`email`, 'n/a') AS e, NOW() AS t FROM `dv_mg_pg`.`sales_customers`", "mysql",
                          "postgres");
  exec(ph, "CREATE VIEW dv_mg_pg.v1 AS " + *from_mysql.target_sql);
  const auto from_mssql = mg::convert_routine(
      "SELECT ISNULL([email], '[none]') AS e, GETDATE() AS t, SYSDATETIME() AS s FROM [dv_mg_pg].[sales_customers] -- [x]",
      "mssql", "postgres");
  // The converted text ends in a line comment, so nothing could be appended after it on the same
  // line.
  exec(ph, "CREATE VIEW dv_mg_pg.v2 AS " + *from_mssql.target_sql);
  auto rows = m_.run_query(ph, "SELECT count(*) FROM dv_mg_pg.v2 WHERE e <> '[none]'", std::nullopt);
  ASSERT_TRUE(rows) << rows.error().message();
  // All four customers have an e-mail, so the fallback text never appears. The comparison also
  // demands the 64-bit integer type, not just the value.
  EXPECT_EQ(rows->rows[0][0], dv::db::CellValue{std::int64_t{4}});

  exec(ph, "DROP SCHEMA dv_mg_pg CASCADE");
  exec(mh, "DROP DATABASE dv_mg_maria");
}

}  // namespace
