// Models for the query builder's tests, written as the page sends them.
#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "query_builder/query_model.h"

namespace dv::query_builder::test {

inline QueryModel model(std::string_view json) {
  auto m = dv::json::read_text<QueryModel>(json);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error()) << "\n" << json;
  return m ? *m : QueryModel{};
}

// Orders (schema sales, alias o) left-joined to their lines (alias l), notes
// unjoined; id shown, the sum of amounts over 100 as total, sorted down, and
// a filter on a column not shown.
inline constexpr std::string_view kWorkedExample = R"({
  "tables": [{"id": "a", "schema": "sales", "name": "orders", "alias": "o"},
             {"id": "b", "schema": "sales", "name": "lines", "alias": "l"},
             {"id": "c", "name": "notes"}],
  "joins": [{"id": "j1", "joinType": "left", "leftTableId": "a", "leftColumn": "id",
             "rightTableId": "b", "rightColumn": "order_id", "op": "eq"}],
  "columns": [{"tableId": "a", "column": "id"},
              {"tableId": "b", "column": "amount", "aggregate": "sum", "alias": "total", "filter": "> 100", "sort": "desc"},
              {"tableId": "a", "column": "status", "output": false, "filter": "= 'open'"}],
  "limit": 50})";

}  // namespace dv::query_builder::test
