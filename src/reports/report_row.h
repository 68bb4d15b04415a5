// A report written as one row: its argument keys with their kinds, in
// reading order, the SQL of each run with typed placeholders, the database
// each run selects and the shape its rows are answered in. A placeholder is
// {k:key}, k saying how the value is placed:
//
//   l  inside a MySQL string literal: backslashes, then quotes doubled
//   n  between backticks: every backtick doubled
//   i  the limit in decimal
//   f  the user's statement, as given
//
// Any other brace is text. row_errors() checks at compile time that
// placeholders and keys agree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sql_text/template_row.h"

namespace dv::reports {

enum class KeyKind : std::uint8_t {
  Handle,    // the session's ConnectionHandle
  Database,  // a text; missing or null is ""
  Text,      // a required text
  Limit,     // a signed 64-bit integer; missing or null takes the row's default
};

struct ReportKey {
  std::string_view name;
  KeyKind kind = KeyKind::Text;
};

enum class Shape : std::uint8_t {
  TextList,
  DigitsOrTextList,  // as TextList, an Int first cell by its digits
  TextPairList,
  TextTripleList,
  NameCountList,
  GroupCountList,  // every row, "unknown" for a name that is no text
  SingleInteger,
  SingleNumber,
  FirstTextOrNull,  // the first row's first text, else null
  RowsOfStrings,    // every cell as text
  CountPair,        // [count of the first run, count of the second]
  StatusText,       // every text cell, each followed by a line feed
  TextCellList,     // every text cell of every row
  FirstTextOrEmpty, // the first row's first text, else ""
};

// What the server must collect before the report's rows mean anything.
enum class Gate : std::uint8_t {
  None,
  PerformanceSchema,
  MetadataLocks,  // performance_schema and its metadata-lock instrument
};

// One SQL text and the key whose value is the database it runs in (empty:
// none). MARIADB replaces MYSQL on a MariaDB server when not empty.
struct ReportRun {
  std::string_view mysql;
  std::string_view database_key;
  std::string_view mariadb{};
  constexpr std::string_view text_for(bool is_mariadb) const {
    return is_mariadb && !mariadb.empty() ? mariadb : mysql;
  }
};

inline constexpr std::size_t kMaxReportKeys = 6;

struct ReportRow {
  std::string_view command;
  std::array<ReportKey, kMaxReportKeys> keys{};
  std::array<ReportRun, 2> runs{};
  Shape shape = Shape::TextList;
  std::int64_t limit_default = 0;
  Gate gate = Gate::None;

  constexpr std::size_t key_count() const {
    std::size_t n = 0;
    while (n < kMaxReportKeys && !keys[n].name.empty()) ++n;
    return n;
  }
  constexpr std::size_t run_count() const { return runs[1].mysql.empty() ? 1 : 2; }
  constexpr std::size_t key_index(std::string_view name) const {
    for (std::size_t i = 0; i < key_count(); ++i)
      if (keys[i].name == name) return i;
    return kMaxReportKeys;
  }
};

constexpr bool place_takes(char place, KeyKind kind) {
  switch (place) {
    case 'l':
    case 'n':
    case 'f': return kind == KeyKind::Database || kind == KeyKind::Text;
    case 'i': return kind == KeyKind::Limit;
    default: return false;
  }
}

// Faults of one SQL text against the row's keys; USED marks the keys placed.
constexpr int text_errors(const ReportRow& row, std::string_view text, std::array<bool, kMaxReportKeys>& used) {
  int errors = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto p = dv::sql_text::next_piece(text, at);
    if (p.place == 0) {
      for (std::size_t k = 0; k + 2 < p.text.size(); ++k)
        if (p.text[k] == '{' && p.text[k + 1] >= 'a' && p.text[k + 1] <= 'z' && p.text[k + 2] == ':') ++errors;
      continue;
    }
    const std::size_t k = row.key_index(p.text);
    if (k == kMaxReportKeys || p.has_separator || !place_takes(p.place, row.keys[k].kind)) {
      ++errors;
      continue;
    }
    used[k] = true;
  }
  return errors;
}

// How many faults the row has: no name or text; handle not the only first
// key; repeated keys; a placeholder naming no key or of the wrong kind for
// it; a run database that is no text key; a key but the handle neither
// placed nor selected; a count pair without two runs or two runs of another shape; a limit
// default without a limit key.
constexpr int row_errors(const ReportRow& row) {
  int errors = 0;
  const std::size_t n = row.key_count();
  if (row.command.empty() || n == 0 || row.runs[0].mysql.empty()) ++errors;
  for (std::size_t i = n; i < kMaxReportKeys; ++i) errors += row.keys[i].name.empty() ? 0 : 1;
  if (n > 0 && (row.keys[0].kind != KeyKind::Handle || row.keys[0].name != "handle")) ++errors;
  for (std::size_t i = 1; i < n; ++i) errors += row.keys[i].kind == KeyKind::Handle ? 1 : 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) errors += row.keys[i].name == row.keys[j].name ? 1 : 0;
  std::array<bool, kMaxReportKeys> used{};
  bool has_limit = false;
  for (std::size_t i = 0; i < n; ++i) has_limit = has_limit || row.keys[i].kind == KeyKind::Limit;
  if (!has_limit && row.limit_default != 0) ++errors;
  for (std::size_t r = 0; r < row.run_count(); ++r) {
    const ReportRun& run = row.runs[r];
    errors += text_errors(row, run.mysql, used);
    if (!run.mariadb.empty()) {
      std::array<bool, kMaxReportKeys> also{};
      errors += text_errors(row, run.mariadb, also);
    }
    if (!run.database_key.empty()) {
      const std::size_t k = row.key_index(run.database_key);
      if (k == kMaxReportKeys || (row.keys[k].kind != KeyKind::Database && row.keys[k].kind != KeyKind::Text)) {
        ++errors;
      } else {
        used[k] = true;
      }
    }
  }
  if (row.runs[1].mysql.empty() && (!row.runs[1].mariadb.empty() || !row.runs[1].database_key.empty())) ++errors;
  if ((row.shape == Shape::CountPair) != (row.run_count() == 2)) ++errors;
  for (std::size_t i = 1; i < n; ++i) errors += used[i] ? 0 : 1;
  return errors;
}

// The keys rows share.
namespace keys {
inline constexpr ReportKey handle{"handle", KeyKind::Handle};
inline constexpr ReportKey database{"database", KeyKind::Database};
inline constexpr ReportKey db1{"db1", KeyKind::Text};
inline constexpr ReportKey db2{"db2", KeyKind::Text};
inline constexpr ReportKey table{"table", KeyKind::Text};
inline constexpr ReportKey column{"column", KeyKind::Text};
inline constexpr ReportKey prefix{"prefix", KeyKind::Text};
inline constexpr ReportKey limit{"limit", KeyKind::Limit};
inline constexpr ReportKey sql{"sql", KeyKind::Text};
}  // namespace keys

}  // namespace dv::reports
