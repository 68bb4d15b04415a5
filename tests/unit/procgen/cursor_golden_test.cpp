/*
 * Builds a cursor preview from each shared case's JSON spec and compares its statement, warnings
 * and alternatives with a stored .sql file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/json/reader.h"
#include "procgen/cursor/cursor_wizard.h"
#include "support/cursor_cases.h"
#include "support/files.h"

namespace dv::procgen::cursor {
namespace {

std::string golden_text(const CursorPreview& p) {
  std::string out = p.statement + "\n\n-- warnings";
  for (const auto& w : p.warnings) out += "\n" + w;
  // An absent alternative is written as "(none)", so one that appears or vanishes shows up in the
  // comparison.
  out += "\n\n-- set-based\n" + p.set_based_alternative.value_or("(none)");
  out += "\n\n-- chunked\n" + p.chunked_alternative.value_or("(none)") + "\n";
  return out;
}

TEST(CursorGolden, EveryFormAndAlternative) {
  const char* source = std::getenv("DV_SOURCE_DIR");
  // The golden files are found from the source root, which the environment has to supply.
  ASSERT_NE(source, nullptr);
  const std::filesystem::path dir = std::filesystem::path(source) / "tests/unit/procgen/golden";
  for (const auto& c : dv::test::cursor_cases()) {
    auto spec = dv::json::read_text<CursorProcedureSpec>(c.spec);
    ASSERT_TRUE(spec) << c.file << ": " << spec.error();
    auto preview = build_cursor_preview(*spec);
    ASSERT_TRUE(preview) << c.file << ": " << preview.error();
    const std::filesystem::path file = dir / (std::string(c.file) + ".sql");
    const std::string text = golden_text(*preview);
    // Any value of the variable counts, even "0". The write comes before the read, so the
    // comparison then sees the new text.
    if (std::getenv("DV_UPDATE_GOLDEN")) dv::test::write_file(file, text);
    EXPECT_EQ(text, dv::test::read_file(file)) << file;
  }
}

}  // namespace
}  // namespace dv::procgen::cursor
