// Runs a DDL plan on a real server through its client program, one
// statement at a time, as the apply engine would; and undoes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "schema_core/ddl/ddl_failure.h"
#include "schema_core/ddl/ddl_plan.h"
#include "support/process.h"
#include "support/schema_samples.h"

namespace dv::test {

// One SQL text run by the client on the test database.
using SqlRun = std::function<ProcessResult(const std::string& sql)>;

// The findings that stopped a plan, one a line.
inline std::string findings_text(const std::vector<schema_core::SchemaDiagnostic>& findings) {
  std::string out;
  for (const auto& d : findings) out += schema_core::diagnostic_text(d) + "\n";
  return out;
}

// Each statement after the plan's session statements (a client run is a
// session of its own).
inline void run_plan(const schema_core::DdlPlan& plan, const SqlRun& run) {
  std::string pre;
  for (const auto& p : plan.pre_session) pre += p + "\n";
  for (const auto& s : plan.statements) {
    const ProcessResult r = run(pre + s.sql);
    EXPECT_EQ(r.exit_code, 0) << s.seq << " " << s.kind << " " << s.object << "\n" << s.sql << "\n" << r.err;
  }
}

// The session statements and the plan as one script, one statement a line.
inline std::string plan_script(const schema_core::DdlPlan& plan) {
  std::string out;
  for (const auto& p : plan.pre_session) out += p + "\n";
  for (const auto& s : plan.statements) out += s.sql + "\n";
  return out;
}

// Every undo_sql, the last statement's first.
inline void undo_plan(const schema_core::DdlPlan& plan, const SqlRun& run) {
  std::string pre;
  for (const auto& p : plan.pre_session) pre += p + "\n";
  for (auto s = plan.statements.rbegin(); s != plan.statements.rend(); ++s) {
    if (!s->undo_sql) continue;
    const ProcessResult r = run(pre + *s->undo_sql);
    EXPECT_EQ(r.exit_code, 0) << "undo of " << s->seq << " " << s->kind << " " << s->object << "\n"
                              << *s->undo_sql << "\n" << r.err;
  }
}

// What a round trip reads on the server: STATE_SQL answers BUILT after the
// plan and EMPTY after its undo; ROWS_SQL fills the design before the
// drop_existing plan runs over it.
struct RoundTrip {
  std::string state_sql;
  std::string built;
  std::string empty;
  std::string rows_sql;
};

// The plan from an empty database, its undo back to empty, the plan again,
// then the drop_existing plan over the filled design.
inline void plan_round_trip(const schema_core::Schema& design, const SqlRun& client,
                            const std::function<std::string(const std::string&)>& query, const RoundTrip& expect) {
  const auto plan = schema_core::build_ddl_plan(design, design.dialect, {});
  ASSERT_TRUE(plan) << findings_text(plan.error());
  schema_core::GenOptions drop;
  drop.drop_existing = true;
  const auto over = schema_core::build_ddl_plan(design, design.dialect, drop);
  ASSERT_TRUE(over);
  run_plan(*plan, client);
  EXPECT_EQ(query(expect.state_sql), expect.built);
  undo_plan(*plan, client);
  EXPECT_EQ(query(expect.state_sql), expect.empty);
  run_plan(*plan, client);
  EXPECT_EQ(query(expect.state_sql), expect.built);
  query(expect.rows_sql);
  run_plan(*over, client);
  EXPECT_EQ(query(expect.state_sql), expect.built);
}

// A statement the server refuses and the class its error should get.
struct ErrorCase {
  const char* what;
  std::string sql;
  std::optional<std::string> code;
};

// ERROR_LINE finds the driver code (group 1) and message (group 2) in the
// client's error output.
inline void expect_error_classes(const std::string& dialect, const std::vector<ErrorCase>& cases, const SqlRun& attempt,
                                 const std::regex& error_line) {
  for (const ErrorCase& c : cases) {
    const ProcessResult r = attempt(c.sql);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, error_line)) << c.what << ": " << r.err;
    const schema_core::DdlFailureClass got = schema_core::classify_ddl_failure(dialect, m[1].str(), m[2].str());
    EXPECT_EQ(got.code, c.code) << c.what << ": " << m[0] << " -> " << got.message;
  }
}

// Generated designs, each planned and run as one script after RESET empties
// the database; a refusal is shown with its class.
inline void run_generated_plans(const std::string& dialect, std::uint32_t seeds, const std::function<void()>& reset,
                                const SqlRun& attempt, const std::regex& error_line) {
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    const auto design = plannable_schema(seed, 1 + seed % 30, dialect, seed % 2 == 0);
    const auto plan = schema_core::build_ddl_plan(design, dialect, {});
    ASSERT_TRUE(plan) << seed << "\n" << findings_text(plan.error());
    reset();
    const ProcessResult r = attempt(plan_script(*plan));
    if (r.exit_code == 0) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, error_line)) << r.err;
    const auto c = schema_core::classify_ddl_failure(dialect, m[1].str(), m[2].str());
    ADD_FAILURE() << "seed " << seed << ": " << m[0] << " -> " << c.code.value_or("-") << " " << c.message;
  }
}

}  // namespace dv::test
