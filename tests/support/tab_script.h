// A query tab's test helpers on the manager: a script run as
// query_tab_run runs it, and a number read back through the pool.
#pragma once

#include <atomic>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/manager/manager.h"
#include "sql_script/script_run.h"

namespace dv::test {

// The script on TAB through the manager's tabs and the script runner: the
// reply, or the refusal's text as a JSON string.
inline nlohmann::json tab_script(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& tab,
                                 const std::string& text, const dv::db::OptText& database) {
  auto kind = m.engine_kind_of(h);
  if (!kind) return kind.error().message();
  dv::sql_script::ScriptRunRequest request;
  request.text = text;
  request.max_rows = 1000;
  std::string reply;
  auto ran = m.query_tabs().run(m, h, tab, database, [&](dv::db::LeasedConnection& c, const std::atomic<bool>& stop) {
    reply = dv::sql_script::run_script(c, dv::sql_script::script_dialect_of(*kind), request, stop, {});
  });
  if (!ran) return ran.error().message();
  return nlohmann::json::parse(reply);
}

// The one number SQL answers through the session's pool in DATABASE; -1 (a
// test failure) when it answers anything else.
inline std::int64_t pool_number(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& sql,
                                const dv::db::OptText& database) {
  auto r = m.run_query(h, sql, database);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message());
  if (!r || r->rows.size() != 1 || r->rows[0].empty()) return -1;
  if (auto* n = std::get_if<std::int64_t>(&r->rows[0][0])) return *n;
  ADD_FAILURE() << sql << ": not a number";
  return -1;
}

}  // namespace dv::test
