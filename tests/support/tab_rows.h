// A query tab's result set beside what run_query answered for the same
// SELECT: the tab shows the grid's cells, capped by its maxRows.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/shell/invoke.h"

namespace dv::test {

// REPLY is query_tab_run's of the one SELECT whose run_query reply is
// EXPECTED (TOTAL rows), run with MAX_ROWS (0: all).
inline void expect_run_query_rows(const dv::shell::Json& reply, const dv::shell::Json& expected, std::size_t total,
                                  std::size_t max_rows) {
  const dv::shell::Json& got = reply["results"][0]["result"];
  EXPECT_EQ(got["columns"], expected["columns"]);
  EXPECT_EQ(got["affected_rows"], total);
  const std::size_t kept = max_rows == 0 || max_rows > total ? total : max_rows;
  ASSERT_EQ(got["rows"].size(), kept);
  for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(got["rows"][i], expected["rows"][i]) << i;
  EXPECT_EQ(reply["truncated"], kept < total);
}

}  // namespace dv::test
