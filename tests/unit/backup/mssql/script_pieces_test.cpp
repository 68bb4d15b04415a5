// The script backup's pure pieces: cell literals, datetime rounding, the
// order of modules and their statements, and trigger scripts from rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backup/mssql/catalog_rows.h"
#include "backup/mssql/constraints.h"
#include "backup/mssql/modules.h"
#include "backup/mssql/value_literals.h"
#include "support/cell_text.h"

namespace dv::backup {
namespace {

using namespace dv::test::cells;

// Text becomes a national literal with apostrophes doubled and line breaks kept as they are, so
// Turkish letters and CR LF survive. Bytes become hexadecimal after 0x, and an empty value is a
// bare 0x, distinct from NULL.
TEST(MssqlValueLiteral, EveryKindOfCell) {
  struct Case {
    dv::db::CellValue cell;
    std::string literal;
  };
  const std::vector<Case> cases = {
      {N, "NULL"},
      {B(true), "1"},
      {B(false), "0"},
      {I(-42), "-42"},
      {dv::db::CellValue{dv::db::Bytes{}}, "0x"},
      {dv::db::CellValue{dv::db::Bytes{0xAB, 0x01, 0x00}}, "0xAB0100"},
      {T("O'Brien"), "N'O''Brien'"},
      {T("Çağrı\r\nsatır"), "N'Çağrı\r\nsatır'"},
      {F(0.25), "0.25"},
      {F(1.0), "1"},
      {F(-123.5), "-123.5"},
      // Past 38 digits a plain number is no T-SQL literal.
      {F(1e21), "1e+21"},
      {F(1e300), "1e+300"},
      {F(1e-30), "1e-30"},
  };
  for (const auto& c : cases) {
    auto got = mssql_value_literal(c.cell);
    // The assertion must come before the dereference below, since a refused cell holds an error
    // and no literal.
    ASSERT_TRUE(got) << dv::test::show_cell(c.cell);
    EXPECT_EQ(*got, c.literal) << dv::test::show_cell(c.cell);
  }
  // NaN and the infinities have no T-SQL literal. They must end in an error, because writing NULL
  // or some nearby number would change the data unnoticed.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    auto got = mssql_value_literal(F(bad));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Sonlu olmayan kayan nokta değeri SQL'e kayıpsız yazılamaz.");
  }
}

// The fraction is rounded to the nearest millisecond and written with three digits, or dropped
// when it comes to zero: .25 gives .250 and .0004 gives none. A carry runs through the whole
// calendar: .9996 in the last second of 2024 gives the first of January 2025, and the end of 28
// February 2024 gives the 29th, as that is a leap year. Eleven fraction digits are not taken as a
// date-time, so that text comes back untouched.
TEST(MssqlDatetimeRounding, ToWholeMillisecondsWithTheCarry) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-03-01 10:20:30.003333333", "2024-03-01 10:20:30.003"},
      {"2024-03-01 10:20:30.006666667", "2024-03-01 10:20:30.007"},
      {"2024-03-01 10:20:30.996666666", "2024-03-01 10:20:30.997"},
      {"2024-03-01 10:20:30.25", "2024-03-01 10:20:30.250"},
      {"2024-03-01 10:20:30.0004", "2024-03-01 10:20:30"},
      {"2024-12-31 23:59:59.9996", "2025-01-01 00:00:00"},
      {"2024-02-28 23:59:59.9999999", "2024-02-29 00:00:00"},
      // Nothing to round, or not a date-time text: unchanged.
      {"2024-03-01 10:20:30", "2024-03-01 10:20:30"},
      {"2024-03-01", "2024-03-01"},
      {"2024-03-01 10:20:30.12345678901", "2024-03-01 10:20:30.12345678901"},
      {"not a date at all, really", "not a date at all, really"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(round_datetime_to_millis(in), out) << in;
  // Type names match whatever their case. datetime2 stays out because it can hold fractions finer
  // than a millisecond, which rounding would lose.
  EXPECT_TRUE(is_millisecond_datetime_type("DateTime"));
  EXPECT_TRUE(is_millisecond_datetime_type("smalldatetime"));
  EXPECT_FALSE(is_millisecond_datetime_type("datetime2"));
}

// Blank lines before the definition and spaces after it let the tests see the trimming. The last
// two values are the ANSI_NULLS and QUOTED_IDENTIFIER settings, deliberately different so that a
// swap of the two would show.
MssqlModule module(std::int64_t id, std::string type, std::string schema, std::string name) {
  std::string definition = "\n\n  CREATE ... " + name + "  \n";
  return {id, std::move(type), std::move(schema), std::move(name), std::move(definition), true, false};
}

// Flattens modules to schema.name for comparison. Type and id are left out, so the function and
// the procedure both called dbo.a look alike in the expected order.
std::vector<std::string> names(const std::vector<MssqlModule>& modules) {
  std::vector<std::string> out;
  for (const auto& m : modules) out.push_back(m.schema + "." + m.name);
  return out;
}

// A module comes after everything it depends on. Among modules free to go next, views precede
// functions and functions precede procedures, then schema and name decide by byte value.
TEST(MssqlModuleOrder, DependenciesFirstThenTypeSchemaAndNameInByteOrder) {
  struct Case {
    std::string what;
    std::vector<MssqlModule> modules;
    // Each pair holds the dependent module's id, then the id it refers to. With {2, 3} and {1, 2},
    // module 3 must come first, then 2, then 1.
    std::vector<MssqlModuleDependency> dependencies;
    std::vector<std::string> order;  // empty: the cycle text
  };
  // Ids 98 and 99 belong to no module in their case, so waiting for them would look like a cycle.
  // A pair such as {1, 1} is likewise passed over, since a procedure may call itself; the last
  // case shows that it does not hide a real cycle.
  const std::vector<Case> cases = {
      {"a chain of views and a procedure",
       {module(1, "P ", "dbo", "ReportProc"), module(2, "V ", "dbo", "TotalsView"), module(3, "V ", "dbo", "OrdersView")},
       {{2, 3}, {1, 2}},
       {"dbo.OrdersView", "dbo.TotalsView", "dbo.ReportProc"}},
      {"independent modules by type, then schema bytes (S before d), then name",
       {module(1, "P ", "dbo", "a"), module(2, "TF", "dbo", "b"), module(3, "FN", "Sales", "z"),
        module(4, "IF", "dbo", "a"), module(5, "V ", "dbo", "v"), module(6, "V ", "Sales", "v")},
       {},
       {"Sales.v", "dbo.v", "Sales.z", "dbo.a", "dbo.b", "dbo.a"}},
      {"a function a view uses comes first",
       {module(1, "V ", "dbo", "v"), module(2, "FN", "dbo", "f")}, {{1, 2}}, {"dbo.f", "dbo.v"}},
      {"dependencies on tables or other databases add nothing",
       {module(1, "V ", "dbo", "b"), module(2, "V ", "dbo", "a")}, {{1, 99}, {98, 2}}, {"dbo.a", "dbo.b"}},
      {"a recursive procedure names itself", {module(1, "P ", "dbo", "walk"), module(2, "V ", "dbo", "v")},
       {{1, 1}, {1, 2}}, {"dbo.v", "dbo.walk"}},
      {"two modules naming each other", {module(1, "V ", "dbo", "a"), module(2, "V ", "dbo", "b")}, {{1, 2}, {2, 1}},
       {}},
      {"a cycle through a third", {module(1, "P ", "dbo", "a"), module(2, "P ", "dbo", "b"), module(3, "P ", "dbo", "c")},
       {{1, 2}, {2, 3}, {3, 1}, {1, 1}}, {}},
  };
  for (const auto& c : cases) {
    auto got = order_modules(c.modules, c.dependencies);
    // An empty list can stand for the cycle error because every case has at least one module, so
    // no successful order is empty.
    if (c.order.empty()) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), "View/rutin bağımlılıklarında döngü veya çözümlenemeyen şema bağımlılığı bulundu.");
      continue;
    }
    // The streamed error is evaluated only when the assertion fails, which is the only time the
    // result holds one.
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(names(*got), c.order) << c.what;
  }
}

TEST(MssqlModuleStatements, DropAndCreateBatches) {
  // The name has both an apostrophe and a closing bracket, so each kind of quoting has something
  // to double.
  MssqlModule v = module(1, "V ", "dbo", "O'Brien]View");
  // The name appears twice with different quoting. Inside the OBJECT_ID literal it is bracketed
  // and then has its apostrophe doubled; after DROP VIEW it is bracketed only. The type code loses
  // its padding blank, so "V " is written as N'V'.
  EXPECT_EQ(module_drop_statement(v),
            "IF OBJECT_ID(N'[dbo].[O''Brien]]View]', N'V') IS NOT NULL DROP VIEW [dbo].[O'Brien]]View];");
  // The exact code TF stays in the existence check, while the statement uses the general word
  // FUNCTION.
  EXPECT_EQ(module_drop_statement(module(2, "TF", "s", "f")),
            "IF OBJECT_ID(N'[s].[f]', N'TF') IS NOT NULL DROP FUNCTION [s].[f];");
  EXPECT_EQ(module_drop_statement(module(3, "P ", "s", "p")),
            "IF OBJECT_ID(N'[s].[p]', N'P') IS NOT NULL DROP PROCEDURE [s].[p];");
  // Written from its first non-blank character.
  EXPECT_EQ(module_create_text(v), "SET ANSI_NULLS ON\nGO\nSET QUOTED_IDENTIFIER OFF\nGO\nCREATE ... O'Brien]View");
}

TEST(MssqlCatalogRows, ReadersStopAtTheFirstUnreadableRow) {
  // The extra cell in the second row is ignored, as only the first one is read.
  auto schemas = read_schema_names({{T("app")}, {T("sales"), I(1)}});
  ASSERT_TRUE(schemas);
  EXPECT_EQ(*schemas, (std::vector<std::string>{"app", "sales"}));
  // In turn: a row with no cells, a NULL after a good row, and an integer where text is needed.
  // One such row refuses the whole list.
  for (const auto& rows : std::vector<std::vector<dv::db::Row>>{{{}}, {{T("app")}, {N}}, {{I(5)}}}) {
    auto bad = read_schema_names(rows);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "MSSQL şema adı okunamadı.");
  }

  // The id may arrive as text. This row has six cells and no quoted-identifier flag, which then
  // reads as false instead of refusing the row.
  auto modules = read_module_rows({{T("12"), T("IF"), T("app"), T("f"), T("CREATE FUNCTION f"), B(true)}}, "Shop");
  ASSERT_TRUE(modules) << modules.error();
  EXPECT_EQ(modules->front().object_id, 12);
  EXPECT_TRUE(modules->front().uses_ansi_nulls);
  EXPECT_FALSE(modules->front().uses_quoted_identifier);  // a missing flag cell
  struct Case {
    dv::db::Row row;
    std::string error;
  };
  // The number in brackets is the zero-based position of the first unusable cell: 1 type, 2
  // schema, 3 name. A row cut short after its type therefore reports 2, as a wrongly typed schema
  // does. A NULL definition gets its own text naming the module, since by then its name and type
  // are known.
  const std::vector<Case> module_cases = {
      {{F(12.0), T("V "), T("s"), T("v"), T("d")}, "MSSQL modül nesne kimliği okunamadı."},
      {{I(1), N, T("s"), T("v"), T("d")}, "Shop modül metaverisi eksik (1)."},
      {{I(1), T("V "), I(3), T("v"), T("d")}, "Shop modül metaverisi eksik (2)."},
      {{I(1), T("V ")}, "Shop modül metaverisi eksik (2)."},
      {{I(1), T("V "), T("s"), N, T("d")}, "Shop modül metaverisi eksik (3)."},
      {{I(1), T("TF"), T("s"), T("f"), N},
       "s.f (TF) şifreli veya tanımı okunamıyor; eksik yedeği önlemek için işlem durduruldu."},
  };
  for (const auto& c : module_cases) {
    // A good row goes first, so the error must come from the second one and discard what was
    // already read; a partial list would mean an incomplete backup.
    auto got = read_module_rows({{I(9), T("P "), T("s"), T("ok"), T("CREATE PROCEDURE ok")}, c.row}, "Shop");
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }

  auto deps = read_dependency_rows({{I(1), T("+2")}});
  ASSERT_TRUE(deps);
  EXPECT_EQ(deps->front().referenced_id, 2);
  // The two ids have separate messages, and a missing second cell is treated like an unreadable
  // one. The text 2.0 is refused although +2 is accepted above.
  const std::vector<Case> dependency_cases = {
      {{N, I(2)}, "MSSQL modül bağımlılık kimliği okunamadı."},
      {{I(1)}, "MSSQL hedef bağımlılık kimliği okunamadı."},
      {{I(1), T("2.0")}, "MSSQL hedef bağımlılık kimliği okunamadı."},
  };
  for (const auto& c : dependency_cases) {
    auto got = read_dependency_rows({c.row});
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
}

// Builds one row in the column order the script builder reads: parent class, schema, table,
// trigger, definition, disabled, not for replication, then the two SET options. Table and trigger
// names are fixed, so the expected texts can spell them out.
dv::db::Row trigger_row(dv::db::CellValue parent_class, dv::db::CellValue schema, dv::db::CellValue definition,
                        bool disabled = false, bool not_for_replication = false) {
  return {parent_class, schema, T("Orders"), T("tr_audit"), definition, B(disabled), B(not_for_replication), B(true),
          B(false)};
}

TEST(MssqlTriggerScripts, OneTextPerTriggerOrTheFirstRowsRefusal) {
  // With the replication flag set, the definition must contain the phrase; here it does in lower
  // case, so the search ignores case. The disabled flag adds a batch after the definition.
  auto ok = build_mssql_trigger_scripts(
      {trigger_row(I(1), T("dbo"), T("\n CREATE TRIGGER tr_audit ON dbo.Orders AFTER INSERT not for replication AS "
                                     "SELECT 1\n"),
                   true, true)});
  ASSERT_TRUE(ok) << ok.error();
  // The closing DISABLE TRIGGER belongs to the same text as its trigger, so one row still gives
  // one entry.
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ(ok->front(),
            "SET ANSI_NULLS ON\nGO\nSET QUOTED_IDENTIFIER OFF\nGO\nCREATE TRIGGER tr_audit ON dbo.Orders AFTER INSERT "
            "not for replication AS SELECT 1\nGO\nDISABLE TRIGGER [tr_audit] ON [dbo].[Orders]");

  // Given for a parent class of 0 and also for NULL, so a class that cannot be read is refused
  // too.
  const std::string db_level =
      "Veritabanı düzeyindeki DDL trigger'ları S1 tarafından henüz desteklenmiyor; eksik yedeği önlemek için işlem "
      "durduruldu.";
  struct Case {
    dv::db::Row row;
    std::string error;
  };
  // In the last case the catalog says NOT FOR REPLICATION but the definition lacks the words.
  // Restoring that text would silently drop the option, so the trigger is refused.
  const std::vector<Case> cases = {
      {trigger_row(I(0), T("dbo"), T("CREATE TRIGGER x")), db_level},
      {trigger_row(N, T("dbo"), T("CREATE TRIGGER x")), db_level},
      // A trigger on a view: the query joins tables only.
      {trigger_row(I(1), N, T("CREATE TRIGGER x")), "MSSQL trigger metaverisi eksik."},
      {trigger_row(I(1), T("dbo"), N),
       "dbo.Orders trigger'ı (tr_audit) şifreli veya tanımı okunamıyor; eksik yedeği önlemek için işlem durduruldu."},
      {trigger_row(I(1), T("dbo"), T("CREATE TRIGGER x AS SELECT 1"), false, true),
       "dbo.tr_audit trigger'ında NOT FOR REPLICATION tanımı alınamadı."},
  };
  for (const auto& c : cases) {
    // The sound first trigger shows that a later refusal fails the whole build rather than
    // returning the scripts made so far.
    auto got = build_mssql_trigger_scripts({trigger_row(I(1), T("dbo"), T("CREATE TRIGGER fine")), c.row});
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
}

}  // namespace
}  // namespace dv::backup
