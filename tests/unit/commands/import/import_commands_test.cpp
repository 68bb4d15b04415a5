// The CSV preview as the page calls it.
#include "commands/import/import_commands.h"

#include <gtest/gtest.h>

#include "platform/shell/invoke.h"
#include "support/files.h"
#include "support/reply_capture.h"
#include "support/temp_dir.h"

namespace dv::commands {
namespace {

using dv::shell::Json;

// Calls the CSV preview handler directly with JSON arguments and compares the exact reply text or
// the error. The helper reads the reply as soon as the handler returns, so it relies on the
// handler answering within the call; with no answer by then it gives a default result.
dv::test::Settled preview(Json args) {
  dv::test::ReplyCapture capture;
  handle_preview_csv(capture.request("preview_csv", std::move(args)));
  return capture.now().value_or(dv::test::Settled{});
}

TEST(PreviewCsvCommand, ArgumentsAndReply) {
  dv::test::TempDir dir;
  const std::string path = (dir.path() / "a.csv").string();
  dv::test::write_file(path, "a\tb\n1\t2\n3\t4\n");
  // A null limit means no cap. The tab is found from the content, and totalRows is 2 because the
  // header line is not counted.
  auto all = preview({{"path", path}, {"options", Json::object()}, {"limit", nullptr}});
  ASSERT_TRUE(all.ok) << all.body;
  EXPECT_EQ(all.body, R"({"delimiter":"\t","headers":["a","b"],"rows":[["1","2"],["3","4"]],"totalRows":2,"truncated":false})");
  // No semicolon occurs in the file, so each line is one field and the header becomes col1. With
  // limit 1, totalRows is 1 and truncated tells that more follows.
  auto one = preview({{"path", path}, {"options", {{"hasHeaders", false}, {"delimiter", ";"}}}, {"limit", 1}});
  ASSERT_TRUE(one.ok) << one.body;
  EXPECT_EQ(one.body, R"({"delimiter":";","headers":["col1"],"rows":[["a\tb"]],"totalRows":1,"truncated":true})");

  // A negative limit, a fractional limit, absent options and a numeric quote are each refused.
  for (const Json& bad : {Json{{"path", path}, {"options", Json::object()}, {"limit", -1}},
                          Json{{"path", path}, {"options", Json::object()}, {"limit", 1.5}},
                          Json{{"path", path}}, Json{{"path", path}, {"options", {{"quote", 5}}}}}) {
    auto r = preview(bad);
    EXPECT_FALSE(r.ok) << bad.dump();
  }
  // Both texts are two characters long, and the quote is reported, so it is checked before the
  // delimiter.
  auto quote = preview({{"path", path}, {"options", {{"quote", "ab"}, {"delimiter", "cd"}}}});
  EXPECT_EQ(quote.error(), "Saran karakter tek karakter olmalı");
}

}  // namespace
}  // namespace dv::commands
