#include <gtest/gtest.h>

#include "core/json/dump.h"
#include "schema_core/validation/diagnostic.h"

namespace dv::schema_core {
namespace {

// The issue list goes after the members already written, its entries in
// their own member order.
TEST(PreflightIssues, WrittenAfterTheReportsEarlierMembers) {
  json::Json report = json::Json::object();
  report["dialect"] = "mysql";
  write_preflight_issues(report, {{"error", "C006", "PK kolonu nullable: t.id"}, {"info", "Y010", "x \"y\""}});
  report["statement_count"] = 3;
  EXPECT_EQ(*json::dump_compact(report),
            "{\"dialect\":\"mysql\",\"issues\":[{\"severity\":\"error\",\"code\":\"C006\",\"message\":\"PK kolonu "
            "nullable: t.id\"},{\"severity\":\"info\",\"code\":\"Y010\",\"message\":\"x \\\"y\\\"\"}],"
            "\"statement_count\":3}");

  json::Json empty = json::Json::object();
  write_preflight_issues(empty, {});
  EXPECT_EQ(*json::dump_compact(empty), "{\"issues\":[]}");
}

}  // namespace
}  // namespace dv::schema_core
