/*
 * Decides whether pasted trigger text still matches the hashes in its own header lines, and
 * whether the given columns still match the stored fingerprint. The text is cut into blocks at
 * header lines, each readable block is normalized and hashed again, and one message is then chosen
 * from the results.
 */
#include "schema_core/trigger_recipes/drift.h"

#include <string>

#include "schema_core/trigger_recipes/header.h"

namespace dv::schema_core::trigger_recipes {

namespace {

struct Block {
  RecipeMetadata header;
  std::string body;
};

std::string join_lines(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

RecipeDriftReport trigger_recipe_drift(std::string_view sql, const std::optional<std::vector<RecipeColumn>>& columns) {
  RecipeDriftReport report;
  report.metadata = parse_recipe_header(sql);

  // A header that cannot be read opens no block: its lines belong to none.
  std::vector<Block> blocks;
  std::optional<RecipeMetadata> current;
  std::vector<std::string_view> body;
  auto close = [&] {
    // Lines gathered while no readable header is open, such as those before the first one, are
    // dropped here. Normalizing removes the semicolons and blank lines that separate statements in
    // a script, which the stored hash does not cover.
    if (current) blocks.push_back({std::move(*current), normalize_trigger_sql(join_lines(body))});
    current.reset();
  };
  for (const std::string_view line : split_recipe_lines(sql)) {
    if (is_header_line(line)) {
      close();
      current = parse_recipe_header(line);
      body.clear();
    } else {
      body.push_back(line);
    }
  }
  close();

  for (const Block& b : blocks) {
    // Without a recognizable CREATE TRIGGER the name is empty, and it still takes part in the
    // hash.
    const std::string name = extract_trigger_name(b.body).value_or(std::string());
    if (trigger_body_hash(name, b.body) != b.header.hash) {
      report.drifted = true;
      break;
    }
  }
  if (columns && report.metadata && report.metadata->schema_hash)
    report.schema_drifted = recipe_schema_fingerprint(*columns) != *report.metadata->schema_hash;

  // The first match wins, so an edited body hides a schema change. schema_drifted has three
  // states: the later negated test asks whether it is unset, not whether it is false.
  if (report.drifted) {
    report.message = "Trigger gövdesi Dravolin tarafından üretildikten sonra değiştirilmiş.";
  } else if (report.schema_drifted == true) {
    report.message = "Tablo şeması değişmiş; trigger'ı güncel sütunlarla yeniden üretin.";
  } else if (blocks.empty()) {
    report.message = "Meta veri bulunamadı";
  } else if (!report.schema_drifted) {
    report.message = "Trigger tanımı üretilen sürümle uyumlu; şema parmak izi yok.";
  } else {
    report.message = "Trigger tanımı ve tablo şeması üretilen sürümle uyumlu.";
  }
  return report;
}

}  // namespace dv::schema_core::trigger_recipes
