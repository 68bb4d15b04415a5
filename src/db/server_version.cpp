/*
 * Turns the engine kind and the server's version text into a flavour and a parsed version.
 * detect_server_flavour is the entry point: it runs parse_server_version on the text and,
 * separately, picks the flavour from the kind. The two results are independent, so a text without
 * a usable number still gets a flavour.
 */
#include "db/server_version.h"

#include <charconv>
#include <vector>

namespace dv::db {

namespace {

// Lowers a copy by ASCII range, so the match ignores case and does not depend on the locale.
bool contains_maria(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered.find("maria") != std::string::npos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts a part only when from_chars consumes all of it. An empty part or a number past 32 bits
// gives nullopt, not a partial value.
std::optional<std::uint32_t> to_u32(std::string_view part) {
  if (part.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto r = std::from_chars(part.data(), part.data() + part.size(), v);
  if (r.ec != std::errc() || r.ptr != part.data() + part.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string_view flavour_display_name(ServerFlavour f) {
  switch (f) {
    case ServerFlavour::Mysql: return "MySQL";
    case ServerFlavour::Mariadb: return "MariaDB";
    case ServerFlavour::Postgresql: return "PostgreSQL";
    case ServerFlavour::Sqlite: return "SQLite";
    case ServerFlavour::Mssql: return "MSSQL";
    case ServerFlavour::Firebird: return "Firebird";
  }
  return "MySQL";
}

// Takes the first run of digits and dots that has at least two parts and a first part of at most
// three digits. "8.0.36-log" gives 8, 0 and 36.
std::optional<ServerVersion> parse_server_version(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
    std::string_view candidate = text.substr(i, end - i);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
      auto dot = candidate.find('.', start);
      parts.push_back(candidate.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
    // A lone number, or one that starts with four or more digits such as "2019.1", is skipped and
    // the scan goes on behind it.
    if (parts.size() < 2 || parts[0].size() > 3) {
      i = end;
      continue;
    }
    auto minor = to_u32(parts[1]);
    // A run that got this far but has an unreadable minor, as in "8.", ends the search with no
    // version.
    if (!minor) return std::nullopt;
    ServerVersion v;
    v.text = std::string(text);
    v.major = *to_u32(parts[0]);  // one to three digits always fit
    v.minor = *minor;
    // A missing, empty or overflowing patch stays 0, and parts after the third are ignored:
    // "15.0.4153.1" gives 15, 0 and 4153.
    if (parts.size() >= 3) v.patch = to_u32(parts[2]).value_or(0);
    v.is_mariadb = contains_maria(text);
    return v;
  }
  return std::nullopt;
}

std::pair<ServerFlavour, std::optional<ServerVersion>> detect_server_flavour(
    EngineKind kind, const std::optional<std::string>& version_text) {
  std::optional<ServerVersion> version;
  if (version_text) version = parse_server_version(*version_text);
  ServerFlavour f = ServerFlavour::Mysql;
  switch (kind) {
    case EngineKind::Mysql:
      // Only this kind needs the text to tell two flavours apart; without text it counts as MySQL.
      f = version_text && !version_text->empty() && contains_maria(*version_text) ? ServerFlavour::Mariadb
                                                                                  : ServerFlavour::Mysql;
      break;
    case EngineKind::Mssql: f = ServerFlavour::Mssql; break;
    case EngineKind::Postgres: f = ServerFlavour::Postgresql; break;
    case EngineKind::Sqlite: f = ServerFlavour::Sqlite; break;
    case EngineKind::Interbase: f = ServerFlavour::Firebird; break;
  }
  return {f, std::move(version)};
}

}  // namespace dv::db
