// The offline .bak commands as the page calls them: their replies byte for
// byte, argument refusals and the file errors.
#include "commands/bak/bak_offline_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "bak/bak_reader.h"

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

// No application is attached to the request, as these commands need only the file path and their
// arguments. A handler must reply before it returns, or the result is a default Settled.
dv::test::Settled call(void (*handler)(dv::shell::InvokeRequest&&), const std::string& name, Json args) {
  dv::test::ReplyCapture capture;
  handler(capture.request(name, std::move(args)));
  return capture.now().value_or(dv::test::Settled{});
}

class BakOfflineCommands : public ::testing::Test {
 protected:
  // Writing the same name again in one test replaces the file; the path comes back as the text
  // that filePath expects.
  std::string write(const std::string& file, const std::string& bytes) {
    dv::test::write_file(dir_.path() / file, bytes);
    return (dir_.path() / file).string();
  }
  dv::test::TempDir dir_;
};

TEST_F(BakOfflineCommands, InspectReply) {
  w::Table t;
  t.id = 300;
  t.name = "t";
  // After the name come the type number, the length in bytes, precision, scale and whether null is
  // allowed. v has 40 bytes at two per character and so becomes nvarchar(20). 43 is a type the
  // reader does not know: it must be listed as unknown(43) with TEXT as its target, without
  // failing the inspection.
  t.columns = {{"d", 106, 9, 18, 2, false}, {"u", 43, 10}, {"v", 231, 40}, {"b", 127, 8}};
  w::Spec spec;
  spec.tables = {t};
  // A view with no stored text; it has to be listed all the same, with ddl_sql as null.
  spec.modules = {{301, "v", "V", std::nullopt, std::nullopt}};
  auto reply = call(&handle_bak_offline_inspect, "bak_offline_inspect", {{"filePath", write("a.bak", w::bak_bytes(spec))}});
  ASSERT_TRUE(reply.ok) << reply.body;
  // Compared as text and not as parsed JSON, so the order of the fields counts too, and so does
  // the form of type_kind: a plain string for BigInt, an object for types with parameters.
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
  // The table is found whatever the case of its name, and the reply gives the stored spelling. A
  // limit of 0 is valid and returns the columns without rows.
  auto none = call(&handle_bak_offline_preview_table, "bak_offline_preview_table",
                   {{"filePath", path}, {"tableName", "people"}, {"limit", 0}});
  ASSERT_TRUE(none.ok) << none.body;
  EXPECT_EQ(none.body, R"j({"table_name":"People","columns":["id","name","active","city"],"rows":[],"total_rows_shown":0})j");
  auto two = call(&handle_bak_offline_preview_table, "bak_offline_preview_table",
                  {{"filePath", path}, {"tableName", "People"}, {"limit", 2}});
  ASSERT_TRUE(two.ok) << two.body;
  // Values come back as strings, a null as the text NULL. total_rows_shown counts the rows in the
  // reply: 2 here, though the table has 3.
  EXPECT_EQ(two.body, R"j({"table_name":"People","columns":["id","name","active","city"],)j"
                      R"j("rows":[["1","Ayşe","1","İzmir"],["2","Mehmet","0","NULL"]],"total_rows_shown":2})j");
}

TEST_F(BakOfflineCommands, Refusals) {
  const std::string path = write("c.bak", w::bak_bytes(w::two_table_spec()));
  // A file that can be read but holds no backup stream, so the refusal is about its content and
  // not about opening it.
  const std::string text = write("notes.txt", "not a backup\n");
  struct Case {
    void (*handler)(dv::shell::InvokeRequest&&);
    const char* name;
    Json args;
    // A part of the error is enough: the argument's name for a bad call, the full sentence for a
    // file or table error.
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
  // The limit cases use a good file and an existing table, so only the negative or fractional
  // number can be the cause. The unknown table is refused even with limit 0, so the lookup does
  // not depend on rows being wanted.
  for (const auto& c : cases) {
    auto reply = call(c.handler, c.name, c.args);
    EXPECT_FALSE(reply.ok) << c.name << " " << c.args.dump();
    EXPECT_NE(reply.error().find(c.error_part), std::string::npos) << reply.error();
  }
}

TEST_F(BakOfflineCommands, AFileCutBeforeItsColumnRecordsIsAnError) {
  const w::Spec spec = w::two_table_spec();
  const std::string bytes = w::bak_bytes(spec);
  // Despite its name this is a sum of bytes, not a number of pages. It sizes the blocks in front
  // of the pages and is the total quoted in the error.
  std::size_t pages = 0;
  for (const auto& p : w::database_pages(spec)) pages += p.size();
  // Pages 0 to 10 (the objects' page) kept whole; the columns' page 11 and all after it cut.
  const std::string cut = bytes.substr(0, w::mtf_before_pages(pages).size() + 11 * 8192);
  const std::string path = write("cut.bak", cut);
  // 90112 is the 11 kept pages times 8192 bytes; the blocks before the pages are not counted.
  const std::string want = "Yedek dosyası eksik (kesilmiş): veri bölgesinin " + std::to_string(pages) +
                           " baytından yalnızca 90112 baytı dosyada.";
  auto inspected = call(&handle_bak_offline_inspect, "bak_offline_inspect", {{"filePath", path}});
  ASSERT_FALSE(inspected.ok) << inspected.body;
  EXPECT_EQ(inspected.error(), want);
  // Preview must notice the cut by itself, with the same words as inspection, and not answer with
  // an empty or short table.
  for (const char* table : {"People", "orders"}) {
    auto preview = call(&handle_bak_offline_preview_table, "bak_offline_preview_table",
                        {{"filePath", path}, {"tableName", table}, {"limit", 10}});
    ASSERT_FALSE(preview.ok) << preview.body;
    EXPECT_EQ(preview.error(), want);
  }
}

// Lengths a copy or download can stop at: while any announced page is
// missing, inspection and preview refuse the file (a cut one listed tables
// and previewed them short, or empty); once the pages are all there, only
// the closing blocks are missing and the answers are the whole file's.
TEST_F(BakOfflineCommands, EveryCutOfASampleBeforeItsLastPageIsRefused) {
  w::Spec page_sample = w::two_table_spec();
  page_sample.modules = {{400, "v_people", "V", std::nullopt, "create view [dbo].[v_people] as select id, name from People"}};
  // The test run must set this to the source tree, where the public sample lies. The fatal check
  // comes before a path is built from the pointer.
  const char* source = std::getenv("DV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  struct Sample {
    const char* what;
    std::string bytes;
  } samples[] = {
      {"the page's sample", w::bak_bytes(page_sample)},
      {"the compressed public sample", dv::test::read_file(std::filesystem::path(source) / "tests/data/bak/TutorialDB.bak")},
  };
  for (const auto& sample : samples) {
    // An empty sample would produce no cuts, and the loop would pass without testing anything.
    ASSERT_FALSE(sample.bytes.empty()) << sample.what;
    const std::string path = write("cuts.bak", sample.bytes);
    // Both lambdas open the file by its path on each call, so they see whatever length it has been
    // cut to by then.
    auto inspect = [&] { return call(&handle_bak_offline_inspect, "bak_offline_inspect", {{"filePath", path}}); };
    auto preview = [&] {
      return call(&handle_bak_offline_preview_table, "bak_offline_preview_table",
                  {{"filePath", path}, {"tableName", "People"}, {"limit", 100}});
    };
    // Taken while the file is whole; these replies are what the longer cuts are compared with.
    const auto whole_inspect = inspect();
    const auto whole_preview = preview();
    // Where the announced pages end; nothing announced: any cut is refused.
    std::uint64_t pages_end = sample.bytes.size() + 1;
    std::uint64_t announced_at = 0;
    // If the stream cannot be opened this way, pages_end stays one past the file's size, so each
    // cut counts as too short, and announced_at stays 0, so no exact message is expected.
    if (auto reader = dv::bak::open_bak_stream(path)) {
      pages_end = reader->data_start() + reader->data_length();
      announced_at = reader->data_start();
      ASSERT_TRUE(whole_inspect.ok) << whole_inspect.body;
      // The limit of 100 is above the table's 3 rows, so this shows that the reference answer is
      // complete.
      ASSERT_NE(whole_preview.body.find("\"total_rows_shown\":3"), std::string::npos) << whole_preview.body;
    }
    // Every byte of the blocks before the pages and of the closing ones,
    // both sides of every page's start and of its header, and a spread of
    // lengths in between; from the longest down, as the file is cut in place.
    std::set<std::uint64_t, std::greater<>> cuts;
    const std::uint64_t size_of = sample.bytes.size();
    for (std::uint64_t n = 0; n < std::min<std::uint64_t>(size_of, announced_at + 128); ++n) cuts.insert(n);
    // The lengths are unsigned, so a file under 1500 bytes starts at 0 instead of wrapping round
    // to a huge number.
    for (std::uint64_t n = size_of > 1500 ? size_of - 1500 : 0; n < size_of; ++n) cuts.insert(n);
    for (std::uint64_t page = announced_at; page < size_of; page += 8192)
      for (std::uint64_t d : {0, 1, 95, 96, 97, 8191}) {
        // The full size is left out, as that would be no cut. The check on the next line keeps
        // page - d from wrapping below zero. With d = 96, a page at P adds P + 96, where its
        // header ends, and P - 96.
        if (page + d < size_of) cuts.insert(page + d);
        if (page > d) cuts.insert(page - d);
      }
    // 97 shares no factor with the page size of 8192, so these lengths keep landing at different
    // places within the pages.
    for (std::uint64_t n = 0; n < size_of; n += 97) cuts.insert(n);
    int wrong = 0;
    for (const std::uint64_t size : cuts) {
      // Five failures per sample are enough to see a pattern; each one may print a whole reply.
      if (wrong >= 5) break;
      // Truncating to a greater length would fill the file with zeros instead of the bytes cut off
      // before, which is why the set runs from the longest down.
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
      const auto inspected = inspect();
      const auto previewed = preview();
      std::string seen;
      // From here on the announced pages are complete, so both replies must equal the whole
      // file's, character for character.
      if (size >= pages_end) {
        if (inspected.body != whole_inspect.body || previewed.body != whole_preview.body)
          seen = "not the whole file's answers";
      } else if (inspected.ok || previewed.ok) {
        // One success out of the two is already wrong; the body shown is that of the command that
        // gave it.
        seen = "a success: " + (inspected.ok ? inspected.body : previewed.body);
      } else if (size >= announced_at && announced_at > 0) {
        // The exact text is expected only once the cut lies at or after the start of the pages.
        // Cut 96 bytes past that start, the file must report 96 bytes present. A shorter file may
        // be refused with any error.
        const std::string want = "Yedek dosyası eksik (kesilmiş): veri bölgesinin " +
                                 std::to_string(pages_end - announced_at) + " baytından yalnızca " +
                                 std::to_string(size - announced_at) + " baytı dosyada.";
        if (inspected.error() != want || previewed.error() != want) seen = inspected.error() + " / " + previewed.error();
      }
      if (!seen.empty()) {
        ++wrong;
        // Not fatal, so the remaining lengths and the next sample are still tried.
        ADD_FAILURE() << sample.what << " cut to " << size << " bytes: " << seen;
      }
    }
  }
}

}  // namespace
}  // namespace dv::commands
