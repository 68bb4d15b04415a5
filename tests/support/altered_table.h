// A table read by each road that reads pages (the grid's page as cells and
// as text, the streamed read of a row copy), before and after another
// client changed its columns.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/traits.h"
#include "support/kept_pages.h"
#include "support/page_text.h"

namespace dv::test {

// One change of a table's columns made by the server's own client, and the
// columns and first row the table then has.
struct ColumnChange {
  const char* name;
  std::string alter;
  std::vector<std::string> columns;
  dv::db::Row first_row;
};

inline std::vector<std::string> column_names(const dv::db::QueryResult& r) {
  std::vector<std::string> out;
  for (const auto& c : r.columns) out.push_back(c.name);
  return out;
}

// Every road gives the same page; it is returned.
inline dv::db::QueryResult read_by_every_road(dv::db::DbConnection& engine, const dv::db::ConnectionHandle& h,
                                              const dv::db::TableDataQuery& q) {
  expect_streamed_page_alike(engine, h, q);
  auto page = engine.get_table_data(h, q);
  EXPECT_TRUE(page) << page.error().message();
  if (!page) return {};
  KeptPages kept;
  auto streamed = engine.stream_table_rows(h, q, kept);
  EXPECT_TRUE(streamed) << streamed.error().message();
  // false: the engine reads no table so, and a row copy pages as the grid.
  if (!streamed || !*streamed) return std::move(*page);
  EXPECT_EQ(kept.pages.size(), 1u);
  if (!kept.pages.empty()) {
    EXPECT_EQ(column_names(kept.pages[0]), column_names(*page));
    EXPECT_EQ(kept.pages[0].rows, page->rows);
  }
  return std::move(*page);
}

// Reads the table by every road, lets ALTER_BY_CLIENT change it, and reads
// it again on the same session.
template <class AlterByClient>
void expect_read_after_change(dv::db::DbConnection& engine, const dv::db::ConnectionHandle& h,
                              const dv::db::TableDataQuery& q, const ColumnChange& change,
                              AlterByClient&& alter_by_client) {
  SCOPED_TRACE(change.name);
  const auto before = read_by_every_road(engine, h, q);
  ASSERT_FALSE(before.rows.empty());
  alter_by_client(change.alter);
  const auto after = read_by_every_road(engine, h, q);
  EXPECT_EQ(column_names(after), change.columns);
  ASSERT_FALSE(after.rows.empty());
  EXPECT_EQ(after.rows[0], change.first_row);
}

}  // namespace dv::test
