/*
 * Builds DDL plans for many generated schemas and checks that each is accepted and creates its
 * tables in dependency order. The expected order comes from a simple sort written here, so that a
 * mistake in the plan builder cannot hide itself. That sort only tells which tables can be placed
 * at all; the plan's own order is then walked and checked against it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "schema_core/ddl/ddl_plan.h"
#include "schema_core/dialect/dialect_rules.h"
#include "schema_core/validation/check_rules.h"
#include "support/plan_runner.h"
#include "support/schema_samples.h"

namespace dv::schema_core {
namespace {

// The tables that a plain topological sort places (every parent placed
// first), found without the plan builder's own code.
std::set<std::string> sortable(const Schema& s) {
  // Passes over the tables repeat until one places nothing. Each pass places at least one table or
  // ends the loop, so cycles cannot keep it running; tables on a cycle or behind one are left out.
  std::set<std::string> placed;
  for (bool grew = true; grew;) {
    grew = false;
    for (const Table& t : s.tables) {
      if (placed.count(t.name)) continue;
      bool ready = true;
      // A reference to the table itself does not hold it back.
      for (const auto& fk : t.foreign_keys) ready = ready && (fk.ref_table == t.name || placed.count(fk.ref_table));
      if (ready) grew = placed.insert(t.name).second;
    }
  }
  return placed;
}

// The order of the create_table statements is a dependency order: the
// sortable tables first, each after its parents, then the rest.
void expect_dependency_order(const Schema& s, const DdlPlan& plan, const std::string& what) {
  std::map<std::string, const Table*> by_object;
  const DialectRules& rules = *normalize_dialect_name(plan.dialect);
  // Statements carry quoted names, so the tables are found by the name as the dialect quotes it.
  for (const Table& t : s.tables) by_object[rules.quote_ident(t.name)] = &t;
  const std::set<std::string> ready = sortable(s);
  std::set<std::string> created;
  std::size_t position = 0;
  for (const auto& st : plan.statements) {
    if (st.kind != "create_table") continue;
    const Table* t = by_object.at(st.object);
    // The sortable tables must fill the first places exactly. With five of them, create statements
    // 0 to 4 are checked against their parents and the later ones must be leftovers.
    if (position++ < ready.size()) {
      ASSERT_TRUE(ready.count(t->name)) << what << ": " << t->name << " is placed before a sortable table";
      for (const auto& fk : t->foreign_keys) {
        if (fk.ref_table != t->name) {
          EXPECT_TRUE(created.count(fk.ref_table)) << what << ": " << t->name;
        }
      }
    } else {
      EXPECT_FALSE(ready.count(t->name)) << what << ": " << t->name << " comes after the cycles";
    }
    created.insert(t->name);
  }
  EXPECT_EQ(created.size(), s.tables.size()) << what;
}

TEST(GeneratedPlans, CheckerCleanAndInDependencyOrder) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    for (bool dense : {false, true}) {
      // Sizes run from 1 to 40 tables: seed 39 gives 40, seed 40 starts again at 1.
      const std::size_t tables = 1 + seed % 40;
      for (const char* dialect : {"mysql", "mariadb", "sqlite", "postgres"}) {
        const std::string what = std::string(dialect) + " seed " + std::to_string(seed) + (dense ? " dense" : "");
        const Schema s = dv::test::plannable_schema(seed, tables, dialect, dense);
        const auto plan = build_ddl_plan(s, dialect, {});
        ASSERT_TRUE(plan) << what << "\n" << dv::test::findings_text(plan.error());
        expect_dependency_order(s, *plan, what);
      }
      // SQL Server refuses dense cascades; the search stays bounded.
      (void)check_schema_rules(dv::test::plannable_schema(seed, tables, "mssql", dense));
    }
  }
}

}  // namespace
}  // namespace dv::schema_core
