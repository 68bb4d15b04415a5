// The texts of the catalog and table records and the reading of grid edits.
#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "db/records_json.h"

namespace dv::db {
namespace {

// Writes through the generic JSON writer and hands its result to record_text, so the expectations
// below cover both steps together.
template <class T>
std::string text_of(const T& v) {
  return record_text(dv::json::write(v));
}

// Sets only the name and the type. The other fields keep their defaults, which the expected texts
// show as false or null.
ColumnDef column(std::string name, DataType type) {
  ColumnDef c;
  c.name = std::move(name);
  c.data_type = std::move(type);
  return c;
}

DataType type(DataType::Kind k) {
  DataType t;
  t.kind = k;
  return t;
}

// Compares whole texts, so field order, the lack of spaces and the explicit nulls are all fixed: a
// reordered key or a dropped null fails here. Most of the text is the same for each type, so the
// type table further down compares just the start.
TEST(CatalogRecordsJson, ColumnDefToTheByte) {
  ColumnDef id = column("id", type(DataType::Kind::Int));
  id.nullable = true;
  EXPECT_EQ(text_of(id),
            R"({"name":"id","data_type":"Int","nullable":true,"primary_key":false,"auto_increment":false,)"
            R"("generated":false,"invisible":false,"unique":false,"default_value":null,"comment":null})");

  struct Case {
    DataType type;
    const char* json;
  };
  DataType dec = type(DataType::Kind::Decimal);
  dec.precision = 10;
  dec.scale = 2;
  // Precision and scale stay unset here, and the text must show them as 0, not as null and not
  // left out.
  DataType dec0 = type(DataType::Kind::Decimal);
  DataType vc = type(DataType::Kind::Varchar);
  vc.length = 255;
  DataType vc_max = type(DataType::Kind::Varchar);
  // The largest unsigned 32-bit value: a length passed through a signed 32-bit integer would come
  // out as -1.
  vc_max.length = 4294967295u;
  DataType raw = type(DataType::Kind::Raw);
  raw.raw = "geometry \"x\" \\ ş";
  // A kind without details is written as a bare string. Decimal, Varchar and Raw carry data, so
  // they become an object whose single key is the kind's name.
  const Case cases[] = {
      {type(DataType::Kind::BigInt), R"("BigInt")"},     {type(DataType::Kind::Float), R"("Float")"},
      {type(DataType::Kind::Double), R"("Double")"},     {type(DataType::Kind::Text), R"("Text")"},
      {type(DataType::Kind::Boolean), R"("Boolean")"},   {type(DataType::Kind::Date), R"("Date")"},
      {type(DataType::Kind::DateTime), R"("DateTime")"}, {type(DataType::Kind::Time), R"("Time")"},
      {type(DataType::Kind::Timestamp), R"("Timestamp")"}, {type(DataType::Kind::Blob), R"("Blob")"},
      {dec, R"({"Decimal":{"precision":10,"scale":2}})"}, {dec0, R"({"Decimal":{"precision":0,"scale":0}})"},
      {vc, R"({"Varchar":{"length":255}})"},             {vc_max, R"({"Varchar":{"length":4294967295}})"},
      {raw, R"({"Raw":"geometry \"x\" \\ ş"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto text = text_of(column("c", c.type));
    // Cuts the text before the nullable key, leaving the name and type. Were that key missing,
    // find would give npos, the whole text would be kept and the comparison would fail.
    EXPECT_EQ(text.substr(0, text.find(",\"nullable\"")), std::string(R"({"name":"c","data_type":)") + c.json);
  }

  // An empty default is not an absent one: the hashes differ.
  ColumnDef empty_default = column("d", type(DataType::Kind::Text));
  // Set to an empty string, the default must appear as "", while the second column, whose default
  // is never set, shows null.
  empty_default.default_value = "";
  empty_default.comment = "not\nnull";
  EXPECT_EQ(column_defs_json({empty_default, column("e", type(DataType::Kind::Text))}),
            R"([{"name":"d","data_type":"Text","nullable":false,"primary_key":false,"auto_increment":false,)"
            R"("generated":false,"invisible":false,"unique":false,"default_value":"","comment":"not\nnull"},)"
            R"({"name":"e","data_type":"Text","nullable":false,"primary_key":false,"auto_increment":false,)"
            R"("generated":false,"invisible":false,"unique":false,"default_value":null,"comment":null}])");
  EXPECT_EQ(column_defs_json({}), "[]");
}

// Starts with a table that has only a name, where empty lists must be written as [] and unset
// texts as null, then fills every field of the same object.
TEST(CatalogRecordsJson, TableDefToTheByte) {
  TableDef t;
  t.name = "t";
  EXPECT_EQ(text_of(t),
            R"({"name":"t","columns":[],"indexes":[],"foreign_keys":[],"engine":null,"charset":null,"comment":null})");
  t.columns.push_back(column("a", type(DataType::Kind::Int)));
  // The first index has no type and must show null; the second names one. Column names keep the
  // order given, which matters for an index over several columns.
  t.indexes.push_back(IndexDef{"two", {"a", "b"}, true, std::nullopt});
  t.indexes.push_back(IndexDef{"h", {"b"}, false, std::string("HASH")});
  // The two optional texts are the delete action and then the update action. Setting just the
  // first shows that they are not swapped: on_delete gets CASCADE and on_update stays null.
  t.foreign_keys.push_back(ForeignKeyDef{"fk", {"a", "b"}, "p", {"x", "y"}, std::string("CASCADE"), std::nullopt});
  t.engine = "InnoDB";
  t.charset = "utf8mb4";
  t.comment = "q\"b\\";
  EXPECT_EQ(text_of(t),
            R"({"name":"t","columns":[{"name":"a","data_type":"Int","nullable":false,"primary_key":false,)"
            R"("auto_increment":false,"generated":false,"invisible":false,"unique":false,"default_value":null,)"
            R"("comment":null}],"indexes":[{"name":"two","columns":["a","b"],"unique":true,"index_type":null},)"
            R"({"name":"h","columns":["b"],"unique":false,"index_type":"HASH"}],"foreign_keys":[{"name":"fk",)"
            R"("columns":["a","b"],"referenced_table":"p","referenced_columns":["x","y"],"on_delete":"CASCADE",)"
            R"("on_update":null}],"engine":"InnoDB","charset":"utf8mb4","comment":"q\"b\\"})");
}

TEST(CatalogRecordsJson, ListsAndEntries) {
  // An absent count is written as null, which differs from a count of zero: the diagram entry
  // below has 0 and must show 0.
  EXPECT_EQ(text_of(std::vector<DatabaseEntry>{{"a", std::nullopt}, {"b", 3u}}),
            R"([{"name":"a","table_count":null},{"name":"b","table_count":3}])");
  EXPECT_EQ(text_of(std::vector<ObjectEntry>{}), "[]");
  EXPECT_EQ(text_of(std::vector<ObjectEntry>{{"v\"1", "view"}}), R"([{"name":"v\"1","kind":"view"}])");
  EXPECT_EQ(text_of(std::vector<DiagramEntry>{{"d", 0}}), R"([{"name":"d","table_count":0}])");
  RoutineEntry r;
  r.name = "p";
  r.kind = "procedure";
  r.sql_security = "DEFINER";
  EXPECT_EQ(text_of(r),
            R"({"name":"p","kind":"procedure","parameters":null,"return_type":null,"definer":null,)"
            R"("sql_security":"DEFINER","created_at":null,"modified_at":null,"dependencies":null})");
  // The second value appears under the key "type" here, whereas a RoutineEntry writes its kind
  // under "kind". Readers of the two texts need different keys.
  EXPECT_EQ(text_of(RoutineDefinition{"p", "procedure", "CREATE\n"}),
            R"({"name":"p","type":"procedure","definition":"CREATE\n"})");
  EXPECT_EQ(text_of(std::vector<UserEntry>{{"u", "%", true}, {"v", "h", false}}),
            R"([{"user":"u","host":"%","is_local":true},{"user":"v","host":"h","is_local":false}])");
  // Bytes that are not UTF-8 do not fail the reply.
  EXPECT_EQ(text_of(ObjectEntry{"a\xff", "table"}), "{\"name\":\"a\xEF\xBF\xBD\",\"kind\":\"table\"}");
}

// The outer object uses camelCase keys while the result sets inside it keep snake_case, as in
// affectedRows beside affected_rows. Changing either style breaks the expected text.
TEST(CatalogRecordsJson, ProcedureCallResult) {
  ProcedureCallResult r;
  EXPECT_EQ(procedure_call_result_to_json(r),
            R"({"resultSets":[],"outputParameters":[],"rollbackStatus":null,"affectedRows":0,"executionTimeMs":0})");
  QueryResult set;
  set.columns.push_back(ColumnMeta{"a", std::string("INT")});
  set.rows.push_back({std::int64_t{1}});
  set.affected_rows = 1;
  // The same set goes in twice to show that several sets are kept in order with a comma between
  // them.
  r.result_sets = {set, set};
  // Output parameters are cells like those in a row, so a text, a null and a double each take
  // their own JSON form in one array.
  r.output_parameters = {std::string("x"), std::monostate{}, 1.5};
  r.rollback_status = "rolled_back";
  r.affected_rows = 3;
  r.execution_time_ms = 12;
  // The time inside a set is the set's own, left at 0 here, and is not filled from the 12 of the
  // whole call.
  const std::string one = R"({"columns":[{"name":"a","data_type":"INT"}],"rows":[[1]],"affected_rows":1,"execution_time_ms":0})";
  EXPECT_EQ(procedure_call_result_to_json(r), R"({"resultSets":[)" + one + "," + one +
                                                   R"(],"outputParameters":["x",null,1.5],"rollbackStatus":"rolled_back",)"
                                                   R"("affectedRows":3,"executionTimeMs":12})");
}

TEST(CatalogRecordsJson, ReadingGridEdits) {
  auto read = [](const char* text) { return dv::json::read_text<std::vector<DataChange>>(text); };
  // Each record may be an object with its keys in any order or an array in field order, and the
  // two forms may be mixed: the first change has one value as an array and one as an object. The
  // unknown key "extra" is skipped, and the third change leaves out both lists.
  auto ok = read(R"([{"kind":"update","key":[{"column":"id","value":1}],"values":[["name",null],)"
                 R"({"value":[1,2,3],"column":"b","extra":0}]},["insert",[],[{"column":"t","value":"123"}]],)"
                 R"({"kind":"delete"}])");
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->size(), 3u);
  const auto& u = (*ok)[0];
  EXPECT_EQ(u.kind, "update");
  ASSERT_EQ(u.key.size(), 1u);
  EXPECT_EQ(std::get<std::int64_t>(u.key[0].value), 1);
  ASSERT_EQ(u.values.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(u.values[0].value));
  // A JSON array of small numbers is read as bytes, so [1,2,3] gives a Bytes cell of three.
  EXPECT_EQ(std::get<Bytes>(u.values[1].value), (Bytes{1, 2, 3}));
  // Text made of digits stays text; turning it into a number would change the kind of value bound
  // for the edit.
  EXPECT_EQ(std::get<std::string>((*ok)[1].values[0].value), "123");
  // Leaving out a list gives an empty one. Whether a change can do without its key or values is
  // not decided by the reader.
  EXPECT_TRUE((*ok)[2].key.empty());
  EXPECT_TRUE((*ok)[2].values.empty());

  // A list may be left out but may not be null. For a cell it is the reverse: a null value is
  // accepted above, yet a missing value is refused, so a forgotten value cannot turn into a NULL
  // in the table.
  const std::pair<const char*, const char*> refused[] = {
      {R"([{"key":[]}])", "missing field `kind`"},
      {R"([{"kind":"insert","kind":"update"}])", "duplicate field `kind`"},
      {R"([{"kind":"insert","values":null}])", "invalid type: null, expected a sequence"},
      {R"([{"kind":"insert","values":[{"column":"a"}]}])", "missing field `value`"},
      {R"([{"kind":"insert","values":[{"column":"a","value":{}}]}])", "data did not match any variant"},
      {R"([{"kind":1}])", "invalid type"},
  };
  for (const auto& [text, error] : refused) {
    SCOPED_TRACE(text);
    auto r = read(text);
    ASSERT_FALSE(r);
    // Looks for a fragment only, since the message may carry more text around it.
    EXPECT_NE(r.error().find(error), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace dv::db
