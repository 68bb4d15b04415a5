// A PostgreSQL COPY ... FROM STDIN takes the lines after it as its rows, up
// to the line "\." that ends them, as psql reads them; none of those lines
// is a statement or a psql command of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql_script/script_split.h"

namespace dv::sql_script {
namespace {

// Each piece as its sql, followed by "<<rows>>" for a COPY's rows.
std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  ScriptSplitter splitter(text, ScriptDialect::postgres, false);
  while (auto s = splitter.next()) {
    out.push_back((s->client_command ? "!" : "") + s->sql);
    if (s->data_to > s->data_from || s->data_from > 0)
      out.push_back("<<" + std::string(text.substr(s->data_from, s->data_to - s->data_from)) + ">>");
  }
  EXPECT_EQ(splitter.position(), text.size());
  return out;
}

TEST(ScriptSplitterCopy, RowsGoWithTheCopyUpToTheEndMarker) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // pg_dump's own form: rows holding terminators, quotes, backslash escapes and psql's "\" commands.
      {"COPY public.t (id, body) FROM stdin;\n1\tit's; DROP TABLE t;\n2\ta\\\\b\\nc\n3\t\\N\n\\.\nSELECT 1;\n",
       {"COPY public.t (id, body) FROM stdin", "<<1\tit's; DROP TABLE t;\n2\ta\\\\b\\nc\n3\t\\N\n>>", "SELECT 1"}},
      {"copy t from STDIN with (format csv);\r\n\"a;b\",1\r\n\\.\r\n\\echo done\n",
       {"copy t from STDIN with (format csv)", "<<\"a;b\",1\r\n>>", "!\\echo done"}},
      // No rows, and rows that run to the text's end.
      {"COPY t FROM stdin;\n\\.\nCOPY u FROM stdin;\n1\n2", {"COPY t FROM stdin", "<<>>", "COPY u FROM stdin", "<<1\n2>>"}},
      // Only "\." alone on its line ends the rows.
      {"COPY t FROM stdin;\n\\.x\n \\.\n\\.\n", {"COPY t FROM stdin", "<<\\.x\n \\.\n>>"}},
      // Copies that read no rows from the script.
      {"COPY t TO stdout;\nCOPY t FROM '/tmp/x';\nSELECT 'COPY t FROM stdin';\n",
       {"COPY t TO stdout", "COPY t FROM '/tmp/x'", "SELECT 'COPY t FROM stdin'"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(c.text), c.expected) << c.text;
}

TEST(ScriptSplitterCopy, StatementAtAStatementAfterTheRows) {
  const std::string text = "COPY t FROM stdin;\n1;2\n\\.\nSELECT 2;\n";
  const auto at = statement_at(text, text.find("1;2"), ScriptDialect::postgres, false);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->sql, "COPY t FROM stdin");
  const auto after = statement_at(text, text.find("SELECT"), ScriptDialect::postgres, false);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->sql, "SELECT 2");
}

}  // namespace
}  // namespace dv::sql_script
