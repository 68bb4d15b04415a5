// An export fed to its file in parts: the file is the text export_grid gives
// for all the rows at once, shows only once finished, and is never left
// half-written by a cancel or a failure.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "commands/export/export_commands.h"
#include "commands/export/grid_file_commands.h"
#include "platform/shell/invoke.h"
#include "support/files.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"

namespace {

using dv::shell::Json;
namespace fs = std::filesystem;

dv::test::Settled call(void (*handler)(dv::shell::InvokeRequest&&), const char* name, Json args) {
  dv::test::ReplyCapture capture;
  handler(capture.request(name, std::move(args)));
  auto settled = capture.now();
  EXPECT_TRUE(settled.has_value()) << name;
  return settled.value_or(dv::test::Settled{});
}

const Json kColumns = Json::array({{{"name", "id"}}, {{"name", "ad soyad"}}, {{"name", "not"}}});
const Json kRows = Json::parse(R"([[1,"Ayşe, Yılmaz",null],[2,"a|b \"c\"","x\r\ny"],[3.5,true,[1,171]],[-4]])");

Json start_args(const fs::path& path, const std::string& format, Json more = Json::object()) {
  Json a = {{"path", path.string()},
            {"columns", kColumns},
            {"format", format},
            {"options", {{"nullText", "-"}, {"tableName", "kişi"}}},
            {"dbType", "mysql"}};
  a.update(more);
  return a;
}

std::string start(const Json& args) {
  const auto r = call(dv::commands::handle_export_file_start, "export_file_start", args);
  EXPECT_TRUE(r.ok) << r.body;
  return r.ok ? Json::parse(r.body).get<std::string>() : std::string();
}

dv::test::Settled rows(const std::string& id, Json part) {
  return call(dv::commands::handle_export_file_rows, "export_file_rows", {{"jobId", id}, {"rows", std::move(part)}});
}

dv::test::Settled rows_from(const std::string& id, std::uint64_t from, Json part) {
  return call(dv::commands::handle_export_file_rows, "export_file_rows",
              {{"jobId", id}, {"from", from}, {"rows", std::move(part)}});
}

dv::test::Settled finish(const std::string& id) {
  return call(dv::commands::handle_export_file_finish, "export_file_finish", {{"jobId", id}});
}

// export_grid's text of ROWS at once, with start_args's options.
std::string whole_text(const char* format, const Json& rows) {
  const auto r = call(dv::commands::handle_export_grid, "export_grid",
                      {{"columns", kColumns},
                       {"rows", rows},
                       {"format", format},
                       {"options", {{"nullText", "-"}, {"tableName", "kişi"}}},
                       {"dbType", "mysql"}});
  EXPECT_TRUE(r.ok) << r.body;
  return r.ok ? Json::parse(r.body).get<std::string>() : std::string();
}

TEST(ExportFileCommands, PartsMakeTheTextOfAllRowsAtOnceInEveryFormat) {
  dv::test::TempDir dir;
  for (const char* format : {"csv", "html", "xml", "sql", "markdown", "wiki"}) {
    const std::string whole = whole_text(format, kRows);
    const fs::path path = dir.path() / (std::string("grid.") + format);
    const std::string id = start(start_args(path, format));
    // A part of one row, an empty part, then the rest.
    EXPECT_EQ(rows(id, Json::array({kRows[0]})).body, "1") << format;
    EXPECT_EQ(rows(id, Json::array()).body, "1") << format;
    EXPECT_EQ(rows(id, Json::array({kRows[1], kRows[2], kRows[3]})).body, "4") << format;
    EXPECT_FALSE(fs::exists(path)) << "shown before finishing: " << format;
    EXPECT_EQ(finish(id).body, "4") << format;
    EXPECT_EQ(dv::test::read_file(path), whole) << format;
  }
}

TEST(ExportFileCommands, WritesInTheChosenEncoding) {
  dv::test::TempDir dir;
  struct Case {
    const char* encoding;
    const char* bytes;
  };
  const Case cases[] = {
      {"UTF-8-BOM", "\xEF\xBB\xBF" "ad\nşiş\n"},
      {"utf-8", "ad\nşiş\n"},
      {"latin5", "ad\n\xFEi\xFE\n"},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.path() / (std::string(c.encoding) + ".csv");
    Json a = start_args(path, "csv", {{"encoding", c.encoding}});
    a["columns"] = Json::array({{{"name", "ad"}}});
    const std::string id = start(a);
    ASSERT_TRUE(rows(id, Json::array({Json::array({"şiş"})})).ok);
    ASSERT_TRUE(finish(id).ok);
    EXPECT_EQ(dv::test::read_file(path), c.bytes) << c.encoding;
  }
}

// Whatever ends an export before its finish, the folder is as it was.
TEST(ExportFileCommands, ACancelOrAFailureLeavesNothing) {
  dv::test::TempDir dir;
  const fs::path path = dir.path() / "out.csv";
  struct Case {
    const char* what;
    Json more;
    Json part;
    const char* error;  // of the rows call; none: cancelled after it
  };
  const Case cases[] = {
      {"cancelled", Json::object(), Json::array({Json::array({1})}), nullptr},
      {"a bad cell", Json::object(), Json::array({Json::array({1}), Json::array({{{"k", 1}}})}),
       "invalid args `rows` for command `export_file_rows`: data did not match any variant of untagged enum CellValue"},
      {"a text the encoding cannot hold", {{"encoding", "latin5"}}, Json::array({Json::array({"日本"})}),
       "Metin windows-1254 kodlamasına dönüştürülemedi"},
  };
  for (const Case& c : cases) {
    const std::string id = start(start_args(path, "csv", c.more));
    const auto r = rows(id, c.part);
    if (c.error) {
      EXPECT_EQ(r.error(), c.error) << c.what;
    } else {
      EXPECT_TRUE(r.ok) << c.what;
      EXPECT_EQ(call(dv::commands::handle_export_file_cancel, "export_file_cancel", {{"jobId", id}}).body, "true");
    }
    EXPECT_TRUE(dv::test::files_below(dir.path()).empty()) << c.what;
    // The export is over: its id is known no more.
    EXPECT_EQ(finish(id).error(), "Dışa aktarma işi bulunamadı: " + id) << c.what;
    EXPECT_EQ(rows(id, Json::array()).error(), "Dışa aktarma işi bulunamadı: " + id) << c.what;
  }
}

// Parts that say where they start are written when they come in turn; one
// out of turn ends the export with nothing left, whichever way it is off.
TEST(ExportFileCommands, APartOutOfTurnEndsTheExport) {
  dv::test::TempDir dir;
  const fs::path path = dir.path() / "out.csv";
  const Json two = Json::array({kRows[0], kRows[1]});
  const Json one = Json::array({kRows[2]});
  struct Case {
    const char* what;
    std::uint64_t from;
    const char* error;
  };
  const Case cases[] = {
      {"the part before it again", 0,
       "Dışa aktarma parçası sırasız geldi: 2 satırdan sonraki beklenirken 0 satırdan sonraki"},
      {"a part ahead of one not yet in", 3,
       "Dışa aktarma parçası sırasız geldi: 2 satırdan sonraki beklenirken 3 satırdan sonraki"},
  };
  for (const Case& c : cases) {
    const std::string id = start(start_args(path, "csv"));
    ASSERT_EQ(rows_from(id, 0, two).body, "2") << c.what;
    EXPECT_EQ(rows_from(id, c.from, one).error(), c.error) << c.what;
    EXPECT_TRUE(dv::test::files_below(dir.path()).empty()) << c.what;
    EXPECT_EQ(finish(id).error(), "Dışa aktarma işi bulunamadı: " + id) << c.what;
  }
  const std::string id = start(start_args(path, "csv"));
  ASSERT_EQ(rows_from(id, 0, two).body, "2");
  ASSERT_EQ(rows_from(id, 2, one).body, "3");
  ASSERT_TRUE(finish(id).ok);
  EXPECT_EQ(dv::test::read_file(path), whole_text("csv", Json::array({kRows[0], kRows[1], kRows[2]})));
}

// An existing file is refused before any row is read unless it is to be
// replaced, and then it keeps its content until the export is finished.
TEST(ExportFileCommands, AnExistingFileIsReplacedOnlyWhenToldAndOnlyAtTheEnd) {
  dv::test::TempDir dir;
  const fs::path path = dir.path() / "var.csv";
  dv::test::write_file(path, "eski\n");
  // Not told to replace it, or told not to.
  for (const Json& more : {Json::object(), Json{{"overwrite", false}}}) {
    const auto refused = call(dv::commands::handle_export_file_start, "export_file_start", start_args(path, "csv", more));
    EXPECT_EQ(refused.error(), "Dosya yazılamadı (" + path.string() + "): dosya zaten var") << more.dump();
    EXPECT_EQ(refused.kind, "file-exists") << more.dump();
  }
  const std::string id = start(start_args(path, "csv", {{"overwrite", true}, {"options", {{"headers", false}}}}));
  ASSERT_TRUE(rows(id, Json::array({Json::array({"yeni"})})).ok);
  EXPECT_EQ(dv::test::read_file(path), "eski\n");
  ASSERT_TRUE(finish(id).ok);
  EXPECT_EQ(dv::test::read_file(path), "yeni\n");
  EXPECT_EQ(dv::test::files_below(dir.path()).size(), 1u);
}

// "Not to be replaced" holds to the end: a file made at the path while the
// export ran is kept, and the export says so.
TEST(ExportFileCommands, AFileMadeMeanwhileIsNotReplacedWhenToldNotTo) {
  dv::test::TempDir dir;
  const fs::path path = dir.path() / "sonra.csv";
  const std::string id = start(start_args(path, "csv", {{"overwrite", false}, {"options", {{"headers", false}}}}));
  ASSERT_TRUE(rows(id, Json::array({Json::array({"yeni"})})).ok);
  dv::test::write_file(path, "başkası\n");
  EXPECT_EQ(finish(id).error(), "Dosya yazılamadı (" + path.string() + "): dosya zaten var");
  EXPECT_EQ(dv::test::read_file(path), "başkası\n");
  EXPECT_EQ(dv::test::files_below(dir.path()).size(), 1u);
}

// Two calls at once on one export, round after round: a part and the finish,
// or two finishes. Each takes the export alone or is refused; the finished
// file holds exactly the rows its finish counted.
TEST(ExportFileCommands, TwoCallsAtOnceOnOneExportTakeItInTurn) {
  dv::test::TempDir dir;
  const fs::path path = dir.path() / "yarış.csv";
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const bool part = round % 2 == 0;
    const std::string id = start(start_args(path, "csv", {{"overwrite", true}, {"options", {{"headers", false}}}}));
    ASSERT_TRUE(rows(id, Json::array({Json::array({1})})).ok);
    std::atomic<bool> go{false};
    dv::test::Settled other;
    std::thread t([&] {
      while (!go.load()) {
      }
      other = part ? rows(id, Json::array({Json::array({2})})) : finish(id);
    });
    go = true;
    auto finished = finish(id);
    t.join();
    const std::string busy = "Dışa aktarma işi zaten çalışıyor: " + id;
    const std::string over = "Dışa aktarma işi bulunamadı: " + id;
    if (!finished.ok) {
      // The other call had it: a part leaves it open for this finish.
      ASSERT_TRUE(finished.error() == busy || finished.error() == over) << finished.error();
      ASSERT_TRUE(other.ok) << other.body;
      if (part) finished = finish(id);
      else finished = other;
    } else if (!other.ok) {
      EXPECT_TRUE(other.error() == busy || other.error() == over) << other.error();
    } else {
      ASSERT_TRUE(part) << "two finishes both answered";
    }
    ASSERT_TRUE(finished.ok) << finished.body;
    const std::string text = dv::test::read_file(path);
    EXPECT_EQ(finished.body, text == "1\n" ? "1" : "2") << text;
    EXPECT_TRUE(text == "1\n" || text == "1\n2\n") << text;
    EXPECT_EQ(dv::test::files_below(dir.path()).size(), 1u);
  }
}

}  // namespace
