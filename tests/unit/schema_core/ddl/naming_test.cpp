/*
 * Checks the names that the DDL builders give to constraints and indexes, and the small text
 * functions beside them. A name set in the design is used as it is; otherwise a pattern is filled
 * with table and column names in the chosen style. A generated name that is too long for the
 * dialect is then shortened. The last test covers the removal of quotes from dotted names.
 */
#include <gtest/gtest.h>

#include <string>

#include "schema_core/ddl/name_text.h"
#include "schema_core/ddl/naming.h"

namespace dv::schema_core {
namespace {

TEST(Naming, Styles) {
  struct Case {
    std::string name, style, styled;
  };
  // The style is matched without case, and one that is not known gives Pascal form. Snake puts an
  // underscore before each inner capital unless one is there, so XML becomes x_m_l. Pascal raises
  // the first letter of each part and keeps the rest, so ORDER_ITEM becomes ORDERITEM. Raising a
  // leading ß gives two letters, SS.
  const Case cases[] = {
      {"OrderItem", "snake", "order_item"},   {"orderItem", "SNAKE", "order_item"},
      {"Order_Item", "snake", "order_item"},  {"XMLParser", "snake", "x_m_l_parser"},
      {"ÇiftKayıt", "snake", "çift_kayıt"},   {"order_item", "snake", "order_item"},
      {"Index", "snake", "index"},            {"order_item", "pascal", "OrderItem"},
      {"order item", "", "OrderItem"},        {"ORDER_ITEM", "camel", "ORDERITEM"},
      {"__a__b", "pascal", "AB"},             {"straße_ıi", "pascal", "StraßeIi"},
      {"ßx", "pascal", "SSx"},                {"iş_ilanı", "pascal", "IşIlanı"},
      {"snakes", "snakes", "Snakes"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_naming_style(c.name, c.style), c.styled) << c.name << " " << c.style;
}

TEST(Naming, GeneratedNames) {
  NamingOptions naming;
  ForeignKey fk{"f", std::nullopt, {"order_id", "line"}, "orders", {"id", "line"}, {}, {}, false};
  EXPECT_EQ(fk_constraint_name("order_items", fk, naming, mysql_rules()), "FK_OrderItems_Orders");
  NamingOptions snake;
  snake.style = "snake";
  // A placeholder may occur more than once and is replaced each time. Several columns are joined
  // by an underscore, here order_id_line.
  snake.fk_pattern = "fk_{child}_{col}_{child}";
  EXPECT_EQ(fk_constraint_name("OrderItems", fk, snake, mysql_rules()), "fk_order_items_order_id_line_order_items");
  // A name that is set wins over the pattern even when it is empty.
  fk.name = "";
  EXPECT_EQ(fk_constraint_name("order_items", fk, naming, mysql_rules()), "");

  Table t;
  t.name = "order_items";
  // A name is generated although the table has no primary key yet.
  EXPECT_EQ(pk_constraint_name(t, naming, postgres_rules()), "PK_OrderItems");
  t.primary_key = PrimaryKey{std::string("pk"), {"id"}, std::nullopt};
  EXPECT_EQ(pk_constraint_name(t, naming, postgres_rules()), "pk");

  Index ix{"i", std::nullopt, {"a", "b"}, true, {}, {}, {}, {}, {}};
  // The unique flag picks the prefix.
  EXPECT_EQ(index_constraint_name("orders", ix, naming, sqlite_rules()), "UQ_Orders_a_b");
  ix.unique = false;
  EXPECT_EQ(index_constraint_name("orders", ix, naming, sqlite_rules()), "IX_Orders_a_b");
  // A pattern without placeholders is returned unchanged, so all indexes under it get the same
  // name.
  naming.ix_pattern = "plain";
  EXPECT_EQ(index_constraint_name("orders", ix, naming, sqlite_rules()), "plain");

  EXPECT_EQ(default_constraint_name("orders", "created_at", NamingOptions{}, mssql_rules()), "DF_Orders_CreatedAt");
  // Check constraints take the table name without styling and the first eight bytes of the id; a
  // shorter id is used whole.
  EXPECT_EQ(check_constraint_name("orders", CheckConstraint{"0f1e2d3c-aaaa", std::nullopt, "x"}, mysql_rules()),
            "CK_orders_0f1e2d3c");
  EXPECT_EQ(check_constraint_name("orders", CheckConstraint{"abc", std::nullopt, "x"}, mysql_rules()), "CK_orders_abc");
  // The eighth byte falls inside "ç": cut before it.
  EXPECT_EQ(check_constraint_name("t", CheckConstraint{"abcdefg\xC3\xA7", std::nullopt, "x"}, mysql_rules()),
            "CK_t_abcdefg");
  EXPECT_EQ(check_constraint_name("t", CheckConstraint{"x", std::string("mine"), "x"}, mysql_rules()), "mine");
}

TEST(Naming, LongGeneratedNamesFitTheDialect) {
  Index ix{"i", std::nullopt, {std::string(40, 'c'), std::string(20, 'd')}, false, {}, {}, {}, {}, {}};
  // The full name has 71 bytes: 10 for IX_Orders_, 40, an underscore and 20. PostgreSQL allows 63,
  // so the first 54 bytes stay, followed by an underscore and eight more characters. MySQL allows
  // 64, and SQL Server's limit of 128 leaves the name whole.
  const std::string pg = index_constraint_name("orders", ix, NamingOptions{}, postgres_rules());
  ASSERT_EQ(pg.size(), 63u);
  EXPECT_EQ(pg.substr(0, 55), ("IX_Orders_" + std::string(40, 'c') + "_dddd").substr(0, 54) + "_");
  EXPECT_EQ(index_constraint_name("orders", ix, NamingOptions{}, mysql_rules()).size(), 64u);
  EXPECT_EQ(index_constraint_name("orders", ix, NamingOptions{}, mssql_rules()).size(), 71u);
}

TEST(NameText, ReplaceAndRejoin) {
  // Each of the two characters is replaced on its own, so a CR LF pair gives two spaces.
  EXPECT_EQ(replace_chars_with("a\r\nb\nc", '\r', '\n', " "), "a  b c");
  EXPECT_EQ(replace_chars_with("abc", 'b', 'x', ""), "ac");
  struct Case {
    std::string in, out;
  };
  // Each part is trimmed and loses its quote pairs in a fixed order: double quotes, backticks,
  // brackets. So all three layers come off "`[x]`", but [`x`] keeps its backticks. A lone quote is
  // no pair and stays, and empty parts keep their dots.
  const Case cases[] = {
      {"[dbo].[Orders]", "dbo.Orders"}, {" \"sales\" . `items` ", "sales.items"}, {"a..b", "a..b"},
      {"\"`[x]`\"", "x"},               {"[`x`]", "`x`"},                        {"\"", "\""},
      {"", ""},                         {"a.", "a."},
  };
  for (const auto& c : cases) EXPECT_EQ(rejoin_dotted_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dv::schema_core
