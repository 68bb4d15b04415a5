/*
 * Checks the CSV that export_grid gives and the order in which it refuses bad arguments. Each case
 * is a fragment of JSON set between fixed columns and options, and is run twice: once as text read
 * in place and once as a parsed value. The two replies must be equal, which keeps both ways of
 * reading rows in step. The expected text is then compared with one of them.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/export/export_commands.h"
#include "platform/shell/invoke.h"
#include "support/reply_capture.h"

namespace {

using dv::shell::Json;

// export_grid on arguments as the shell hands them over (their text, read in
// place) and as a value built in code: one reply for both.
dv::test::Settled run(const std::string& text, bool as_text) {
  dv::test::ReplyCapture capture;
  dv::shell::InvokeRequest r = capture.request("export_grid");
  if (as_text) {
    // The arguments refer to the text instead of copying it, so they are handed shared ownership
    // of the string along with the view.
    auto owner = std::make_shared<const std::string>(text);
    auto args = dv::shell::Arguments::from_text(owner, *owner);
    EXPECT_TRUE(args.has_value()) << text;
    if (args) r.args = std::move(*args);
  } else {
    r.args = Json::parse(text);
  }
  dv::commands::handle_export_grid(std::move(r));
  auto settled = capture.now();
  EXPECT_TRUE(settled.has_value()) << text;
  return settled.value_or(dv::test::Settled{});
}

struct Case {
  // Starts with a comma, as it is joined on straight after the columns.
  const char* args;
  bool ok;
  const char* reply;  // the CSV text, or the error text
};

TEST(ExportGridCommand, WritesRowsAsReadAndRefusesInArgumentOrder) {
  const std::string cols = R"("columns":[{"name":"a","data_type":null},{"name":"b","data_type":"x"}])";
  const std::string tail = R"(,"options":{"nullText":"-"},"dbType":"sqlite")";
  // In the first case null becomes the nullText "-", -0 becomes 0, and 18446744073709551615 is
  // written as the nearest double, 18446744073709552000. Bytes 0 and 255 become 0x00FF. When rows
  // is given twice the last one wins. A byte of 256 is no valid cell, and a bad cell is reported
  // ahead of the unknown format pdf.
  const Case cases[] = {
      {R"(,"rows":[[1,"x,y"],[null,"say \"hi\"\nthere"],[-0,true],[18446744073709551615,[0,255]],[1.5,"\u00e7\ud83d\ude00"]],"format":"csv")",
       true, "a,b\n1,\"x,y\"\n-,\"say \"\"hi\"\"\nthere\"\n0,true\n18446744073709552000,0x00FF\n1.5,\xC3\xA7\xF0\x9F\x98\x80\n"},
      {R"(,"rows":[],"format":"csv","rows":[["last"]])", true, "a,b\nlast\n"},
      // Each escaped text of a row keeps its own value.
      {R"(,"rows":[["a\"1","b\n2","c\\3","\u00e7"]],"format":"csv")", true,
       "a,b\n\"a\"\"1\",\"b\n2\",c\\3,\xC3\xA7\n"},
      {R"(,"rows":{},"format":"csv")", false,
       "invalid args `rows` for command `export_grid`: invalid type: map, expected a sequence"},
      {R"(,"rows":[[1],"x"],"format":"csv")", false,
       "invalid args `rows` for command `export_grid`: invalid type: string \"x\", expected a sequence"},
      {R"(,"rows":[[{"k":1}]],"format":"pdf")", false,
       "invalid args `rows` for command `export_grid`: data did not match any variant of untagged enum CellValue"},
      {R"(,"rows":[[[256]]],"format":"csv")", false,
       "invalid args `rows` for command `export_grid`: data did not match any variant of untagged enum CellValue"},
      {R"(,"rows":[[1]],"format":"pdf")", false,
       "invalid args `format` for command `export_grid`: unknown variant `pdf`, expected one of `csv`, `html`, "
       "`xml`, `sql`, `markdown`, `wiki`"},
      {R"(,"format":"csv")", false,
       "invalid args `rows` for command `export_grid`: command export_grid missing required key rows"},
  };
  for (const Case& c : cases) {
    const std::string args = "{" + cols + c.args + tail + "}";
    const auto text = run(args, true);
    const auto value = run(args, false);
    EXPECT_EQ(text.ok, c.ok) << args;
    EXPECT_EQ(text.body, value.body) << args;
    if (c.ok) {
      // The reply is a JSON string, so it is parsed to get the CSV itself before comparing.
      EXPECT_EQ(Json::parse(text.body).get<std::string>(), c.reply) << args;
    } else {
      EXPECT_EQ(text.error(), c.reply) << args;
    }
  }
  // Columns come first of all.
  const auto no_columns = run(R"({"rows":{},"format":"pdf"})", true);
  // Rows and format are wrong here too, but the missing columns are what is reported.
  EXPECT_EQ(no_columns.error(),
            "invalid args `columns` for command `export_grid`: command export_grid missing required key columns");
}

}  // namespace
