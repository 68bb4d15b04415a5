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

// Runs SQL and prints rows, JSON bytes and milliseconds on stderr, where
// bench/pair_runs.sh reads in_process_ms; the exit status for main: 0 when
// ROWS rows came (the reply's affected_rows).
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
  std::fprintf(stderr, "rows=%zu json_bytes=%zu in_process_ms=%lld\n", got, json->size(), static_cast<long long>(ms));
  return got == rows ? 0 : 1;
}

// The floor of a run_query bench: READ_ROWS() reads the same rows with the
// client library alone, discarding them, and answers how many came (or -1
// after saying why on stderr). Printed and answered as run_query_report.
template <class ReadRows>
int floor_report(std::size_t rows, ReadRows&& read_rows) {
  const auto start = std::chrono::steady_clock::now();
  const long long got = read_rows();
  if (got < 0) return 1;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "floor rows=%lld in_process_ms=%lld\n", got, static_cast<long long>(ms));
  return static_cast<std::size_t>(got) == rows ? 0 : 1;
}

}  // namespace dv::bench
