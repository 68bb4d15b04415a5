// One design per dialect family that draws every code of its family,
// compared whole with its finding list in the JSON form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/design_builders.h"
#include "schema_core/validation/check_rules.h"
#include "support/files.h"

namespace dv::schema_core {
namespace {

using namespace testing;

// Runs the whole rule check, then keeps the findings whose code starts with the family letter, in
// the order the check returned them. Findings of other families that a design also draws stay out
// of its golden file.
std::string family_only(const Schema& s, char family) {
  std::vector<SchemaDiagnostic> kept;
  for (auto& d : check_schema_rules(s)) {
    if (d.code[0] == family) kept.push_back(std::move(d));
  }
  return *diagnostics_json_text(kept);
}

// Users takes a text column into its primary key, indexes 800 + 3000 = 3800 characters and
// references itself under MyISAM. The second table adds a varchar without a length and two
// identity columns.
Schema mysql_design() {
  Table users = tbl("Users", {identity("id"), col("bio", "text"), col("note", "varchar(20000)"), col("seen", "timestamptz")});
  users.engine = "MyISAM";
  users.primary_key->columns = {"id", "bio"};
  users.foreign_keys = {fk("f1", {"id"}, "Users", {"id"}, "CASCADE", "SET DEFAULT")};
  users.foreign_keys[0].name = "fk_user";
  users.indexes = {idx("ix_wide", {"a1", "a2"})};
  users.columns.push_back(col("a1", "varchar(800)"));
  users.columns.push_back(col("a2", "varchar(3000)"));
  users.check_constraints = {CheckConstraint{"k", std::nullopt, "id > 0"}};
  Table wide = tbl("wide", {col("id", "int32"), col("s", "varchar"), identity("x"), identity("y")});
  wide.foreign_keys = {fk("f2", {"id"}, "Users", {"id"})};
  // Differs from fk_user on Users only in case, so the two names clash only when case is ignored.
  wide.foreign_keys[0].name = "FK_USER";
  return design("mysql", {users, wide});
}

// The foreign key joins an int64 column to a varchar(10) one, and the second schema name holds a
// double quote.
Schema sqlite_design() {
  Schema s = design("sqlite", {tbl("p", {identity("id"), col("code", "varchar(10)")}),
                               tbl("c", {col("id", "int32"), identity("n", "int32"), col("pid", "int64")}, {"id", "n"})});
  s.db_schemas = {"main", "a\"ux"};
  s.tables[1].foreign_keys = {fk("f1", {"pid"}, "p", {"code"})};
  return s;
}

// The 64-character column name is one over the 63 bytes PostgreSQL keeps of an identifier. The two
// tables also reference each other.
Schema postgres_design() {
  Column always = identity("id");
  always.identity_always = true;
  Table a = tbl("UserData", {always, col(std::string(64, 'c'), "int32")});
  a.foreign_keys = {fk("f1", {"id"}, "b", {"id"}, "NO ACTION")};
  a.foreign_keys[0].name = "fk_x";
  Table b = tbl("b", {col("id", "int64")});
  b.foreign_keys = {fk("f2", {"id"}, "UserData", {"id"})};
  b.foreign_keys[0].name = "FK_X";
  return design("postgres", {a, b});
}

// nvarchar takes two bytes a character: code needs 451 * 2 = 902 bytes, over SQL Server's 900 for
// a clustered key, and the index on a and b needs 2000, over the 1700 for a nonclustered one.
Schema mssql_design() {
  Table customers = tbl("Customers", {col("id", "int32"), col("code", "nvarchar(451)")}, {"code"});
  Table invoices = tbl("Invoices", {col("id", "int32"), col("cid", "int32")});
  invoices.foreign_keys = {fk("inv_cust", {"cid"}, "Customers", {"id"}, "CASCADE")};
  Table orders = tbl("Orders", {col("id", "int32"), col("cid", "int32"), col("iid", "int32"), col("a", "nvarchar(500)"),
                                col("b", "nvarchar(500)", true), col("blob", "varbinary(max)"), col("tag", "varbinary(16)"),
                                col("memo", "nvarchar(5000)"), col("parent", "int32", true)});
  // Customers reaches Orders by two cascading routes, directly and through Invoices, which SQL
  // Server rejects as multiple cascade paths.
  orders.foreign_keys = {fk("ord_cust", {"cid"}, "Customers", {"id"}, "CASCADE"),
                         fk("ord_inv", {"iid"}, "Invoices", {"id"}, "CASCADE", "RESTRICT"),
                         fk("ord_self", {"parent"}, "Orders", {"id"}, std::nullopt, "CASCADE")};
  orders.indexes = {idx(std::nullopt, {"a", "b"}, true), idx("ix_blob", {"blob"}), idx("ix_tag", {"tag"})};
  Table a = tbl("A", {col("id", "int32"), col("b", "int32")});
  // A and B form a cascade cycle of their own, with no link to Orders.
  a.foreign_keys = {fk("fk1", {"b"}, "B", {"id"}, std::nullopt, "CASCADE")};
  Table b = tbl("B", {col("id", "int32"), col("a", "int32")});
  b.foreign_keys = {fk("fk2", {"a"}, "A", {"id"}, std::nullopt, "CASCADE")};
  return design("mssql", {customers, invoices, orders, a, b});
}

// Run with DV_UPDATE_GOLDEN=1 to rewrite the files after a deliberate change.
void expect_golden(const std::string& family, const std::string& text) {
  const char* source = std::getenv("DV_SOURCE_DIR");
  // A failed ASSERT leaves only this helper, so the calling test still goes on to its next family.
  ASSERT_NE(source, nullptr);
  const auto file = std::filesystem::path(source) / "tests/unit/schema_core/validation/golden" / (family + ".json");
  // Only the variable's presence counts, so DV_UPDATE_GOLDEN=0 rewrites the file too. The
  // comparison below then reads back the text just written.
  if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, text);
  EXPECT_EQ(text, dv::test::read_file(file)) << file;
}

TEST(FamilyGolden, EveryCodeOfEachFamily) {
  const std::string mysql = family_only(mysql_design(), 'Y');
  expect_golden("mysql", mysql);
  // MariaDB has no golden file of its own; its findings must match the MySQL text exactly.
  Schema maria = mysql_design();
  maria.dialect = "mariadb";
  EXPECT_EQ(family_only(maria, 'Y'), mysql);
  expect_golden("sqlite", family_only(sqlite_design(), 'S'));
  expect_golden("postgres", family_only(postgres_design(), 'P'));
  expect_golden("mssql", family_only(mssql_design(), 'M'));
}

// No family filter is applied here, so the expected text is the full list. Fields without a value
// are written as null, not left out.
TEST(FamilyGolden, MysqlSchemaWithoutTablesGetsOnlyTheClosingNotice) {
  EXPECT_EQ(*diagnostics_json_text(check_schema_rules(design("mysql", {}))),
            "[{\"code\":\"Y010\",\"severity\":\"info\",\"message\":\"MySQL/MariaDB DDL transaction'a sığmaz; "
            "apply compensation modunda çalışır.\",\"table\":null,\"column\":null,\"fix\":null}]");
}

}  // namespace
}  // namespace dv::schema_core
