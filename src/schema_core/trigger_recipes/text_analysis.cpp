/*
 * Scans trigger source as text and then links the results into a cascade. One text is lowered
 * once, keywords are found in the lowered copy, and names are cut from the original at the same
 * offsets, so their spelling survives. The chain walk works only on such finished analyses, going
 * from a table to the first other table its triggers write.
 */
#include "schema_core/trigger_recipes/text_analysis.h"

#include <algorithm>
#include <utility>

#include "core/text/ascii.h"
#include "schema_core/trigger_recipes/header.h"

namespace dv::schema_core::trigger_recipes {

namespace {

constexpr std::string_view kSelfWrite = "Trigger kendi tablosuna yazıyor; özyineleme/recursive trigger riski var.";
constexpr std::string_view kSignal = "SIGNAL kullanılıyor: uygulama hata mesajını kullanıcıya göstermeli.";

// Every safe name after PATTERN in LOWER (from FROM on), taken from TEXT at
// the same positions, added once each.
void collect(std::string_view text, std::string_view lower, std::size_t from, std::string_view pattern,
             std::vector<std::string>& out) {
  // The search resumes one byte after the last match, so a hit whose following word is rejected
  // does not end the scan.
  for (auto at = lower.find(pattern, from); at != std::string_view::npos; at = lower.find(pattern, at + 1)) {
    auto word = word_after(text, at + pattern.size());
    if (!word || !is_safe_identifier(*word)) continue;
    if (std::find(out.begin(), out.end(), *word) == out.end()) out.push_back(std::move(*word));
  }
}

}  // namespace

TriggerTextAnalysis analyze_trigger_text(std::string_view text) {
  TriggerTextAnalysis a;
  a.trigger = extract_trigger_name(text).value_or("(bilinmeyen)");
  const std::string lower = dv::text::ascii_lower(text);
  if (const auto on = lower.find(" on "); on != std::string::npos) a.table = word_after(text, on + 4).value_or("");

  const auto row = lower.find("for each row");
  const std::size_t body = row == std::string::npos ? 0 : row;
  collect(text, lower, body, "from ", a.reads);
  for (std::string_view p : {"insert into ", "update ", "delete from "}) collect(text, lower, body, p, a.writes);

  // Needs both the table and the writes filled in above. Case is ignored, so a trigger on Orders
  // that updates orders gets the warning.
  if (std::any_of(a.writes.begin(), a.writes.end(), [&](const auto& w) { return dv::text::ascii_iequals(w, a.table); }))
    a.warnings.emplace_back(kSelfWrite);
  if (lower.find("signal sqlstate") != std::string::npos) a.warnings.emplace_back(kSignal);
  return a;
}

std::vector<TriggerTextAnalysis> analyze_trigger_texts(const std::vector<std::string>& texts) {
  std::vector<TriggerTextAnalysis> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(analyze_trigger_text(t));
  return out;
}

TriggerChainReport follow_trigger_chain(const std::vector<TriggerTextAnalysis>& analyses, std::string_view start) {
  TriggerChainReport r;
  r.start_table = std::string(start);
  r.path.push_back(r.start_table);
  std::string current = r.start_table;
  for (;;) {
    // Points into ANALYSES, which stays unchanged during the walk. A trigger that writes only its
    // own table is passed over and the search goes on to the next one.
    const std::string* next = nullptr;
    for (const auto& a : analyses) {
      if (!dv::text::ascii_iequals(a.table, current)) continue;
      auto w = std::find_if(a.writes.begin(), a.writes.end(),
                            [&](const auto& t) { return !dv::text::ascii_iequals(t, current); });
      if (w != a.writes.end()) {
        next = &*w;
        break;
      }
    }
    if (!next) break;
    const bool seen = std::any_of(r.path.begin(), r.path.end(),
                                  [&](const auto& p) { return dv::text::ascii_iequals(p, *next); });
    // Pushed before the cycle test ends the walk, so the repeated table closes the path: A, B, A
    // has depth 2.
    r.path.push_back(*next);
    if (seen) {
      r.cycle = true;
      break;
    }
    current = *next;
  }
  // The path holds at least the start table, so this cannot wrap below zero.
  r.depth = r.path.size() - 1;
  return r;
}

}  // namespace dv::schema_core::trigger_recipes
