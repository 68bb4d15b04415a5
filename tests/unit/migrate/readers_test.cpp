// The records of diagrams and migrations as the commands read them: which
// fault of an argument is named, in the reader's exact words.
#include <gtest/gtest.h>

#include <string>

#include "call_text.h"

namespace {

using dv::test::call_text;

// One faulty input and the refusal it must draw. `args` need not be a whole argument:
// `expect_refusals` splices it between two fixed pieces of JSON, so it may be a single table, a
// field's value or even the tail of an open object.
struct Case {
  std::string args;   // the argument's text
  std::string error;  // the reader's text after the argument error's prefix
};

// Sends `before + args + after` for each case and compares the entire error text, so the three
// pieces must join into one well-formed request. The checks are EXPECT rather than ASSERT, which
// lets the remaining cases run after one fails; the streamed `args` tells which case it was.
void expect_refusals(const char* command, const char* key, const std::string& before, const std::string& after,
                     const std::vector<Case>& cases) {
  // `key` is the top-level argument of the command, however deep the fault lies. A bad column
  // inside a table is still reported under `model`, with no path to the table or column.
  const std::string prefix = std::string("invalid args `") + key + "` for command `" + command + "`: ";
  for (const auto& c : cases) {
    const auto r = call_text(command, before + c.args + after);
    EXPECT_FALSE(r.ok) << c.args << " -> " << r.body;
    EXPECT_EQ(r.error(), prefix + c.error) << c.args;
  }
}

const std::string kColumn = R"({"id":"c1","name":"id","type":"INT","nullable":false})";
const std::string kTable =
    R"({"id":"t1","name":"t","columns":[)" + kColumn + R"(],"indexes":[],"foreignKeys":[],"position":{"x":1,"y":2}})";

// Builds a whole request around one table, including the outer object that holds the `model`
// argument, so the result goes to `call_text` as it is.
std::string model_with_table(const std::string& table) {
  return R"({"model":{"version":1,"engine":"mysql","database":"d","charset":"utf8mb4","collation":"c","tables":[)" +
         table + "]}}";
}

// Values are checked before absent fields, and the two follow different orders. Present keys are
// read in byte order, while `{}` names `version`, the first field in the record's own order as the
// array form shows it, although `charset` is absent too and sorts earlier.
TEST(DiagramModelReader, RefusalsNameTheFieldAndTheRecord) {
  // 4294967296 is 2^32, one more than a u32 holds, and 1.0 is refused for being a floating point
  // literal even though its value is whole. An array stands for the fields by position: too few
  // elements name the struct and its 6 fields, while a seventh is reported as surplus only after
  // the first six have been read.
  expect_refusals("generate_diagram_ddl", "model", R"({"model":)", "}",
                  {
                      {"{}", "missing field `version`"},
                      {R"({"version":1.0})", "invalid type: floating point `1.0`, expected u32"},
                      {R"({"version":-1,"engine":"x"})", "invalid value: integer `-1`, expected u32"},
                      {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
                      {"[1]", "invalid length 1, expected struct DiagramModel with 6 elements"},
                      {R"([1,"e","d","c","k",[],7])", "invalid length 7, expected fewer elements in array"},
                      {"5", "invalid type: integer `5`, expected struct DiagramModel"},
                      // Keys in byte order: "charset" sorts before "version".
                      {R"({"version":"x","charset":5})", "invalid type: integer `5`, expected a string"},
                  });
  // Left without its closing brace on purpose: each case appends the fields it wants to test and
  // then the brace.
  const std::string col_base = R"({"id":"c","name":"n","type":"INT")";
  // Wraps one column in an otherwise complete table, so that the column holds the only fault.
  // `position` uses the array form, which the reader takes in place of an object with `x` and `y`.
  auto table_with_column = [&](const std::string& column) {
    return R"({"id":"t","name":"t","columns":[)" + column + R"(],"indexes":[],"foreignKeys":[],"position":[0,0]})";
  };
  // Stops inside the open `tables` array; the `]}}` passed as `after` closes the array, the model
  // and the request.
  const std::string pre = R"({"model":{"version":1,"engine":"","database":"","charset":"","collation":"","tables":[)";
  // A column's `length` is text while an index column's `length` is a u32, so 10 is refused in the
  // first and "3" in the second. An explicit null for `unsigned` is refused as well: the field
  // takes a boolean, not null.
  expect_refusals("generate_diagram_ddl", "model", pre, "]}}",
                  {
                      {table_with_column(col_base + "}"), "missing field `nullable`"},
                      {table_with_column(col_base + R"(,"nullable":true,"unsigned":null})"),
                       "invalid type: null, expected a boolean"},
                      {table_with_column(col_base + R"(,"nullable":true,"length":10})"),
                       "invalid type: integer `10`, expected a string"},
                      {R"({"id":"t","name":"t","columns":[],"indexes":[{"id":"i","name":"i","kind":"INDEX","columns":[{"columnId":"c","length":"3"}]}],"foreignKeys":[],"position":[0,0]})",
                       "invalid type: string \"3\", expected u32"},
                      {R"({"id":"t","name":"t","columns":[],"indexes":[],"foreignKeys":[["f","n",[],"t",[],"CASCADE"]],"position":[0,0]})",
                       "invalid length 6, expected struct ForeignKeyModel with 7 elements"},
                      {R"({"id":"t","name":"t","columns":[],"indexes":[],"foreignKeys":[],"position":{"x":1}})",
                       "missing field `y`"},
                      {R"({"id":"t","name":"t","columns":[],"indexes":[],"foreignKeys":[],"position":"p"})",
                       "invalid type: string \"p\", expected struct PositionModel"},
                  });
}

// The column is given by position as id, name, type, length, unsigned, nullable, with null for the
// length. The index column `["c1"]` stops after its id, which shows that a trailing optional field
// may be left off an array.
TEST(DiagramModelReader, OptionalFieldsAndShortArraysReadBackAsTheLoaderWritesThem) {
  // A positional column index with only its id, integer coordinates, unknown
  // keys and a colour: read, then written by the conversion's reply.
  const std::string table =
      R"({"selected":true,"id":"t1","name":"t","columns":[["c1","id","INT",null,true,false]],)"
      R"("indexes":[{"id":"i","name":"PRIMARY","kind":"PRIMARY","columns":[["c1"]]}],"foreignKeys":[],)"
      R"("position":[10,20],"color":"#fff"})";
  const auto r = call_text("diagram_to_schema_model", model_with_table(table));
  // ASSERT ends the test here if the request was refused, since the lines below index into a
  // successful reply.
  ASSERT_TRUE(r.ok) << r.body;
  const auto schema = nlohmann::json::parse(r.body);
  // The fifth element of the column array is the only true one, so this fails if the positions
  // shift by one.
  EXPECT_EQ(schema["tables"][0]["columns"][0]["unsigned"], true);
  // The index refers to the column by its id `c1`; the reply must hold the column's name, `id`.
  EXPECT_EQ(schema["tables"][0]["primary_key"]["columns"], nlohmann::json::array({"id"}));
}

// A wrong value is named before an absent field, whatever their places in the record.
// `{"columns":5}` lacks `name` too, yet the type of `columns` is reported, and in
// `{"name":1,"comment":2}` the 2 is named because "comment" sorts before "name".
TEST(IntermediateFormReader, RefusalsInKeyOrderThenMissingFields) {
  // Starts with a comma and ends with two braces, because it follows the schema's value directly
  // and closes both the options and the request.
  const std::string opts = R"(,"options":{"target_engine":"mysql","lower_case_names":false,"preserve_original_names":false,"schema_prefix_strategy":"IgnoreSchema","turkish_collation":false}})";
  // A complete column that reads without fault. One case below cuts off its last brace with
  // `substr` to append an `identity`, so the text must keep ending in exactly one brace that
  // closes the column.
  const std::string col = R"({"name":"id","original_name":"ID","data_type":{"kind":"Int","details":{"unsigned":false}},"nullable":false,"is_primary_key":true,"is_auto_increment":true})";
  auto table = [](const std::string& rest) { return R"({"name":"shop","source_engine":"mysql","tables":[)" + rest + "]}"; };
  const std::string t_head = R"({"name":"t","columns":[)";
  const std::string t_tail = R"(],"indexes":[],"foreign_keys":[],"check_constraints":[]})";
  // Keys are case-sensitive: `Name` is passed over as unknown, and `name` is then missing.
  // 9223372036854775808 is 2^63, one above the largest i64. A check constraint has two fields, so
  // the third element of `["c","x",1]` is surplus, while a column array with 10 of its 11 elements
  // is too short.
  expect_refusals("migrate_generate_ddl", "schema", R"({"schema":)", opts,
                  {
                      {"{}", "missing field `name`"},
                      {R"({"name":"s","source_engine":"m"})", "missing field `tables`"},
                      {table(R"({"name":"t","columns":[],"foreign_keys":[],"check_constraints":[]})"),
                       "missing field `indexes`"},
                      {table(R"({"Name":"t"})"), "missing field `name`"},
                      {table(R"({"columns":5})"), "invalid type: integer `5`, expected a sequence"},
                      {table(R"({"name":1,"comment":2})"), "invalid type: integer `2`, expected a string"},
                      {table(R"({"name":"t","estimated_rows":-1})"), "invalid value: integer `-1`, expected u64"},
                      {table(R"({"name":"t","estimated_rows":1.5})"), "invalid type: floating point `1.5`, expected u64"},
                      {table(t_head + R"(["id","ID",{"kind":"Uuid"},false,null,true,false,null,null,null])" + t_tail),
                       "invalid length 10, expected struct IrColumn with 11 elements"},
                      {table(t_head + R"({"name":"id","nullable":null})" + t_tail), "invalid type: null, expected a boolean"},
                      {table(t_head + R"({"name":5})" + t_tail), "invalid type: integer `5`, expected a string"},
                      {table(t_head + R"({"name":"id","original_name":"ID","data_type":null,"nullable":false,"is_primary_key":true,"is_auto_increment":true})" + t_tail),
                       "invalid type: null, expected adjacently tagged enum PortableType"},
                      {table(t_head + col.substr(0, col.size() - 1) + R"(,"identity":{"seed":9223372036854775808,"increment":1}})" + t_tail),
                       "invalid value: integer `9223372036854775808`, expected i64"},
                      {table(R"({"name":"t","columns":[],"indexes":[],"foreign_keys":[],"check_constraints":[["c","x",1]]})"),
                       "invalid length 3, expected fewer elements in array"},
                      {table(R"({"name":"t","columns":[],"indexes":[{"name":"i","columns":[{"name":"a","order_desc":false,"prefix_length":4294967296}],"is_unique":false,"is_primary":false}],"foreign_keys":[],"check_constraints":[]})"),
                       "invalid value: integer `4294967296`, expected u32"},
                  });
  // Ends right after `"on_delete":`, so each case supplies the value and then `}]}` to close the
  // foreign key, its list and the table.
  const std::string fk_head =
      R"({"name":"t","columns":[],"indexes":[],"check_constraints":[],"foreign_keys":[{"name":"f","columns":[],"referenced_table":"p","referenced_columns":[],"on_update":"NoAction","on_delete":)";
  const std::string five = "one of `NoAction`, `Cascade`, `SetNull`, `SetDefault`, `Restrict`";
  // An action is either a string or an object with exactly one key, the variant's name, whose
  // value must be null. Hence `{"Cascade":1}` fails on the 1, `{}` fails for having no key, and 3
  // is neither form. Variant names are case-sensitive.
  expect_refusals("migrate_generate_ddl", "schema", R"({"schema":)", opts,
                  {
                      {table(fk_head + R"("cascade"}]})"), "unknown variant `cascade`, expected " + five},
                      {table(fk_head + R"({"Cascade":1}}]})"), "invalid type: integer `1`, expected unit"},
                      {table(fk_head + R"({}}]})"), "invalid value: map, expected map with a single key"},
                      {table(fk_head + R"(3}]})"), "invalid type: integer `3`, expected string or map"},
                  });
  // The root as an array, actions as one-key objects, a smallest column.
  const auto ok = call_text("migrate_generate_ddl",
                            R"({"schema":["shop","mysql",[{"name":"t","columns":[)" + col +
                                R"(],"indexes":[],"foreign_keys":[{"name":"f","columns":["id"],"referenced_table":"t","referenced_columns":["id"],"on_delete":{"Cascade":null},"on_update":"Restrict"}],"check_constraints":[],"primary_key":["id"]}]])" +
                                opts);
  ASSERT_TRUE(ok.ok) << ok.body;
  // The reply is compared as raw text, which pins its key order too. Inside the raw string `\n` is
  // the two-character JSON escape, not a line break. The constraint name joins table and key, so
  // `f` on table `t` becomes `fk_t_f`, and the one-key object `{"Cascade":null}` yields ON DELETE
  // CASCADE.
  EXPECT_EQ(ok.body,
            R"({"pre_ddl":[],"create_tables":["CREATE TABLE `t` (\n  `id` INT AUTO_INCREMENT NOT NULL,\n  PRIMARY KEY (`id`)\n);"],)"
            R"("create_indexes":[],"create_fks":["ALTER TABLE `t` ADD CONSTRAINT `fk_t_f` FOREIGN KEY (`id`) REFERENCES `t`(`id`) ON DELETE CASCADE ON UPDATE RESTRICT;"],)"
            R"("post_load":[],"warnings":[],"table_names":["`t`"]})");
}

TEST(PortableTypeReader, TagAndContent) {
  // Ends where the value of `data_type` belongs, so each case is one type. The column is nullable,
  // which keeps NOT NULL out of the rendered text compared at the end of this test.
  const std::string pre = R"({"schema":{"name":"s","source_engine":"m","tables":[{"name":"t","columns":[{"name":"c","original_name":"c","nullable":true,"is_primary_key":false,"is_auto_increment":false,"data_type":)";
  // Gives the options as an array of six. The null in fifth place stands for an optional field
  // that the object form in the test above simply omits.
  const std::string post = R"(}],"indexes":[],"foreign_keys":[],"check_constraints":[]}]},"options":["mysql",false,false,"IgnoreSchema",null,false]})";
  const std::string all23 =
      "one of `TinyInt`, `SmallInt`, `Int`, `BigInt`, `Decimal`, `Float`, `Double`, `Boolean`, `Char`, `VarChar`, "
      "`Text`, `Binary`, `VarBinary`, `Blob`, `Date`, `Time`, `DateTime`, `DateTimeTz`, `Uuid`, `Json`, `Enum`, `Set`, "
      "`Custom`";
  // Whether `details` is needed depends on the kind. Float has no content, so even an empty object
  // is refused; Text needs an object, and null will not do. The array form takes exactly two
  // elements, even for Float. Content must be an object: `[10]` is refused for Char, although
  // records elsewhere accept arrays. 256 is one above the largest u8.
  expect_refusals("migrate_generate_ddl", "schema", pre, post,
                  {
                      {R"({"kind":"Float","details":{}})", "invalid type: map, expected unit variant PortableType::Float"},
                      {R"(["Float"])", "invalid length 1, expected adjacently tagged enum PortableType"},
                      {R"([])", "invalid length 0, expected adjacently tagged enum PortableType"},
                      {R"([1,null])", "invalid type: integer `1`, expected variant identifier"},
                      {R"({"kind":"Text"})", "missing field `details`"},
                      {R"({"kind":"Text","details":null})", "invalid type: null, expected struct variant PortableType::Text"},
                      {R"({"kind":"TinyInt","details":{}})", "missing field `unsigned`"},
                      {R"({"kind":"varchar","details":{"length":10}})", "unknown variant `varchar`, expected " + all23},
                      {R"({"kind":"Decimal","details":{"precision":256,"scale":2}})", "invalid value: integer `256`, expected u8"},
                      {R"({"kind":"Decimal","details":{"precision":18.0,"scale":2}})", "invalid type: floating point `18.0`, expected u8"},
                      {R"({"kind":"Decimal","details":{}})", "missing field `precision`"},
                      {R"({"kind":"Char","details":[10]})", "invalid type: sequence, expected struct variant PortableType::Char"},
                      {R"({"kind":"Enum","details":{"values":[1]}})", "invalid type: integer `1`, expected a string"},
                      {R"({"kind":{"Uuid":1}})", "invalid type: integer `1`, expected unit"},
                      {R"({"kind":{}})", "invalid value: map, expected map with a single key"},
                      {R"({"kind":5})", "invalid type: integer `5`, expected string or map"},
                      {R"(["Int",{"unsigned":false},0])", "invalid length 3, expected fewer elements in array"},
                      {R"("Int")", "invalid type: string \"Int\", expected adjacently tagged enum PortableType"},
                      // The kind decides before the content is looked at.
                      {R"({"details":{"length":"x"},"kind":"Nope"})", "unknown variant `Nope`, expected " + all23},
                  });
  // `type` is the JSON placed at `data_type`, and `rendered` is the column type expected in the
  // CREATE TABLE statement.
  struct Good {
    std::string type;
    std::string rendered;
  };
  // These are the accepted counterparts of the refusals above: content absent or null for a kind
  // without any, the kind as a one-key object, the keys in either order, and unknown keys both
  // inside `details` and beside it.
  const Good good[] = {
      {R"({"kind":"Float"})", "FLOAT"},
      {R"(["Float",null])", "FLOAT"},
      {R"({"kind":{"Uuid":null}})", "CHAR(36)"},
      {R"({"kind":"Text","details":{"max_bytes":null}})", "LONGTEXT"},
      {R"({"details":{"length":10,"x":1},"kind":"Char","note":"x"})", "CHAR(10)"},
      {R"({"kind":"Decimal","details":{"precision":5,"scale":9}})", "DECIMAL(5,9)"},
      {R"({"kind":"Enum","details":{"values":[]}})", "ENUM()"},
  };
  for (const auto& g : good) {
    const auto r = call_text("migrate_generate_ddl", pre + g.type + post);
    ASSERT_TRUE(r.ok) << g.type << " " << r.body;
    // The body has been parsed here, so `\n` is a real line break, unlike in the raw comparison of
    // the foreign key test.
    EXPECT_EQ(nlohmann::json::parse(r.body)["create_tables"][0], "CREATE TABLE `t` (\n  `c` " + g.rendered + "\n);")
        << g.type;
  }
}

TEST(DdlOptionsReader, Refusals) {
  // The schema has no tables but reads without fault. It has to, because a fault in it would be
  // reported instead of the one in the options.
  const std::string pre = R"({"schema":{"name":"s","source_engine":"m","tables":[]},"options":)";
  // The object with two keys is refused for its shape before either name is looked up: the error
  // does not mention that `A` is no known variant. Five elements are too few even though the fifth
  // is the optional one, since `turkish_collation` comes after it.
  expect_refusals("migrate_generate_ddl", "options", pre, "}",
                  {
                      {"{}", "missing field `target_engine`"},
                      {R"({"target_engine":"x","lower_case_names":true,"preserve_original_names":true,"schema_prefix_strategy":"Flatten","turkish_collation":true})",
                       "unknown variant `Flatten`, expected one of `FlattenPrefix`, `IgnoreSchema`, `SeparateDatabase`"},
                      {R"({"target_engine":"x","lower_case_names":true,"preserve_original_names":true,"schema_prefix_strategy":{"A":null,"B":null},"turkish_collation":true})",
                       "invalid value: map, expected map with a single key"},
                      {R"(["x",true,true,"IgnoreSchema",null])", "invalid length 5, expected struct DdlOptions with 6 elements"},
                  });
  // A faulty schema is named before the options are read.
  const auto r = call_text("migrate_generate_ddl", R"({"schema":{},"options":1})");
  // `options` is 1 here, a fault in its own right, yet only the schema's missing `name` is
  // reported.
  EXPECT_EQ(r.error(), "invalid args `schema` for command `migrate_generate_ddl`: missing field `name`");
}

TEST(ReportReader, RefusalsOfTheReportAndItsRecords) {
  const std::string ver = R"({"total_tables":0,"passed_tables":0,"failed_tables":0,"results":[]})";
  // `tail` goes in after the verification and must bring its own leading comma. Passing an empty
  // one leaves out `manual_tasks`, which is how the first case gets its missing field.
  auto report = [&](const std::string& warnings, const std::string& verification, const std::string& tail) {
    return R"({"title":"t","source_engine":"a","target_engine":"b","start_time":"s","end_time":"e","total_tables":1,)"
           R"("total_rows_copied":2,"duration_seconds":90,"warnings":)" +
           warnings + R"(,"verification":)" + verification + tail + "}";
  };
  // The verification `{"total_tables":2.5}` lacks three fields as well, but the wrong type is
  // named first. Severity is case-sensitive, so `info` does not match `Info`.
  expect_refusals("migrate_generate_report", "report", R"({"report":)", "}",
                  {
                      {report("[]", ver, ""), "missing field `manual_tasks`"},
                      {report(R"([{"table":"t","severity":"info","code":"c","message":"m"}])", ver, R"(,"manual_tasks":[])"),
                       "unknown variant `info`, expected one of `Info`, `Warning`, `Danger`"},
                      {report("[]", R"({"total_tables":-1,"passed_tables":0,"failed_tables":0,"results":[]})", R"(,"manual_tasks":[])"),
                       "invalid value: integer `-1`, expected u64"},
                      {report("[]", R"({"total_tables":2.5})", R"(,"manual_tasks":[])"),
                       "invalid type: floating point `2.5`, expected u64"},
                      {report("[]", ver, R"(,"manual_tasks":[["a","b","c"]])"),
                       "invalid length 3, expected struct ManualTaskItem with 4 elements"},
                      {report("[]", R"([0,0,0,[["t",1,1,true,null,"Pass"]]])", R"(,"manual_tasks":[])"),
                       "invalid length 6, expected struct TableVerifyResult with 7 elements"},
                      {report("[]", "7", R"(,"manual_tasks":[])"), "invalid type: integer `7`, expected struct VerificationReport"},
                  });
}

TEST(CountPairsReader, PairsAndWhichArgumentIsNamed) {
  // Each count is a pair of name and number in array form. One element too few is described as a
  // tuple of size 2, without a struct name; one too many gets the same surplus text as the
  // records.
  const auto one = call_text("migrate_verify_counts", R"({"sourceCounts":[["a"]],"targetCounts":[]})");
  EXPECT_EQ(one.error(), "invalid args `sourceCounts` for command `migrate_verify_counts`: invalid length 1, expected a tuple of size 2");
  // Both arguments are faulty, and the source counts are the ones named. The next request
  // therefore needs a valid `sourceCounts` for its fault in `targetCounts` to show.
  const auto both = call_text("migrate_verify_counts", R"({"sourceCounts":[["a",-1]],"targetCounts":5})");
  EXPECT_EQ(both.error(), "invalid args `sourceCounts` for command `migrate_verify_counts`: invalid value: integer `-1`, expected u64");
  const auto target = call_text("migrate_verify_counts", R"({"sourceCounts":[],"targetCounts":[["a",1,2]]})");
  EXPECT_EQ(target.error(), "invalid args `targetCounts` for command `migrate_verify_counts`: invalid length 3, expected fewer elements in array");
  // An argument that is absent altogether has its own wording, which repeats the command and the
  // key, unlike the "missing field" text for a gap inside a record.
  const auto missing = call_text("migrate_convert_routine", R"({"sourceSql":"x","targetEngine":"y"})");
  EXPECT_EQ(missing.error(), "invalid args `sourceEngine` for command `migrate_convert_routine`: command migrate_convert_routine missing required key sourceEngine");
}

}  // namespace
