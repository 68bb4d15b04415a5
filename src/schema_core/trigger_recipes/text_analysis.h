// What trigger texts read and write, found by a keyword scan rather than a
// parser, and the cascade that follows from table to table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"

namespace dv::schema_core::trigger_recipes {

struct TriggerTextAnalysis {
  std::string trigger;  // "(bilinmeyen)" when the text names none
  std::string table;
  std::vector<std::string> reads;
  std::vector<std::string> writes;
  std::vector<std::string> warnings;
};

constexpr auto json_record(dv::json::Tag<TriggerTextAnalysis>) {
  using dv::json::field;
  using R = TriggerTextAnalysis;
  return dv::json::record<R>("TriggerTextAnalysis", field("trigger", &R::trigger), field("table", &R::table),
                             field("reads", &R::reads), field("writes", &R::writes),
                             field("warnings", &R::warnings));
}

struct TriggerChainReport {
  std::string start_table;
  std::vector<std::string> path;
  bool cycle = false;
  std::uint64_t depth = 0;
};

constexpr auto json_record(dv::json::Tag<TriggerChainReport>) {
  using dv::json::field;
  using R = TriggerChainReport;
  return dv::json::record<R>("TriggerChainReport", field("start_table", &R::start_table), field("path", &R::path),
                             field("cycle", &R::cycle), field("depth", &R::depth));
}

// Reads and writes are looked for after the first "for each row" when the
// text has one: the definition's own UPDATE ON is no write.
TriggerTextAnalysis analyze_trigger_text(std::string_view text);
std::vector<TriggerTextAnalysis> analyze_trigger_texts(const std::vector<std::string>& texts);

// From START, the first trigger on the current table that writes another
// table leads on, until none does or a table comes round again.
TriggerChainReport follow_trigger_chain(const std::vector<TriggerTextAnalysis>& analyses, std::string_view start);

}  // namespace dv::schema_core::trigger_recipes
