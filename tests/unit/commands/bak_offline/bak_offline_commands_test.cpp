// The offline .bak commands as the page calls them: their replies byte for
// byte, argument refusals and the file errors.
#include "commands/bak_offline/bak_offline_commands.h"

#include <gtest/gtest.h>

#include "platform/shell/invoke.h"
#include "support/bak_writer.h"
#include "support/files.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"
#include "unit/bak/bak_fixture.h"

namespace dv::commands {
namespace {

using dv::shell::Json;
namespace w = dv::test::bak;

// Runs one handler until it returns and takes the reply settled by then. Nothing waits here, so a
// handler that had not answered yet would yield a default-made Settled.
dv::test::Settled call(void (*handler)(dv::shell::InvokeRequest&&), const std::string& name, Json args) {
  dv::test::ReplyCapture capture;
  handler(capture.request(name, std::move(args)));
  return capture.now().value_or(dv::test::Settled{});
}

// gtest builds a new fixture for each test, so each has its own directory and file names cannot
// clash between tests.
class BakOfflineCommands : public ::testing::Test {
 protected:
  // Returns the full path as text, the form the commands take in filePath, so a test can write the
  // file and build its arguments in one expression.
  std::string write(const std::string& file, const std::string& bytes) {
    dv::test::write_file(dir_.path() / file, bytes);
    return (dir_.path() / file).string();
  }
  dv::test::TempDir dir_;
};

// The reply is compared as one string, so key order, the spacing inside type names and the empty
// arrays all count: a reordered field fails here even though the JSON would be equal.
TEST_F(BakOfflineCommands, InspectReply) {
  w::Table t;
  t.id = 300;
  t.name = "t";
  // A column is its name, type number and byte length, then precision, scale and nullability where
  // given. Type 43 has no mapping, so it is reported as Unknown and offered as TEXT. Type 231
  // takes two bytes per character, so 40 bytes read as nvarchar(20) while the reply's length stays
  // 40.
  t.columns = {{"d", 106, 9, 18, 2, false}, {"u", 43, 10}, {"v", 231, 40}, {"b", 127, 8}};
  w::Spec spec;
  spec.tables = {t};
  // A module of kind V with both optionals empty lands in views with a null ddl_sql; the
  // procedure, trigger and function lists are still sent, as empty arrays.
  spec.modules = {{301, "v", "V", std::nullopt, std::nullopt}};
  auto reply = call(&handle_bak_offline_inspect, "bak_offline_inspect", {{"filePath", write("a.bak", w::bak_bytes(spec))}});
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(reply.body,
            R"j({"database_name":"Sales","total_pages":14,"tables":[{"id":300,"name":"t","schema":"dbo","columns":[)j"
            R"j({"table_id":300,"col_id":1,"name":"d","type_kind":{"Decimal":{"precision":18,"scale":2}},)j"
            R"j("type_name":"decimal(18, 2)","mariadb_type":"DECIMAL(18, 2)","is_nullable":false,"length":9},)j"
            R"j({"table_id":300,"col_id":2,"name":"u","type_kind":{"Unknown":43},"type_name":"unknown(43)",)j"
            R"j("mariadb_type":"TEXT","is_nullable":true,"length":10},)j"
            R"j({"table_id":300,"col_id":3,"name":"v","type_kind":{"NVarChar":{"length":20}},)j"
            R"j("type_name":"nvarchar(20)","mariadb_type":"VARCHAR(20)","is_nullable":true,"length":40},)j"
            R"j({"table_id":300,"col_id":4,"name":"b","type_kind":"BigInt","type_name":"bigint",)j"
            R"j("mariadb_type":"BIGINT","is_nullable":true,"length":8}],"estimated_rows":0}],)j"
            R"j("views":[{"id":301,"name":"v","schema":"dbo","object_type":"VIEW","ddl_sql":null}],)j"
            R"j("procedures":[],"triggers":[],"functions":[]})j");
}

TEST_F(BakOfflineCommands, PreviewReplies) {
  const std::string path = write("b.bak", w::bak_bytes(w::two_table_spec()));
  // Limit 0 is a valid request for the columns alone, not a refusal. The lower-case name still
  // finds the table, and the reply carries the stored spelling, People.
  auto none = call(&handle_bak_offline_preview_table, "bak_offline_preview_table",
                   {{"filePath", path}, {"tableName", "people"}, {"limit", 0}});
  ASSERT_TRUE(none.ok) << none.body;
  EXPECT_EQ(none.body, R"j({"table_name":"People","columns":["id","name","active","city"],"rows":[],"total_rows_shown":0})j");
  // Cells come back as text whatever the column's type: the id is "1", the flag is "1" or "0", and
  // a null city is the string "NULL" rather than a JSON null.
  auto two = call(&handle_bak_offline_preview_table, "bak_offline_preview_table",
                  {{"filePath", path}, {"tableName", "People"}, {"limit", 2}});
  ASSERT_TRUE(two.ok) << two.body;
  EXPECT_EQ(two.body, R"j({"table_name":"People","columns":["id","name","active","city"],)j"
                      R"j("rows":[["1","Ayşe","1","İzmir"],["2","Mehmet","0","NULL"]],"total_rows_shown":2})j");
}

TEST_F(BakOfflineCommands, Refusals) {
  const std::string path = write("c.bak", w::bak_bytes(w::two_table_spec()));
  const std::string text = write("notes.txt", "not a backup\n");
  struct Case {
    void (*handler)(dv::shell::InvokeRequest&&);
    const char* name;
    Json args;
    // Only a part of the message is looked for, so the wording around the argument's name may
    // change without failing the test.
    std::string error_part;
  } cases[] = {
      {&handle_bak_offline_preview_table, "bak_offline_preview_table",
       {{"filePath", path}, {"tableName", "People"}, {"limit", -1}}, "limit"},
      {&handle_bak_offline_preview_table, "bak_offline_preview_table",
       {{"filePath", path}, {"tableName", "People"}, {"limit", 1.5}}, "limit"},
      {&handle_bak_offline_preview_table, "bak_offline_preview_table", {{"filePath", path}, {"limit", 1}}, "tableName"},
      {&handle_bak_offline_inspect, "bak_offline_inspect", Json::object(), "filePath"},
      {&handle_bak_offline_inspect, "bak_offline_inspect", {{"filePath", text}},
       "Geçerli bir SQL Server veritabanı akışı (MQDA) bulunamadı."},
      {&handle_bak_offline_preview_table, "bak_offline_preview_table",
       {{"filePath", path}, {"tableName", "nope"}, {"limit", 0}}, "'nope' tablosu bulunamadı."},
  };
  // The first four cases fail on the arguments: a negative limit, a fractional one, and a required
  // key left out of each command. The last two decode well and fail on the file's content or on
  // the table looked up in it.
  for (const auto& c : cases) {
    auto reply = call(c.handler, c.name, c.args);
    EXPECT_FALSE(reply.ok) << c.name << " " << c.args.dump();
    EXPECT_NE(reply.error().find(c.error_part), std::string::npos) << reply.error();
  }
}

TEST_F(BakOfflineCommands, AFileCutBeforeItsColumnRecordsIsAnError) {
  const w::Spec spec = w::two_table_spec();
  const std::string bytes = w::bak_bytes(spec);
  // Sums the bytes of the database pages alone. The backup's leading blocks are not part of it,
  // which is why the cut above adds their size separately.
  std::size_t pages = 0;
  for (const auto& p : w::database_pages(spec)) pages += p.size();
  // Pages 0 to 10 (the objects' page) kept whole; the columns' page 11 and all after it cut.
  const std::string cut = bytes.substr(0, w::mtf_before_pages(pages).size() + 11 * 8192);
  const std::string path = write("cut.bak", cut);
  // The message's shared start, up to the quote that opens the table's name. The 11 whole pages
  // kept make 11 * 8192 = 90112 bytes, set against the full size of the data region.
  const std::string want = "Yedek dosyası eksik (kesilmiş): veri bölgesinin " + std::to_string(pages) +
                           " baytından yalnızca 90112 baytı dosyada; '";
  auto inspected = call(&handle_bak_offline_inspect, "bak_offline_inspect", {{"filePath", path}});
  ASSERT_FALSE(inspected.ok) << inspected.body;
  // The objects' page survives, so the table is still found by name; what is reported is its
  // unreadable columns, not a missing table or an empty column list.
  EXPECT_NE(inspected.error().find(want + "People' tablosunun kolon bilgisi okunamadı."), std::string::npos)
      << inspected.error();
  // Each preview names the table it was asked for, so a failure on orders is not blamed on People,
  // the table at which inspect stops.
  for (const char* table : {"People", "orders"}) {
    auto preview = call(&handle_bak_offline_preview_table, "bak_offline_preview_table",
                        {{"filePath", path}, {"tableName", table}, {"limit", 10}});
    ASSERT_FALSE(preview.ok) << preview.body;
    EXPECT_NE(preview.error().find(want + table + "' tablosunun kolon bilgisi okunamadı."), std::string::npos)
        << preview.error();
  }
}

}  // namespace
}  // namespace dv::commands
