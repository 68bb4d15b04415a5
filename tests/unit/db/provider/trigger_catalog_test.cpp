// The trigger explorer's catalogue query and the reading of its rows.
#include <gtest/gtest.h>

#include "db/provider/trigger_catalog.h"

namespace {

using dv::db::CellValue;
using dv::db::Row;

TEST(TriggerCatalog, QueryQuotesTheDatabaseAndRowsReadEveryCell) {
  // The quote in the name is doubled, so it stays inside the literal instead of ending it.
  const std::string sql = dv::db::trigger_details_sql("sh'op");
  EXPECT_NE(sql.find("WHERE TRIGGER_SCHEMA='sh''op' ORDER BY EVENT_OBJECT_TABLE"), std::string::npos) << sql;

  // Cells are read by position, from name and table to the statement in the ninth cell, so the
  // order of the selected columns and the reader must change together.
  const std::vector<Row> rows = {
      {CellValue{std::string("t_ins")}, CellValue{std::string("orders")}, CellValue{std::string("BEFORE")},
       CellValue{std::string("INSERT")}, CellValue{std::int64_t{2}}, CellValue{std::string("root@%")},
       CellValue{std::string("2024-01-02 03:04:05.00")}, CellValue{std::string("STRICT_TRANS_TABLES")},
       CellValue{std::string("SET NEW.n = 1")}},
      // Null cells are empty, an order that is no number 0, missing cells empty.
      {CellValue{std::string("t_upd")}, CellValue{}, CellValue{std::string("AFTER")}, CellValue{std::string("UPDATE")},
       CellValue{std::string("x")}},
  };
  const auto details = dv::db::trigger_details(rows);
  // The short second row still gives an entry. ASSERT is needed because the lines below index into
  // the list.
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details[0].name, "t_ins");
  EXPECT_EQ(details[0].table, "orders");
  EXPECT_EQ(details[0].action_order, 2);
  EXPECT_EQ(details[0].definer, "root@%");
  EXPECT_EQ(details[0].statement, "SET NEW.n = 1");
  EXPECT_EQ(details[1].table, "");
  EXPECT_EQ(details[1].event, "UPDATE");
  // The order cell holds the text "x", which becomes 0 and does not reject the row.
  EXPECT_EQ(details[1].action_order, 0);
  // The second row ends after its fifth cell, so this field comes from a cell that does not exist.
  EXPECT_EQ(details[1].created, "");
  EXPECT_EQ(details[1].statement, "");
}

}  // namespace
