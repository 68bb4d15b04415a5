/*
 * Guesses a delimiter by parsing a short sample with the same record grammar the reader uses, once
 * per candidate, and scoring how regular the records come out. The sample is cut once and shared
 * by the candidates; each score starts from a fresh source and grammar state, so one candidate
 * cannot affect the next.
 */
#include "import/csv/csv_detect.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "core/text/unicode.h"
#include "import/csv/csv_grammar.h"

namespace dv::import::csv_detail {
namespace {

// The first lines, each without its LF (and a CR before it), joined by LF.
std::string sample_lines(std::string_view text) {
  std::string out;
  std::size_t lines = 0;
  std::size_t at = 0;
  while (at < text.size() && lines < kDetectLines) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Lines are cut at LF alone, so a text with bare CR line ends counts as a single line here;
    // the grammar still splits it at a CR outside quotes.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lines > 0) out.push_back('\n');
    out.append(line);
    ++lines;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return out;
}

struct TextSource {
  std::string_view text;
  std::size_t at = 0;
  std::int32_t take() {
    if (at >= text.size()) return kEndOfInput;
    return dv::text::next_code_point(text, at);
  }
};

// The score is the most common field count times the number of records that have it: ten records
// of 3 fields and two of 1 give 3 * 10 = 30.
std::uint64_t score(std::string_view sample, char32_t delimiter, char32_t quote) {
  TextSource src{sample};
  GrammarState state;
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  while (read_record_from(src, state, static_cast<std::int32_t>(delimiter), static_cast<std::int32_t>(quote),
                          fields) == RecordStep::Record)
    records.push_back(fields);
  // The grammar skips blank lines itself, but a quoted empty field right at the end of input still
  // comes back as a record.
  drop_blank_records(records);
  if (records.empty()) return 0;
  std::map<std::size_t, std::uint64_t> by_count;
  for (const auto& r : records) ++by_count[r.size()];
  std::size_t modal = 0;
  std::uint64_t held = 0;
  for (const auto& [count, n] : by_count) {
    // Ascending counts: an equal share goes to the larger count.
    if (n >= held) {
      modal = count;
      held = n;
    }
  }
  // Without this, twenty lines the candidate does not split would score 20 and could beat one that
  // does split.
  if (modal < 2) return 0;
  return modal * held;
}

}  // namespace

void drop_blank_records(std::vector<std::vector<std::string>>& records) {
  std::erase_if(records, [](const std::vector<std::string>& r) { return r.size() == 1 && r[0].empty(); });
}

char32_t detect_delimiter_in(std::string_view text, char32_t quote) {
  const std::string sample = sample_lines(text);
  char32_t best = U',';
  std::uint64_t best_score = 0;
  for (const char32_t candidate : {U',', U';', U'\t', U'|'}) {
    const std::uint64_t s = score(sample, candidate, quote);
    // The strict comparison lets the earlier candidate win a tie, and leaves the comma when no
    // candidate scores.
    if (s > best_score) {
      best = candidate;
      best_score = s;
    }
  }
  return best;
}

}  // namespace dv::import::csv_detail
