/*
 * Runs a schema migration on a live session and checks that the data survives it. The fixture
 * schema and its rows are the starting state; migration_design() edits the schema read back from
 * the database, live_plan() turns the difference into steps, and the caller's function applies
 * them. Rows are compared as text, read through the old names before and the new names after. A
 * smaller pair of tables, p and c, covers renaming a parent that a foreign key refers to, and two
 * helpers plant a failing step to test what is undone.
 */
#include "support/migration_scenario.h"

#include <gtest/gtest.h>

#include "core/text/ascii.h"
#include "db/cell_text.h"
#include "schema_apply/migration_apply.h"
#include "schema_core/ddl/name_text.h"
#include "schema_core/model/schema_json.h"
#include "schema_live/live_diff.h"
#include "support/design_builders.h"
#include "support/live_schema.h"
#include "support/recording_engine.h"

namespace dv::test {

namespace sc = dv::schema_core;
using namespace dv::schema_core::testing;

namespace {

// Gives a reference for editing in place. A missing name fails the test and yields the first
// table, so the caller still has something to bind to; the schema must hold at least one table.
sc::Table& named(sc::Schema& s, std::string_view name) {
  for (auto& t : s.tables)
    if (t.name == name) return t;
  ADD_FAILURE() << "no table " << name;
  return s.tables.front();
}

// Ends each cell with "|" and each row with a line break: the customer (2, 'b@x', NULL) reads
// "2|b@x|NULL|". A text cell that holds the word NULL would read the same.
std::string rows_text(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                      const std::string& sql) {
  auto r = session.run_query(sql, database);
  if (!r) {
    ADD_FAILURE() << sql << ": " << r.error().message();
    return {};
  }
  std::string out;
  for (const auto& row : r->rows) {
    for (const auto& cell : row) out += dv::db::cell_to_text(cell).value_or("NULL") + "|";
    out += "\n";
  }
  return out;
}

}  // namespace

// migration_design(), the rows and kept_rows() look these tables and columns up by name, so a
// rename here has to be followed there.
sc::Schema migration_fixture(const std::string& dialect) {
  sc::Table customers = tbl("customers", {col("id", "int64"), col("email", "varchar(100)"), col("name", "varchar(50)", true)});
  customers.indexes = {idx("uq_customers_email", {"email"}, true)};
  sc::Table orders = tbl("orders", {col("id", "int64"), col("customer_id", "int64"), col("code", "varchar(20)", true),
                                    col("qty", "int32"), col("note", "text", true)});
  orders.indexes = {idx("ix_orders_code", {"code"}), idx("ix_orders_customer", {"customer_id"})};
  orders.foreign_keys = {fk("f1", {"customer_id"}, "customers", {"id"}, "CASCADE")};
  orders.foreign_keys[0].name = "fk_orders_customer";
  orders.check_constraints = {sc::CheckConstraint{"k1", std::string("ck_orders_qty"), "qty > 0"}};
  sc::Table tags = tbl("tags", {col("id", "int64"), col("label", "varchar(30)")});
  tags.indexes = {idx("ix_tags_label", {"label"})};
  return design(dialect, {customers, orders, tags});
}

// Customers come before the orders that refer to them, and each qty is above 0 as the check
// demands. NULLs, a doubled quote and a non-ASCII letter test that values come through unchanged.
std::vector<std::string> migration_fixture_rows() {
  return {"INSERT INTO customers (id, email, name) VALUES (1, 'a@x', 'Ayşe'), (2, 'b@x', NULL), (3, 'c@x', 'it''s')",
          "INSERT INTO orders (id, customer_id, code, qty, note) VALUES (1, 1, 'A-1', 2, 'n1'), (2, 1, NULL, 1, NULL),"
          " (3, 2, 'B-1', 5, 'n3'), (4, 3, 'C-1', 1, 'n4')",
          "INSERT INTO tags (id, label) VALUES (1, 'red'), (2, 'blue')"};
}

// Expects the fixture as read from the database. Renamed entries keep the id they were read with
// and change their name, while added ones get an empty id. The type is widened and NULL allowed,
// so the stored rows still fit.
sc::Schema migration_design(sc::Schema s) {
  sc::Table& orders = named(s, "orders");
  for (auto& c : orders.columns) {
    if (c.name == "code") {
      c.name = "ref";
      c.data_type = "varchar(40)";
    }
    if (c.name == "qty") c.nullable = true;
  }
  std::erase_if(orders.columns, [](const sc::Column& c) { return c.name == "note"; });
  orders.columns.push_back(col("shipped", "int32", true));
  // col() gave it the id c_shipped; a new column has none yet.
  orders.columns.back().id.clear();
  std::erase_if(orders.indexes, [](const sc::Index& ix) { return ix.name == "ix_orders_code"; });
  sc::Index by_ref = idx("ix_orders_ref", {"ref", "qty"});
  by_ref.id.clear();
  orders.indexes.push_back(by_ref);
  for (auto& k : orders.foreign_keys) k.on_delete = "RESTRICT";
  orders.check_constraints.clear();
  orders.comment = "Sipariş 'kayıtları'";
  sc::Table& tags = named(s, "tags");
  // Both references stay good, as no table is added or removed while they are held.
  tags.name = "labels";
  tags.indexes.clear();
  return s;
}

// Reads just what the migration must preserve: the dropped note and the added shipped are left
// out, and AFTER switches to the names ref and labels. The first order therefore reads
// "1|1|A-1|2|" both times, and the two texts can be compared directly. ORDER BY fixes the row
// order.
std::string kept_rows(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database, bool after) {
  return rows_text(session, database, "SELECT id, email, name FROM customers ORDER BY id") +
         rows_text(session, database,
                   after ? "SELECT id, customer_id, ref, qty FROM orders ORDER BY id"
                         : "SELECT id, customer_id, code, qty FROM orders ORDER BY id") +
         rows_text(session, database, after ? "SELECT id, label FROM labels ORDER BY id" : "SELECT id, label FROM tags ORDER BY id");
}

sc::MigrationPlan live_plan(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                            const sc::Schema& design) {
  auto text = dv::schema_live::diff_with_live_schema(session, database, *sc::schema_to_json(design), std::nullopt);
  if (!text) {
    ADD_FAILURE() << text.error();
    return {};
  }
  // The diff arrives as JSON text and is parsed again, so the tests also cover reading a written
  // plan.
  auto plan = sc::read_migration_plan_json(*text);
  if (!plan) {
    ADD_FAILURE() << plan.error();
    return {};
  }
  return std::move(*plan);
}

std::vector<std::string> step_lines(const sc::MigrationPlan& plan) {
  std::vector<std::string> out;
  for (const auto& s : plan.steps) out.push_back(std::string(sc::step_kind_name(s.kind)) + " " + s.object);
  return out;
}

void expect_migration_round(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                            const std::vector<std::string>& steps,
                            const std::function<void(const sc::MigrationPlan&)>& apply) {
  // Has to be read before APPLY, while the old names still exist.
  const std::string before = kept_rows(session, database, false);
  // Edits the live schema rather than the fixture, so that the plan holds the intended changes and
  // not differences in how the database reports types.
  const sc::Schema design = migration_design(read_live_schema(session, database));
  const sc::MigrationPlan plan = live_plan(session, database, design);
  EXPECT_EQ(step_lines(plan), steps);
  apply(plan);
  EXPECT_EQ(kept_rows(session, database, true), before);
  // A second diff against the same design must find nothing left to do.
  EXPECT_EQ(step_lines(live_plan(session, database, design)), std::vector<std::string>{});
}

// Collects the objects of destructive steps, joined by ", ". Names that differ only in ASCII case
// count once, in their first spelling: orders, ORDERS and tags give "orders, tags".
std::string drop_confirmation(const sc::MigrationPlan& plan) {
  std::vector<std::string> names;
  for (const auto& step : plan.steps) {
    if (!step.destructive) continue;
    std::string name = sc::rejoin_dotted_name(step.object);
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return dv::text::ascii_iequals(n, name); }))
      names.push_back(std::move(name));
  }
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

sc::ApplyReport apply_confirmed(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                                const sc::MigrationPlan& plan) {
  const std::string text = *sc::migration_plan_to_json(plan);
  RecordingSink sink;
  // A plan that destroys data is first tried without confirmation. It must come back as a report
  // with PF003 and send no event, which also leaves the sink empty for the real run.
  if (plan.destructive_count > 0) {
    auto refused = dv::schema_apply::apply_migration_plan(sink, session, database, text, std::nullopt);
    if (!refused) {
      ADD_FAILURE() << refused.error();
    } else {
      EXPECT_FALSE(refused->success);
      // An absent error compares as unequal, so it fails the test instead of being dereferenced.
      EXPECT_EQ(refused->error ? refused->error->diagnostic_code : std::nullopt, "PF003");
    }
    EXPECT_TRUE(sink.events.empty());
  }
  const std::string options = nlohmann::json{{"confirm_drop_name", drop_confirmation(plan)}}.dump();
  auto report = dv::schema_apply::apply_migration_plan(sink, session, database, text, options);
  if (!report) {
    ADD_FAILURE() << report.error();
    return {};
  }
  return std::move(*report);
}

void make_parent_and_child(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database) {
  // The child is dropped first, since its foreign key would block dropping the parent. p2 is what
  // an earlier renamed run may have left behind.
  for (const char* sql :
       {"DROP TABLE IF EXISTS c", "DROP TABLE IF EXISTS p2", "DROP TABLE IF EXISTS p",
        "CREATE TABLE p (id INT NOT NULL PRIMARY KEY, name VARCHAR(20))",
        "CREATE TABLE c (id INT NOT NULL PRIMARY KEY, pid INT, CONSTRAINT fk_c_p FOREIGN KEY (pid) REFERENCES p (id))",
        "INSERT INTO p (id, name) VALUES (1, 'bir'), (2, NULL)", "INSERT INTO c (id, pid) VALUES (10, 1), (11, 2), (12, NULL)"}) {
    auto r = session.execute(sql, database);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().message();
  }
}

sc::Schema parent_renamed_design(sc::Schema live, bool column) {
  for (auto& t : live.tables) {
    if (t.name == "p") {
      t.name = "p2";
      if (column) {
        for (auto& c : t.columns)
          if (c.name == "id") c.name = "pk";
        // Sets each key column to pk, which is right for the one-column key of p. The key must be
        // present.
        for (auto& k : t.primary_key->columns) k = "pk";
      }
    }
    for (auto& k : t.foreign_keys) {
      // Compares with the old name stored in the key itself, so it does not matter whether p was
      // renamed earlier in the loop.
      if (k.ref_table != "p") continue;
      k.ref_table = "p2";
      if (column) k.ref_columns = {"pk"};
    }
  }
  return live;
}

std::string parent_child_rows(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                              bool after, bool column) {
  // The column rename counts only after the migration; before it the key is id whatever COLUMN
  // says.
  const std::string key = after && column ? "pk" : "id";
  return rows_text(session, database, "SELECT " + key + ", name FROM " + (after ? "p2" : "p") + " ORDER BY " + key) +
         rows_text(session, database, "SELECT id, pid FROM c ORDER BY id");
}

// Placed last, so that the plan's own steps have their turn before the failure.
sc::MigrationPlan with_failing_last_step(sc::MigrationPlan plan) {
  plan.steps.push_back(sc::new_step(sc::StepKind::Raw, "nowhere", "ALTER TABLE no_such_table ADD COLUMN x INT",
                                    std::nullopt, sc::DataLoss::None, "", std::nullopt));
  return plan;
}

// FAILING_SEQ counts from 1: with 7 steps the bad one goes in at index 3 and becomes number 4,
// with 3 steps before it. An empty plan gives number 1.
sc::MigrationPlan with_failing_middle_step(sc::MigrationPlan plan, std::uint32_t& failing_seq) {
  const auto at = plan.steps.size() / 2;
  plan.steps.insert(plan.steps.begin() + static_cast<std::ptrdiff_t>(at),
                    sc::new_step(sc::StepKind::Raw, "nowhere", "ALTER TABLE no_such_table ADD COLUMN x INT",
                                 std::nullopt, sc::DataLoss::None, "", std::nullopt));
  failing_seq = static_cast<std::uint32_t>(at + 1);
  return plan;
}

void expect_failed_round(dv::schema_live::SchemaSession& session, const std::optional<std::string>& database,
                         const std::function<sc::ApplyReport(const sc::MigrationPlan&)>& apply) {
  const std::string before = kept_rows(session, database, false);
  const sc::Schema design = migration_design(read_live_schema(session, database));
  const sc::MigrationPlan plan = live_plan(session, database, design);
  std::uint32_t failing = 0;
  // The argument is built before APPLY runs, so failing is set by the time the report is checked.
  const sc::ApplyReport report = apply(with_failing_middle_step(plan, failing));
  EXPECT_FALSE(report.success);
  // Leaves the function when there is no error to look into; the checks below read it.
  ASSERT_TRUE(report.error);
  if (report.mode == sc::ApplyMode::transaction) {
    // The whole transaction failed and was rolled back.
    EXPECT_TRUE(report.error->rolled_back);
  } else {
    // Compensation stopped at the step and undid the steps before it.
    EXPECT_EQ(report.error->failed_seq, failing);
    EXPECT_EQ(report.error->object, "nowhere");
    EXPECT_EQ(report.applied.size(), failing - 1);
  }
  EXPECT_TRUE(report.undo_errors.empty()) << report.undo_errors.front();
  // Read through the old names, which must be back after the undoing.
  EXPECT_EQ(kept_rows(session, database, false), before);
  // The same steps must be due again, so the structure is back as well as the rows.
  EXPECT_EQ(step_lines(live_plan(session, database, design)), step_lines(plan));
}

}  // namespace dv::test
