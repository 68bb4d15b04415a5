/*
 * Checks that the hash in a generated procedure's header line tells whether the SQL below it was
 * edited. Statements from the preview builder are altered one way at a time and handed to the
 * drift check, which answers yes, no or an error text. Reading single header values and names that
 * hold a line feed are tested apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "crud_fixture.h"
#include "procgen/crud/crud_drift.h"
#include "procgen/crud/crud_frame.h"
#include "procgen/crud/crud_preview.h"

namespace dv::procgen::crud {
namespace {

using namespace dv::test::crud;

// The search resumes behind the inserted text; otherwise turning "\n" into "\r\n" would find its
// own line feed again and never end. For the same reason the searched text must not be empty.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST(CrudDrift, EditedTextAgainstItsHeaderHash) {
  const auto preview = build_crud_preview("shop", "users", users(), std::nullopt).value();
  const std::string statement = preview.statements.at(2);
  const std::string script_form = statement + ";";
  const std::string header = statement.substr(0, statement.find('\n'));
  const std::string body = statement.substr(statement.find('\n') + 1);
  struct Case {
    const char* what;
    std::string text;
    bool drift;
  };
  // Line ends, one closing semicolon and header values beside the hash may change freely; a single
  // added space or empty line in the SQL is drift. With a second header, the first one's hash
  // still counts and the added comment lines are not hashed.
  const Case cases[] = {
      {"statement", statement, false},
      {"script form", script_form, false},
      {"script form with a final line feed", script_form + "\n", false},
      {"CR LF line ends", replace_all(script_form, "\n", "\r\n"), false},
      {"another header value", replace_all(statement, "table=users", "table=other"), false},
      {"one byte changed", replace_all(statement, "VALUES (", "VALUES  ("), true},
      {"a space after the final semicolon", script_form + " ", true},
      {"an empty line before CREATE", header + "\n\n" + body, true},
      {"a second header and a marker line", header + "\n-- dravolin:kind=crud_procedure;hash=x\n-- dravolin:note\n" + body,
       false},
      {"an empty hash", "-- dravolin:kind=crud_procedure;hash=\n" + body, true},
  };
  for (const auto& c : cases) {
    auto r = crud_procedure_drift(c.text);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(*r, c.drift) << c.what;
  }
  // No header or no hash key is an error, unlike the empty hash above, which is drift.
  EXPECT_EQ(crud_procedure_drift(body).error(), "Dravolin CRUD meta verisi bulunamadı.");
  EXPECT_EQ(crud_procedure_drift("  -- dravolin:kind=crud_procedure;table=t\n" + body).error(), "Meta veride hash yok.");
}

TEST(CrudDrift, HeaderValuesByKey) {
  // Values come back still encoded, since a bare semicolon would end the pair. An empty value
  // differs from a missing key, and the kind, joined to the prefix, is not found as a key.
  const std::string line = " -- dravolin:kind=crud_procedure;version=1;table=a%3Bb;schema=;procedure=p; hash = x;hash=y";
  EXPECT_EQ(crud_header_value(line, "table"), "a%3Bb");
  EXPECT_EQ(decode_header_value(*crud_header_value(line, "table")), "a;b");
  EXPECT_EQ(crud_header_value(line, "schema"), "");
  EXPECT_EQ(crud_header_value(line, "hash"), "y");
  EXPECT_EQ(crud_header_value(line, "kind"), std::nullopt);
  EXPECT_EQ(crud_header_value(line, "dravolin"), std::nullopt);
}

// A table name holding a line feed stays inside the header comment: the
// text below it hashes as generated.
TEST(CrudDrift, NamesThatWouldBreakTheHeader) {
  const auto preview = build_crud_preview("shop", "a;b\nc", users(), std::nullopt).value();
  for (const auto& s : preview.statements) {
    // The first line feed must be the one before CREATE; a raw one from the name would come
    // earlier.
    EXPECT_EQ(s.find('\n'), s.find("\nCREATE")) << s;
    EXPECT_FALSE(crud_procedure_drift(s).value());
  }
  EXPECT_EQ(preview.metadata.procedures.front(), "sp_a;b\nc_insert");
}

}  // namespace
}  // namespace dv::procgen::crud
