/*
 * Runs relation drafts, given as JSON, against a small design of customers, orders and students. A
 * draft is first read and then applied to a schema in place, and either stage can refuse it with a
 * message. The tests compare what was added as short summary lines, then look closer at column
 * types, nullability and the junction table of a many-to-many relation. The preview functions take
 * the schema and the draft as text instead, and return SQL or a JSON reply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema_core/model/schema_json.h"
#include "schema_core/relation/relation_draft.h"
#include "support/design_builders.h"

namespace dv::schema_core {
namespace {

using namespace testing;

// orders.customer_id is int32 while customers.id is int64, so that the type change made by a draft
// can be seen. The tests reach tables and columns by index, orders being tables[1], so their order
// matters.
Schema shop(const std::string& dialect) {
  Table customers = tbl("customers", {col("id", "int64")});
  Table orders = tbl("orders", {col("id", "int64"), col("customer_id", "int32"), col("a", "int32"), col("b", "int32")});
  Table students = tbl("students", {col("id", "int64")});
  return design(dialect, {customers, orders, students});
}

// Prints one line for each foreign key and index, table by table, with keys ahead of indexes.
// Columns are not shown, so a draft's effect on types or nullability has to be checked separately.
std::string summary(const Schema& s) {
  std::string out;
  for (const Table& t : s.tables) {
    for (const auto& k : t.foreign_keys)
      out += "fk " + t.name + " " + k.id + " " + k.name.value_or("") + " -> " + k.ref_table + "\n";
    for (const auto& i : t.indexes)
      out += std::string(i.unique ? "unique " : "index ") + t.name + " " + i.id + " " + i.name.value_or("") + "\n";
  }
  return out;
}

// Each draft against the same design: what it adds, or why it is refused.
TEST(RelationDraft, AppliedOrRefused) {
  struct Case {
    const char* draft;
    std::string added;  // or the refusal
  };
  // Table names match in any case but column names do not: "Orders" finds orders, while "ID" is
  // refused. The generated ids keep the draft's spelling and the generated names use the table's
  // own, giving fk:Orders:FK_orders_a_b. A blank constraint name counts as none. A 1:1 relation
  // gets its unique index even with create_index false, and a many-to-many one is accepted
  // although its child table "nobody" does not exist.
  const Case cases[] = {
      {R"({"child_table":"orders","child_columns":["customer_id"],"parent_table":"customers","parent_columns":["id"]})",
       "fk orders fk:orders:FK_orders_customer_id FK_orders_customer_id -> customers\n"
       "index orders idx:orders:IX_orders_customer_id IX_orders_customer_id\n"},
      {R"({"child_table":"Orders","child_columns":["a","b"],"parent_table":"customers","parent_columns":["id","id"],"sync_types":false,"constraint_name":"  "})",
       "fk orders fk:Orders:FK_orders_a_b FK_orders_a_b -> customers\nindex orders idx:Orders:IX_orders_a_b IX_orders_a_b\n"},
      {R"({"child_table":"orders","child_columns":["a"],"parent_table":"customers","parent_columns":["id"],"cardinality":"1:1","create_index":false})",
       "fk orders fk:orders:FK_orders_a FK_orders_a -> customers\nunique orders idx:orders:IX_orders_a IX_orders_a\n"},
      {R"(["orders",["a"],"customers",["id"],"1:N",false,null,null,"fk_x",false])", "fk orders fk:orders:fk_x fk_x -> customers\n"},
      {R"({"child_table":"students","child_columns":["id"],"parent_table":"customers","parent_columns":["id"],"cardinality":"N:M"})",
       "fk students_customers fk:students_customers:FK_students_customers_customers FK_students_customers_customers -> "
       "customers\nindex students_customers idx:students_customers:parent IX_students_customers_parent\n"},
      {R"({"child_table":"nobody","child_columns":["id"],"parent_table":"customers","parent_columns":["id"],"cardinality":"n:m"})",
       "fk nobody_customers fk:nobody_customers:FK_nobody_customers_customers FK_nobody_customers_customers -> "
       "customers\nindex nobody_customers idx:nobody_customers:parent IX_nobody_customers_parent\n"},
      {R"({"child_table":"orders","child_columns":[],"parent_table":"customers","parent_columns":["id"]})",
       "İlişki için en az bir child ve parent kolonu seçilmelidir."},
      {R"({"child_table":"orders","child_columns":["a","b"],"parent_table":"customers","parent_columns":["id"]})",
       "Child ve parent kolon sayıları eşit olmalıdır."},
      {R"({"child_table":"orders","child_columns":["a"],"parent_table":"gone","parent_columns":["id"]})",
       "Tablo bulunamadı: gone"},
      {R"({"child_table":"orders","child_columns":["a"],"parent_table":"customers","parent_columns":["ID"]})",
       "Parent kolonu bulunamadı: customers.ID"},
      {R"({"child_table":"orders","child_columns":["zz"],"parent_table":"customers","parent_columns":["id"]})",
       "Child kolonu bulunamadı: orders.zz"},
      {R"({"child_table":"students","child_columns":["id"],"parent_table":"customers","parent_columns":["nope"],"cardinality":"n:m"})",
       "Parent kolonu bulunamadı: nope"},
      // Actions are only the five, in any case and with "_" for a blank.
      {R"({"child_table":"orders","child_columns":["a"],"parent_table":"customers","parent_columns":["id"],"on_delete":"set_null","create_index":false})",
       "fk orders fk:orders:FK_orders_a FK_orders_a -> customers\n"},
      {R"({"child_table":"orders","child_columns":["a"],"parent_table":"customers","parent_columns":["id"],"on_delete":"CASCADE; DROP TABLE x"})",
       "Geçersiz referans eylemi: CASCADE; DROP TABLE x"},
  };
  const Schema base = shop("postgres");
  const std::string before = summary(base);
  for (const Case& c : cases) {
    // A fresh copy for each case keeps earlier additions from showing up in later summaries or
    // clashing with them.
    Schema s = base;
    auto draft = read_relation_draft(c.draft);
    // A refusal may come from reading or from applying; both are compared with the same field of
    // the case.
    if (!draft) {
      EXPECT_EQ(draft.error(), c.added) << c.draft;
      continue;
    }
    auto applied = apply_relation_draft(s, *draft);
    // Cutting off the length of the base summary leaves the new lines, which works only while
    // additions print after whatever the base already prints.
    EXPECT_EQ(applied ? summary(s).substr(before.size()) : applied.error(), c.added) << c.draft;
  }
  // Finding the prefix at position 0 is a starts-with test; the rest of the message is left open.
  EXPECT_EQ(read_relation_draft("").error().rfind("İlişki JSON hatası: ", 0), 0u);
}

TEST(RelationDraft, TypesNullabilityAndTheJunctionsColumns) {
  Schema s = shop("postgres");
  auto draft = read_relation_draft(
      R"({"child_table":"orders","child_columns":["customer_id"],"parent_table":"customers","parent_columns":["id"],"nullable":true})");
  ASSERT_TRUE(apply_relation_draft(s, *draft));
  // The draft does not mention sync_types, so leaving it out means the child column takes the
  // parent's type. Nullable likewise reaches customer_id but not the neighbouring column a.
  EXPECT_EQ(s.tables[1].columns[1].data_type, "int64");
  EXPECT_TRUE(s.tables[1].columns[1].nullable);
  EXPECT_FALSE(s.tables[1].columns[2].nullable);

  auto m2m = read_relation_draft(
      R"({"child_table":"students","child_columns":["id"],"parent_table":"customers","parent_columns":["id"],"cardinality":"n:M"})");
  ASSERT_TRUE(apply_relation_draft(s, *m2m));
  // The junction is appended last. This reference points into the vector, so it must not be used
  // after a call that adds another table.
  const Table& j = s.tables.back();
  ASSERT_EQ(j.columns.size(), 2u);
  EXPECT_EQ(j.columns[0].name + " " + j.columns[0].data_type + " " + j.columns[1].name + " " + j.columns[1].data_type,
            "parent_id int64 child_id int64");
  EXPECT_FALSE(j.primary_key);
  EXPECT_EQ(j.columns[0].id.size(), 36u);
  // The junction's name is built from the child and parent names, so applying the same draft twice
  // runs into the first one's table.
  EXPECT_EQ(apply_relation_draft(s, *m2m).error(), "Ara tablo zaten var: students_customers");
}

TEST(RelationDraft, PreviewsTheChildsStatements) {
  const std::string schema = *schema_to_json(shop("mysql"));
  const std::string draft =
      R"({"child_table":"orders","child_columns":["customer_id"],"parent_table":"customers","parent_columns":["id"]})";
  // Without a dialect argument the schema's own is used, hence the backticks. The index comes
  // before the constraint, and there is no statement about the column's type.
  EXPECT_EQ(*preview_relation_ddl(schema, draft, std::nullopt),
            "CREATE INDEX `IX_orders_customer_id` ON `orders` (`customer_id`);\n"
            "ALTER TABLE `orders` ADD CONSTRAINT `FK_orders_customer_id` FOREIGN KEY (`customer_id`) REFERENCES "
            "`customers` (`id`);");
  // SQLite keeps keys inside CREATE TABLE: its index statements only.
  EXPECT_EQ(*preview_relation_ddl(schema, draft, std::string("sqlite")),
            "CREATE INDEX \"IX_orders_customer_id\" ON \"orders\" (\"customer_id\");");
  // Even this accepted draft is expected to carry at least one diagnostic, and the snippet starts
  // with the same index statement as above.
  const std::string reply = *preview_relation(schema, draft);
  EXPECT_EQ(reply.rfind("{\"schema_patch\":{", 0), 0u);
  EXPECT_NE(reply.find("\"diagnostics\":[{\"code\":"), std::string::npos);
  EXPECT_NE(reply.find("\"ddl_snippet\":\"CREATE INDEX `IX_orders_customer_id`"), std::string::npos);

  // A refused plan: no snippet from the preview, the findings from the DDL command.
  Schema bad = shop("mysql");
  // A nullable key column makes the plan fail whatever the draft says. It has to be set before the
  // schema is turned into text, as the previews see only that text.
  bad.tables[0].columns[0].nullable = true;
  const std::string bad_text = *schema_to_json(bad);
  // The closing brace in the search makes sure that the snippet is empty and also the last key of
  // its object.
  EXPECT_NE(preview_relation(bad_text, draft)->find("\"ddl_snippet\":\"\"}"), std::string::npos);
  EXPECT_EQ(preview_relation_ddl(bad_text, draft, std::nullopt).error(), "C006: PK kolonu nullable: customers.id");
}

}  // namespace
}  // namespace dv::schema_core
