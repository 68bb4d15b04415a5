/*
 * Pins down how a schema is read from JSON and written back. Refused input is compared by its full
 * error message, position included, while accepted input is checked for the defaults it takes. The
 * remaining tests write schemas, read them back and compare both the values and the text, and look
 * at the id that new_table hands out. The small wrappers at the top place a column or table inside
 * an otherwise valid schema, so a case shows only the part it is about.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "schema_core/model/schema_json.h"
#include "support/schema_samples.h"

namespace dv::schema_core {
namespace {

const std::string kColumn = R"({"id":"c","name":"n","data_type":"int","nullable":true})";

// Puts 81 characters in front of the column, and the expected error positions count them. The
// array ["c","n","int"] is 15 characters long, so its closing bracket is at column 96. Changing
// the wrapper's text shifts the expected columns of the cases that use it.
std::string schema_with_column(const std::string& column) {
  return R"({"id":"s","name":"n","dialect":"mysql","tables":[{"id":"t","name":"t","columns":[)" + column +
         R"(],"indexes":[]}]})";
}

// Here 49 characters come before the table; a table of 34 that lacks its indexes is reported at
// its closing brace, column 83.
std::string schema_with_table(const std::string& table) {
  return R"({"id":"s","name":"n","dialect":"mysql","tables":[)" + table + "]}";
}

TEST(SchemaJson, Refusals) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Positions are where the reader stopped: a missing field is reported at the closing brace, a
  // wrong value at its last character and a duplicate at the end of the repeated key. 4294967296
  // is one more than a u32 can hold.
  const Case cases[] = {
      {"{}", "Şema JSON hatası: missing field `id` at line 1 column 2"},
      {"", "Şema JSON hatası: EOF while parsing a value at line 1 column 0"},
      {R"({"id":"s","name":"n","dialect":"d","tables":[]} x)", "Şema JSON hatası: trailing characters at line 1 column 49"},
      {schema_with_table(R"({"id":"t","name":"t","columns":[]})"),
       "Şema JSON hatası: missing field `indexes` at line 1 column 83"},
      {schema_with_column(R"({"id":"c","name":"n","data_type":"int"})"),
       "Şema JSON hatası: missing field `nullable` at line 1 column 120"},
      {schema_with_column(R"({"id":"c","name":"n","data_type":"int","nullable":null})"),
       "Şema JSON hatası: invalid type: null, expected a boolean at line 1 column 135"},
      {schema_with_table(R"({"id":"t","name":"t","columns":[],"indexes":[],"foreign_keys":null})"),
       "Şema JSON hatası: invalid type: null, expected a sequence at line 1 column 115"},
      {R"({"id":"s","name":"n","dialect":"d","tables":[],"naming":null})",
       "Şema JSON hatası: invalid type: null, expected struct NamingOptions at line 1 column 60"},
      {R"({"id":"s","name":"n","dialect":"d","tables":[],"schema_version":4294967296})",
       "Şema JSON hatası: invalid value: integer `4294967296`, expected u32 at line 1 column 74"},
      {R"({"id":"s","name":"n","dialect":"d","tables":[],"schema_version":-1})",
       "Şema JSON hatası: invalid value: integer `-1`, expected u32 at line 1 column 66"},
      {schema_with_column(R"({"id":"c","name":"n","data_type":"int","nullable":true,"identity_seed":1.5})"),
       "Şema JSON hatası: invalid type: floating point `1.5`, expected i64 at line 1 column 155"},
      {schema_with_column(R"({"id":"c","name":"n","name":"m","data_type":"int","nullable":true})"),
       "Şema JSON hatası: duplicate field `name` at line 1 column 108"},
      {schema_with_column(R"(["c","n","int"])"),
       "Şema JSON hatası: invalid length 3, expected struct Column with 16 elements at line 1 column 96"},
  };
  for (const auto& c : cases) {
    auto r = read_schema_json(c.text, "Şema");
    // Has to be an assert, because the next line reads the error, which a successful result does
    // not have.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(SchemaJson, LabelNamesTheArgument) {
  EXPECT_EQ(read_schema_json("[", "Hedef şema").error(), "Hedef şema JSON hatası: EOF while parsing a list at line 1 column 1");
}

TEST(SchemaJson, MinimalSchemaTakesDefaultsAndWritesEveryKey) {
  auto r = read_schema_json(R"({"id":"s","name":"n","dialect":"pg","tables":[]})", "Şema");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->schema_version, 1u);
  EXPECT_TRUE(r->db_schemas.empty());
  EXPECT_EQ(r->naming, default_naming_options());
  // The input had four keys; the writer adds the version, the empty db_schemas and the full naming
  // block.
  EXPECT_EQ(*schema_to_json(*r),
            R"({"id":"s","name":"n","dialect":"pg","schema_version":1,"tables":[],"db_schemas":[],)"
            R"("naming":{"style":"pascal","fk_pattern":"FK_{child}_{parent}","pk_pattern":"PK_{table}",)"
            R"("uq_pattern":"UQ_{table}_{cols}","ix_pattern":"IX_{table}_{cols}","df_pattern":"DF_{table}_{col}"}})");
}

TEST(SchemaJson, DefaultsOfAbsentAndNullFields) {
  auto r = read_schema_json(
      schema_with_column(R"({"id":"c","name":"n","data_type":"int","nullable":false,"identity_seed":null,"x":{"y":[{}]}})"),
      "Şema");
  ASSERT_TRUE(r.has_value()) << r.error();
  const Table& t = r->tables[0];
  EXPECT_FALSE(t.primary_key);
  EXPECT_TRUE(t.foreign_keys.empty());
  EXPECT_TRUE(t.check_constraints.empty());
  const Column& c = t.columns[0];
  EXPECT_FALSE(c.auto_increment || c.unsigned_ || c.identity_always || c.generated_stored);
  EXPECT_FALSE(c.identity_seed);

  // Null is accepted for primary_key and clustered, as for identity_seed above, whereas the
  // refusals show that foreign_keys and naming may be left out but not be null.
  auto pk = read_schema_json(schema_with_table(R"({"id":"t","name":"t","columns":[],"indexes":[{"id":"i",)"
                                               R"("columns":["a"],"clustered":null}],"primary_key":null})"),
                             "Şema");
  ASSERT_TRUE(pk.has_value()) << pk.error();
  EXPECT_FALSE(pk->tables[0].primary_key);
  EXPECT_FALSE(pk->tables[0].indexes[0].clustered);
}

TEST(SchemaJson, NamingFieldsDefaultOneByOne) {
  auto snake = read_schema_json(R"({"id":"s","name":"n","dialect":"d","tables":[],"naming":{"style":"snake"}})", "Şema");
  ASSERT_TRUE(snake.has_value()) << snake.error();
  // Starts from the struct's own defaults and changes the style alone, so the patterns missing
  // from the JSON must come out as those defaults.
  NamingOptions want;
  want.style = "snake";
  EXPECT_EQ(snake->naming, want);
  auto empty = read_schema_json(R"({"id":"s","name":"n","dialect":"d","tables":[],"naming":{}})", "Şema");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->naming, default_naming_options());
}

TEST(SchemaJson, PositionalFormReads) {
  // Values are taken in the order the writer emits the keys, here id, name, dialect, version and
  // tables, and the trailing db_schemas and naming may be left off. The column stops after four of
  // its 16 values, the last being nullable; with three it is refused, as in the cases above.
  auto r = read_schema_json(R"(["s","n","sqlite",7,[["t","t",null,[["c","n","int",true]],null,[],[]]]])", "Şema");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->schema_version, 7u);
  EXPECT_TRUE(r->tables[0].columns[0].nullable);
}

TEST(SchemaJson, EscapesAndExtremeIntegersRoundTrip) {
  Schema s;
  s.id = "s";
  Table t = new_table("t");
  Column c;
  // The slash ends the \x01 escape; a hex digit in its place would be read as part of it. The
  // quote, tab and control character must be escaped on writing, while ç and the slash stay as
  // they are.
  c.name = "a\"b\tç\x01/";
  // The lowest int64 has no positive counterpart, so reading the digits first and negating
  // afterwards would overflow.
  c.identity_seed = std::numeric_limits<std::int64_t>::min();
  t.columns.push_back(c);
  s.tables.push_back(t);
  const std::string text = *schema_to_json(s);
  EXPECT_NE(text.find(R"("name":"a\"b\tç\u0001/")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("identity_seed":-9223372036854775808)"), std::string::npos) << text;
  auto back = read_schema_json(text, "Şema");
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(SchemaJson, GeneratedSchemasWriteReadWriteByteIdentical) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const Schema s = dv::test::sample_schema(seed, seed % 7);
    auto first = schema_to_json(s);
    ASSERT_TRUE(first.has_value()) << first.error();
    auto back = read_schema_json(*first, "Şema");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, s) << seed;
    // Comparing the text as well catches a change in the output that equality of the two schemas
    // would not show.
    EXPECT_EQ(*schema_to_json(*back), *first) << seed;
  }
}

TEST(SchemaJson, NewTableHasAFreshVersionFourId) {
  const Table a = new_table("orders");
  const Table b = new_table("orders");
  EXPECT_NE(a.id, b.id);
  // An assert, since the checks below index into the string. In the hyphenated UUID form position
  // 14 holds the version and position 19 the variant, whose top bits 10 leave only 8, 9, a or b.
  ASSERT_EQ(a.id.size(), 36u);
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a.id[i], '-');
  EXPECT_EQ(a.id[14], '4');
  EXPECT_NE(std::string("89ab").find(a.id[19]), std::string::npos);
  EXPECT_EQ(a.id.find_first_not_of("0123456789abcdef-"), std::string::npos);
  // Equality with a table that has just an id and a name shows that new_table sets nothing else.
  Table want;
  want.id = a.id;
  want.name = "orders";
  EXPECT_EQ(a, want);
}

}  // namespace
}  // namespace dv::schema_core
