/*
 * Defines the text format that ties a generated trigger to its recipe: a marker line of key=value
 * pairs, the hash of the SQL below it and a fingerprint of the table's columns. Generation and
 * drift checking both go through these functions, so writing and reading must stay in step. A
 * change to a hash input or to normalization makes triggers that are already installed look
 * edited. The identifier checks used when SQL is built are here too.
 */
#include "schema_core/trigger_recipes/header.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/digest/sha256.h"
#include "core/text/ascii.h"
#include "core/text/join.h"
#include "core/text/unicode.h"
#include "db/quoting/quoting.h"

namespace dv::schema_core::trigger_recipes {

namespace {

// Part of each fingerprint, so changing it makes all stored schema hashes differ from newly
// computed ones.
constexpr std::string_view kSchemaTag = "dravolin-schema-v1";

// An unsigned 32-bit decimal with an optional "+"; anything else reads as 1.
std::uint32_t read_version(std::string_view v) {
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  // from_chars stops quietly at the first non-digit, so the digits are checked beforehand. "+7"
  // reads as 7, while 4294967296 does not fit in 32 bits and reads as 1.
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return 1;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return 1;
  return n;
}

std::string_view trim(std::string_view s) { return dv::text::trim_white_space(s); }

}  // namespace

// Values are written without escaping. One that holds a semicolon or a line feed would not read
// back as the same field.
std::string format_recipe_header(const RecipeMetadata& m) {
  std::string out(kHeaderMarker);
  out += "recipe=" + m.recipe + ";version=" + std::to_string(m.version) + ";hash=" + m.hash + ";table=" + m.table;
  if (m.schema_hash) out += ";schema=" + *m.schema_hash;
  return out;
}

bool is_header_line(std::string_view line) {
  return dv::text::trim_white_space_start(line).starts_with(kHeaderMarker);
}

// The lines are views into text, which must outlive them. A carriage return is dropped only before
// a line feed, empty text gives one empty line, and a final line feed adds an empty last line.
std::vector<std::string_view> split_recipe_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
}

// Only the first marker line is tried: if it cannot be read, the result is none even when a
// readable one follows.
std::optional<RecipeMetadata> parse_recipe_header(std::string_view text) {
  std::string_view line;
  bool found = false;
  // With no line feed left, lf is text.size() and the next start lies one past it, which ends the
  // loop. Empty text still gets one pass.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t lf = std::min(text.find('\n', start), text.size());
    const std::string_view trimmed = dv::text::trim_white_space_start(text.substr(start, lf - start));
    if (trimmed.starts_with(kHeaderMarker)) {
      line = trimmed;
      found = true;
      break;
    }
    start = lf + 1;
  }
  if (!found) return std::nullopt;
  while (line.starts_with(kHeaderMarker)) line.remove_prefix(kHeaderMarker.size());

  std::optional<std::string> recipe, hash, table, schema;
  std::uint32_t version = 1;
  for (std::size_t start = 0;;) {
    const std::size_t semi = std::min(line.find(';', start), line.size());
    const std::string_view piece = line.substr(start, semi - start);
    const std::size_t eq = piece.find('=');
    // A semicolon at the end of the line leaves an empty last piece, which has no "=" and so
    // rejects the whole header.
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = trim(piece.substr(0, eq));
    const std::string_view value = trim(piece.substr(eq + 1));
    // Unknown keys are ignored, and a repeated key keeps its last value.
    if (key == "hash") {
      hash = std::string(value);
    } else if (key == "table") {
      table = std::string(value);
    } else if (key == "recipe") {
      recipe = std::string(value);
    } else if (key == "schema") {
      schema = std::string(value);
    } else if (key == "version") {
      version = read_version(value);
    }
    if (semi == line.size()) break;
    start = semi + 1;
  }
  // Recipe and hash are required. A missing table becomes empty text, a missing version 1, and a
  // missing schema stays unset, which leaves the schema comparison undecided.
  if (!recipe || !hash) return std::nullopt;
  return RecipeMetadata{std::move(*recipe), version, std::move(*hash), table.value_or(std::string()),
                        std::move(schema)};
}

// Each column becomes one item, so a non-null column Id of type INT gives id:int:0. A change of
// name, type or nullability changes the result; letter case and outer white space do not.
std::string recipe_schema_fingerprint(const std::vector<RecipeColumn>& columns) {
  std::vector<std::string> items;
  items.reserve(columns.size());
  for (const auto& c : columns) {
    items.push_back(dv::text::ascii_lower(trim(c.name)) + ":" + dv::text::ascii_lower(trim(c.data_type)) + ":" +
                    (c.nullable ? "1" : "0"));
  }
  // Sorting makes the fingerprint independent of the order of the columns.
  std::sort(items.begin(), items.end());
  std::string input(kSchemaTag);
  input += '\0';
  input += dv::text::join_texts(items, "\n");
  return dv::digest::sha256_hex(input);
}

// "END ;" followed by blank lines becomes "END": the outer space goes first, then the semicolons,
// then the space that stood before them.
std::string normalize_trigger_sql(std::string_view text) {
  std::string_view s = trim(text);
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  return std::string(dv::text::trim_white_space_end(s));
}

// Takes the run up to the next white space and strips quote characters from both ends, so `trg_a`
// gives trg_a. A run of quotes alone gives an empty string, not none.
std::optional<std::string> word_after(std::string_view text, std::size_t at) {
  const std::string_view rest = dv::text::trim_white_space_start(text.substr(std::min(at, text.size())));
  std::size_t end = 0;
  while (end < rest.size()) {
    std::size_t next = end;
    if (dv::text::is_white_space(dv::text::next_code_point(rest, next))) break;
    end = next;
  }
  if (end == 0) return std::nullopt;
  std::string_view word = rest.substr(0, end);
  constexpr std::string_view kQuotes = "`\"[]";
  while (!word.empty() && kQuotes.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && kQuotes.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  return std::string(word);
}

std::optional<std::string> extract_trigger_name(std::string_view text) {
  constexpr std::string_view kCreate = "create trigger";
  // The sum stands on the left because subtracting from the size of a short text would wrap
  // around. Letter case is ignored, but exactly one space is expected between the two words.
  for (std::size_t i = 0; i + kCreate.size() <= text.size(); ++i) {
    if (dv::text::ascii_iequals(text.substr(i, kCreate.size()), kCreate)) return word_after(text, i + kCreate.size());
  }
  return std::nullopt;
}

std::string trigger_body_hash(std::string_view name, std::string_view text) {
  std::string input;
  input.reserve(name.size() + 1 + text.size());
  input += name;
  // The zero byte keeps name and text apart; without it, "ab" with "c" would hash like "a" with
  // "bc".
  input += '\0';
  input += text;
  return dv::digest::sha256_hex(input);
}

// The dot is not in the set, so a qualified name such as shop.orders is refused, as are empty
// names and non-ASCII letters.
bool is_safe_identifier(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  });
}

dv::Expected<std::string> bracket_quote_checked(std::string_view name) {
  if (!is_safe_identifier(name)) return dv::unexpected("Güvensiz identifier: " + std::string(name));
  return dv::db::quote_identifier_by_family(dv::db::ServerFlavour::Mssql, name);
}

// A refused name comes back as an error that quotes it, so recipe bodies can pass the message on
// unchanged.
dv::Expected<std::string> backtick_quote_checked(std::string_view name) {
  if (!is_safe_identifier(name)) return dv::unexpected("Güvensiz identifier: " + std::string(name));
  return dv::db::quote_identifier_by_family(dv::db::ServerFlavour::Mysql, name);
}

}  // namespace dv::schema_core::trigger_recipes
