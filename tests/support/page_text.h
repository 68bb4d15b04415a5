// get_table_data's page as the engine streams its text, beside the text of
// the page read as cells: both must be the same bytes but for the timing.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/records_json.h"
#include "db/traits.h"

namespace dv::test {

// The text with its execution_time_ms value taken out.
inline std::string without_timing(std::string text) {
  const std::string key = "\"execution_time_ms\":";
  const auto at = text.rfind(key);
  if (at == std::string::npos) return text;
  auto end = at + key.size();
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  text.erase(at + key.size(), end - at - key.size());
  return text;
}

// Both ways of the one page; a failing page must fail alike.
inline void expect_streamed_page_alike(dv::db::DbConnection& engine, const dv::db::ConnectionHandle& h,
                                       const dv::db::TableDataQuery& q) {
  SCOPED_TRACE(q.table + " limit " + std::to_string(q.limit) + " offset " + std::to_string(q.offset) + " where " +
               q.where_clause.value_or("-") + " order " + q.order_by.value_or("-"));
  auto cells = engine.get_table_data(h, q);
  auto streamed = engine.get_table_data_json(h, q);
  ASSERT_EQ(bool(cells), bool(streamed)) << (cells ? streamed.error().message() : cells.error().message());
  if (!cells) {
    EXPECT_EQ(streamed.error().message(), cells.error().message());
    return;
  }
  EXPECT_EQ(without_timing(*streamed), without_timing(dv::db::query_result_to_json(std::move(*cells))));
}

}  // namespace dv::test
