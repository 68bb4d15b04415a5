// The timed part of the run_query benches: one query through DbManager into
// the JSON text the run_query command replies, and one line of figures.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/manager/manager.h"

namespace dv::bench {

// Connects PROFILE or says why not.
inline std::optional<dv::db::ConnectionHandle> connect_or_say(dv::db::DbManager& m,
                                                              const dv::profiles::SessionConfig& profile) {
  auto h = m.connect(profile);
  if (!h) {
    std::fprintf(stderr, "%s\n", h.error().message().c_str());
    return std::nullopt;
  }
  return *h;
}

// Runs SQL and prints rows, JSON bytes and milliseconds; the exit status
// for main: 0 when ROWS rows came (the reply's affected_rows).
inline int run_query_report(dv::db::DbManager& m, const dv::db::ConnectionHandle& h, const std::string& sql,
                            dv::db::OptText database, std::size_t rows) {
  const auto start = std::chrono::steady_clock::now();
  auto json = m.run_query_json(h, sql, database);
  if (!json) {
    std::fprintf(stderr, "%s\n", json.error().message().c_str());
    return 1;
  }
  const auto at = json->rfind("\"affected_rows\":");
  const std::size_t got = at == std::string::npos ? 0 : std::strtoull(json->c_str() + at + 16, nullptr, 10);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("rows=%zu json_bytes=%zu query_and_json_ms=%lld\n", got, json->size(), static_cast<long long>(ms));
  return got == rows ? 0 : 1;
}

}  // namespace dv::bench
