// The drift check: blocks between header lines, their hashes, the schema
// fingerprint and the verdict.
#include <gtest/gtest.h>

#include "schema_core/trigger_recipes/drift.h"
#include "schema_core/trigger_recipes/header.h"

namespace dv::schema_core::trigger_recipes {
namespace {

// Each entry is name, type and whether it is nullable. The headers are fingerprinted from this
// list, so passing the same list to the check means no schema drift.
const std::vector<RecipeColumn> kColumns{{"id", "INT", false}, {"total", "DECIMAL(10,2)", true}};

// A header line and the trigger text it vouches for.
std::string block(const std::string& create, bool with_schema = true) {
  // Falls back to the empty name when none can be extracted, which is also the name the check
  // hashes such a block under.
  const std::string name = extract_trigger_name(create).value_or("");
  RecipeMetadata m{"outbox", 1, trigger_body_hash(name, create), "orders", std::nullopt};
  // Without this the header carries no fingerprint, and the check can give no schema verdict even
  // when columns are passed.
  if (with_schema) m.schema_hash = recipe_schema_fingerprint(kColumns);
  return format_recipe_header(m) + "\n" + create;
}

const std::string kFirst = "CREATE TRIGGER `a` AFTER INSERT ON `orders` FOR EACH ROW\nBEGIN\n  SET @x = 1;\nEND";
// Differs from the first trigger in its @x value, so the edit below finds "@x = 2" in this block
// alone.
const std::string kSecond = "CREATE TRIGGER `b` AFTER DELETE ON `orders` FOR EACH ROW\nBEGIN\n  SET @x = 2;\nEND";

TEST(RecipeDrift, BlocksAndVerdicts) {
  // The hashes were taken without the ";\n\n" between the blocks, so the check must drop trailing
  // semicolons and white space before it compares.
  const std::string script = block(kFirst) + ";\n\n" + block(kSecond);
  std::string edited = script;
  edited.replace(edited.find("@x = 2"), 6, "@x = 3");
  std::string crlf;
  for (char c : script) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The first line has the header marker but cannot be parsed. The report then has no metadata and
  // no schema verdict, although the second header does hold a fingerprint, yet that second block
  // is still compared.
  const std::string unreadable_first = "-- dravolin:recipe=x\n" + kFirst + "\n" + block(kSecond);
  const std::vector<RecipeColumn> changed{{"id", "INT", true}, {"total", "DECIMAL(10,2)", true}};
  // Order, letter case and surrounding blanks all differ from kColumns, but the fingerprint must
  // come out equal.
  const std::vector<RecipeColumn> reordered{{" TOTAL ", "decimal(10,2)", true}, {"ID", "int", false}};

  const struct {
    const char* what;
    std::string sql;
    std::optional<std::vector<RecipeColumn>> columns;
    bool metadata;
    bool drifted;
    // Empty means that no comparison was possible, because the columns or the first header's
    // fingerprint are absent; false means they were compared and agree.
    std::optional<bool> schema_drifted;
    std::string message;
  } cases[] = {
      {"unedited, same columns", script, kColumns, true, false, false,
       "Trigger tanımı ve tablo şeması üretilen sürümle uyumlu."},
      {"columns reordered and recased", script, reordered, true, false, false,
       "Trigger tanımı ve tablo şeması üretilen sürümle uyumlu."},
      {"no columns given", script, std::nullopt, true, false, std::nullopt,
       "Trigger tanımı üretilen sürümle uyumlu; şema parmak izi yok."},
      {"a nullable changed", script, changed, true, false, true,
       "Tablo şeması değişmiş; trigger'ı güncel sütunlarla yeniden üretin."},
      {"second body edited", edited, kColumns, true, true, false,
       "Trigger gövdesi Dravolin tarafından üretildikten sonra değiştirilmiş."},
      {"edited and columns changed: the body first", edited, changed, true, true, true,
       "Trigger gövdesi Dravolin tarafından üretildikten sonra değiştirilmiş."},
      {"white space and semicolons at the end", script + " ;;\n\n", kColumns, true, false, false,
       "Trigger tanımı ve tablo şeması üretilen sürümle uyumlu."},
      {"carriage returns before line feeds", crlf, kColumns, true, false, false,
       "Trigger tanımı ve tablo şeması üretilen sürümle uyumlu."},
      {"no header", kFirst, kColumns, false, false, std::nullopt, "Meta veri bulunamadı"},
      {"header without schema", block(kFirst, false), kColumns, true, false, std::nullopt,
       "Trigger tanımı üretilen sürümle uyumlu; şema parmak izi yok."},
      {"first header unreadable: later blocks still count", unreadable_first, kColumns, false, false, std::nullopt,
       "Trigger tanımı üretilen sürümle uyumlu; şema parmak izi yok."},
      {"only unreadable headers", "-- dravolin:;\n" + kFirst, kColumns, false, false, std::nullopt,
       "Meta veri bulunamadı"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto report = trigger_recipe_drift(c.sql, c.columns);
    EXPECT_EQ(report.metadata.has_value(), c.metadata);
    EXPECT_EQ(report.drifted, c.drifted);
    EXPECT_EQ(report.schema_drifted, c.schema_drifted);
    // There is one message for two verdicts, and an edited body wins: with both changed, the flags
    // are both true but the text speaks of the body.
    EXPECT_EQ(report.message, c.message);
  }
  // The metadata is the first header's.
  const auto report = trigger_recipe_drift(script, std::nullopt);
  ASSERT_TRUE(report.metadata);
  EXPECT_EQ(report.metadata->hash, trigger_body_hash("a", kFirst));
}

TEST(RecipeDrift, ABlockWithoutATriggerNameHashesTheEmptyName) {
  // The DEFINER clause stands between CREATE and TRIGGER, and the name is not found there, so the
  // block is hashed under the empty name.
  const std::string body = "CREATE DEFINER=`u`@`%` TRIGGER `a` AFTER INSERT ON t FOR EACH ROW SET @x = 1";
  const RecipeMetadata m{"r", 1, trigger_body_hash("", body), "t", std::nullopt};
  EXPECT_FALSE(trigger_recipe_drift(format_recipe_header(m) + "\n" + body, std::nullopt).drifted);
  // The same body hashed under its real name "a" is reported as drifted. Whoever writes a header
  // must therefore use the name the check will extract, not the one a reader sees.
  const RecipeMetadata named{"r", 1, trigger_body_hash("a", body), "t", std::nullopt};
  EXPECT_TRUE(trigger_recipe_drift(format_recipe_header(named) + "\n" + body, std::nullopt).drifted);
}

}  // namespace
}  // namespace dv::schema_core::trigger_recipes
