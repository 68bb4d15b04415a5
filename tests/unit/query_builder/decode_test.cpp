/*
 * Reads small JSON texts into the query model, the dialect name, parameter values and procedure
 * parameters, and checks both the decoded values and the wording of refusals. Each test goes
 * through decode, which parses the text and hands the result to the typed reader. Cases about one
 * model or column member splice it into a minimal valid model, so a refusal can be blamed on that
 * member. Refusals are matched by a fragment, which leaves the surrounding wording free to change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/reader.h"
#include "query_builder/ddl.h"
#include "query_builder/params.h"
#include "query_builder/query_model.h"

namespace dv::query_builder {
namespace {

// Command arguments reach the readers parsed, as here.
template <class T>
dv::Expected<T> decode(const std::string& text) {
  // The inputs in these tests are well-formed JSON, so what is under test is the typed reader and
  // not the parser.
  return dv::json::read_json<T>(dv::json::Json::parse(text));
}

// Both top-level keys are required, as the missing-field cases below show; anything else the model
// holds has to come from defaults.
constexpr const char* kMinimal = R"({"tables": [{"id": "a", "name": "t"}], "columns": [{"tableId": "a", "column": "x"}]})";

TEST(QbDecode, MinimalModelTakesItsDefaults) {
  auto m = decode<QueryModel>(kMinimal);
  // ASSERT rather than EXPECT, because the lines below dereference m, which holds no model after a
  // refusal.
  ASSERT_TRUE(m) << m.error();
  EXPECT_TRUE(m->joins.empty());
  EXPECT_FALSE(m->distinct);
  // An absent limit stays unset instead of becoming 0, since 0 is a limit of its own and decodes
  // as one.
  EXPECT_FALSE(m->limit);
  EXPECT_EQ(m->output_mode, OutputMode::Rows);
  const SelectColumn& c = m->columns.at(0);
  // Columns are shown unless they say otherwise, so this flag defaults to true while distinct
  // defaults to false.
  EXPECT_TRUE(c.output);
  EXPECT_FALSE(c.aggregate || c.sort || c.sort_order || c.filter || c.alias || c.data_type);
  EXPECT_TRUE(c.or_filters.empty());
  EXPECT_FALSE(m->tables[0].schema || m->tables[0].alias);
}

// The member lands after a comma at the end of the model object, so pass a complete key and value
// without a leading comma, such as "limit": 0.
std::string with_model_key(const std::string& member) {
  return R"({"tables": [{"id": "a", "name": "t"}], "columns": [{"tableId": "a", "column": "x"}], )" + member + "}";
}
// Same rule as above, but the member lands inside the single column object.
std::string with_column_key(const std::string& member) {
  return R"({"tables": [{"id": "a", "name": "t"}], "columns": [{"tableId": "a", "column": "x", )" + member + "}]}";
}

struct DecodeCase {
  // Owns its text, because the two helpers return temporaries that a plain pointer would outlive.
  std::string json;
  const char* error;  // a part of the reader's refusal, or null when it decodes
};

TEST(QbDecode, ShapesRangesAndNulls) {
  // Null is accepted where a field is optional (limit, alias, sortOrder) but refused where a field
  // merely has a default (distinct, joins, output, orFilters). Unknown keys pass. Sort orders stop
  // at 4294967295, the largest u32, and one more is refused. In array form the number in "invalid
  // length" is the position of the first required element not found: ["a"] has an id, its optional
  // schema may be absent, and the name at index 2 is not there, hence 2 and not 1.
  const std::vector<DecodeCase> cases = {
      {with_model_key(R"("limit": null)"), nullptr},
      {with_model_key(R"("limit": 0)"), nullptr},
      {with_model_key(R"("limit": 18446744073709551615)"), nullptr},
      {with_model_key(R"("limit": -1)"), "invalid value: integer `-1`, expected u64"},
      {with_model_key(R"("limit": 2.5)"), "invalid type: floating point `2.5`, expected u64"},
      {with_model_key(R"("limit": "5")"), "invalid type: string \"5\", expected u64"},
      {with_model_key(R"("distinct": null)"), "invalid type: null, expected a boolean"},
      {with_model_key(R"("joins": null)"), "invalid type: null, expected a sequence"},
      {with_model_key(R"("outputMode": null)"), "invalid type: null"},
      {with_model_key(R"("outputMode": "json_array")"), nullptr},
      {with_model_key(R"("outputMode": {"json": null})"), nullptr},
      {with_model_key(R"("outputMode": {"json": 1})"), "invalid type: integer `1`"},
      {with_model_key(R"("outputMode": "JSON")"), "unknown variant `JSON`"},
      {with_column_key(R"("aggregate": null, "sort": null, "sortOrder": null, "alias": null)"), nullptr},
      {with_column_key(R"("sortOrder": 4294967295)"), nullptr},
      {with_column_key(R"("sortOrder": 4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {with_column_key(R"("sortOrder": -1)"), "expected u32"},
      {with_column_key(R"("sortOrder": 1.5)"), "expected u32"},
      {with_column_key(R"("output": null)"), "invalid type: null, expected a boolean"},
      {with_column_key(R"("orFilters": null)"), "expected a sequence"},
      {with_column_key(R"("pageOnlyFlag": true)"), nullptr},
      {with_column_key(R"("aggregate": "COUNT")"), "unknown variant `COUNT`"},
      {R"({"columns": []})", "missing field `tables`"},
      {R"({"tables": []})", "missing field `columns`"},
      // Array forms: trailing fields that may be absent are left off.
      {R"([[["a", null, "t"]], [["a", "x"]]])", nullptr},
      {R"([[["a"]], []])", "invalid length 2, expected struct TableRef with 4 elements"},
      {R"([[["a", "s"]], []])", "invalid length 2, expected struct TableRef with 4 elements"},
      {R"([[["a", "s", "t", "al", "extra"]], []])", "invalid length"},
      {R"([[], [], [], false, null, "rows", "extra"])", "invalid length"},
      {R"([])", "invalid length 0"},
      {R"({"tables": [{"id": 1, "name": "t"}], "columns": []})", "invalid type: integer `1`, expected a string"},
      // A join line needs all seven fields, its id too.
      {with_model_key(
           R"("joins": [{"joinType": "inner", "leftTableId": "a", "leftColumn": "x", "rightTableId": "a", "rightColumn": "x", "op": "eq"}])"),
       "missing field `id`"},
      {with_model_key(R"("joins": [["j", "inner", "a", "x", "b", "y", "eq"]])"), nullptr},
      {with_model_key(R"("joins": [["j", "cross", "a", "x", "b", "y", "eq"]])"), "unknown variant `cross`"},
  };
  for (const auto& c : cases) {
    auto m = decode<QueryModel>(c.json);
    if (!c.error) {
      EXPECT_TRUE(m) << c.json << "\n" << (m ? "" : m.error());
    } else {
      // Ends the whole test when a bad text decodes, since the next line needs an error to read;
      // the cases after it then do not run.
      ASSERT_FALSE(m) << c.json;
      EXPECT_NE(m.error().find(c.error), std::string::npos) << c.json << "\n" << m.error();
    }
  }
}

// A name comes either as a plain string or as an object with that name as its one key and null as
// its value. Names match by exact case, so MySQL is refused.
TEST(QbDecode, DialectNames) {
  EXPECT_EQ(*decode<QbDialect>(R"("oracle")"), QbDialect::Oracle);
  EXPECT_EQ(*decode<QbDialect>(R"({"postgres": null})"), QbDialect::Postgres);
  EXPECT_FALSE(decode<QbDialect>(R"({"postgres": 1})"));
  EXPECT_FALSE(decode<QbDialect>(R"("MySQL")"));
  EXPECT_FALSE(decode<QbDialect>(R"(3)"));
}

// The kind decides what the value may be: text and number need a string, while null takes no value
// or a null one. Key order does not matter. A number travels as its text, so "12.5" keeps its
// spelling and a bare JSON 5 is refused.
TEST(QbDecode, ParamValueForms) {
  struct Case {
    const char* json;
    // Not looked at for refusals; those rows carry Null only to fill the place.
    ParamKind kind;
    const char* value;   // when it decodes
    const char* error;   // else a part of the refusal
  };
  const Case cases[] = {
      {R"({"kind": "text", "value": "O'Brien"})", ParamKind::Text, "O'Brien", nullptr},
      {R"({"value": "x", "kind": "text"})", ParamKind::Text, "x", nullptr},
      {R"({"kind": "number", "value": "12.5", "note": 1})", ParamKind::Number, "12.5", nullptr},
      {R"({"kind": "null"})", ParamKind::Null, "", nullptr},
      {R"({"kind": "null", "value": null})", ParamKind::Null, "", nullptr},
      {R"({"kind": {"text": null}, "value": "y"})", ParamKind::Text, "y", nullptr},
      {R"(["text", "z"])", ParamKind::Text, "z", nullptr},
      {R"(["null", null])", ParamKind::Null, "", nullptr},
      {R"({"kind": "number", "value": 5})", ParamKind::Null, nullptr, "invalid type: integer `5`, expected a string"},
      {R"({"kind": "text"})", ParamKind::Null, nullptr, "missing field `value`"},
      {R"({"value": "x"})", ParamKind::Null, nullptr, "missing field `kind`"},
      {R"({"kind": "null", "value": "x"})", ParamKind::Null, nullptr, "expected null"},
      {R"({"kind": "date", "value": "x"})", ParamKind::Null, nullptr, "unknown variant `date`"},
      {R"(["text"])", ParamKind::Null, nullptr, "invalid length 1"},
      {R"(["text", "a", "b"])", ParamKind::Null, nullptr, "invalid length"},
      {R"("text")", ParamKind::Null, nullptr, "expected struct ParamValue"},
  };
  for (const auto& c : cases) {
    auto v = decode<ParamValue>(c.json);
    // Tests the pointer and not the text, because an empty string is the expected value of a
    // decoded null parameter.
    if (c.value) {
      ASSERT_TRUE(v) << c.json << "\n" << v.error();
      EXPECT_EQ(v->kind, c.kind) << c.json;
      EXPECT_EQ(v->value, c.value) << c.json;
    } else {
      ASSERT_FALSE(v) << c.json;
      EXPECT_NE(v.error().find(c.error), std::string::npos) << c.json << "\n" << v.error();
    }
  }
}

TEST(QbDecode, ProcParamTakesTwoOrThreeElements) {
  // The longer raw-string delimiter is needed because the text holds a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  auto two = decode<ProcParam>(R"~(["minTotal", "DECIMAL(10,2)"])~");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->sql_type, "DECIMAL(10,2)");
  EXPECT_FALSE(two->default_value);
  auto three = decode<ProcParam>(R"(["n", "int", "0"])");
  ASSERT_TRUE(three) << three.error();
  // The default is optional, so this comparison fails both for a wrong text and for an unset one.
  EXPECT_EQ(three->default_value, "0");
  EXPECT_FALSE(decode<ProcParam>(R"(["n"])"));
  EXPECT_FALSE(decode<ProcParam>(R"(["n", "int", "0", "x"])"));
  auto missing = decode<ProcParam>(R"({"name": "n"})");
  ASSERT_FALSE(missing);
  // The JSON key is sqlType although the member is sql_type, and the refusal names the key as the
  // JSON spells it.
  EXPECT_NE(missing.error().find("missing field `sqlType`"), std::string::npos);
}

}  // namespace
}  // namespace dv::query_builder
