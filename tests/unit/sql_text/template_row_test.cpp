// The compile-time check of template rows refuses each kind of mismatch
// between a row's placeholders and its keys (the real table only shows that
// it passes).
#include <gtest/gtest.h>

#include "sql_text/template_row.h"

namespace dv::sql_text {
namespace {

// Runs row_errors over a table of template rows and compares "no errors" with the verdict written
// beside the row. The short constants keep a row with its keys and kinds on one line. The table is
// constexpr, so its first row is also checked while compiling; the test then walks all rows at run
// time and prints the row's command and reason on a mismatch.
constexpr ArgKind T = ArgKind::Text;
constexpr ArgKind L = ArgKind::TextList;
constexpr ArgKind I = ArgKind::Integer;
constexpr ArgKind N = ArgKind::Number;

struct RowCase {
  TemplateRow row;
  // Compared with row_errors being zero, so the number of errors in a bad row is not pinned.
  bool sound;
  const char* why;
};

// A letter before the colon chooses the placement, the word after it is the key, and text after
// the bar separates list items: {f:l|, } joins l with a comma and a space. A bare {} needs no key.
constexpr RowCase kRows[] = {
    {{"ok", {{{"t", T}, {"l", L}, {"i", I}, {"d", N}}}, "`{n:t}` ({f:l|, }) {i:i} {d:d} {}"}, true, "sound, braces kept"},
    {{"ok_each", {{{"t", T}, {"l", L}}}, "-- {c:l}\n`{n:l}` {s:t};\n", "l"}, true, "an item of each"},
    {{"unknown", {{{"t", T}}}, "{n:t} {n:x}"}, false, "a placeholder of no key"},
    {{"unused", {{{"t", T}, {"u", T}}}, "{n:t}"}, false, "a key no placeholder uses"},
    {{"kind", {{{"t", T}}}, "{i:t}"}, false, "an integer placement of a text"},
    {{"literal_list", {{{"l", L}}}, "{s:l|,}"}, false, "a literal of a list"},
    {{"no_sep", {{{"l", L}}}, "{f:l}"}, false, "a list without separator"},
    {{"sep", {{{"t", T}}}, "{f:t|,}"}, false, "a text with a separator"},
    {{"place", {{{"t", T}}}, "{n:t}{z:t}"}, false, "a letter that is no placement"},
    {{"open", {{{"t", T}}}, "{n:t} {f:t"}, false, "a placeholder that does not close"},
    {{"each", {{{"t", T}}}, "{n:t}", "t"}, false, "each over a text"},
    {{"twice", {{{"t", T}, {"t", T}}}, "{n:t}"}, false, "a key given twice"},
    {{"number_item", {{{"l", L}}}, "{d:l}", "l"}, false, "a number placement of an item"},
};

// Stops the build if row_errors can no longer run in a constant expression.
static_assert(row_errors(kRows[0].row) == 0);

TEST(TemplateRows, CheckFindsEachMismatch) {
  for (const RowCase& c : kRows) EXPECT_EQ(row_errors(c.row) == 0, c.sound) << c.row.command << ": " << c.why;
}

}  // namespace
}  // namespace dv::sql_text
