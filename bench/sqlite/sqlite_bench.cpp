// run_query of 200,000 rows x 10 columns into the reply's JSON text, and
// 10,000 grid edits in one apply_data_changes. The fixture file comes from
// run.sh (DV_SQLITE_BENCH_DB).
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "db/records_json.h"
#include "db/sqlite/sqlite_engine.h"

namespace {

using namespace dv::db;

// The constructor reports trouble through error and does not throw. An empty error means that
// handle is open on engine, so each benchmark checks it first.
struct Session {
  Session() {
    const char* path = std::getenv("DV_SQLITE_BENCH_DB");
    if (!path) {
      error = "DV_SQLITE_BENCH_DB is not set (use bench/sqlite/run.sh)";
      return;
    }
    sqlite::SqliteConnectRequest req;
    req.id = "bench";
    req.database = path;
    auto h = engine.connect_request(req);
    if (!h) {
      error = h.error().message();
      return;
    }
    handle = *h;
  }
  sqlite::SqliteEngine engine;
  ConnectionHandle handle;
  std::string error;
};

// Opened at the first call and shared by both benchmarks, so opening the file is not timed and
// happens once, even if it fails.
Session& session() {
  static Session s;
  return s;
}

void BM_RunQueryToJson(benchmark::State& state) {
  auto& s = session();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The command's own road: rows are written into the reply as they are stepped.
    auto r = s.engine.run_query_json(s.handle, "SELECT * FROM wide", std::nullopt);
    if (!r) return state.SkipWithError(r.error().message().c_str());
    std::string json = std::move(*r);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  // The size of the last reply, 0 if no round ran.
  state.counters["json_bytes"] = static_cast<double>(bytes);
  // The factor must match the row count of the table wide, or the reported rows per second are
  // wrong.
  state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_RunQueryToJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ApplyTenThousandEdits(benchmark::State& state) {
  auto& s = session();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  std::int64_t round = 0;
  for (auto _ : state) {
    // Building the 10,000 changes is kept out of the time; only apply_data_changes is measured.
    state.PauseTiming();
    std::vector<DataChange> changes;
    changes.reserve(10000);
    ++round;
    for (std::int64_t id = 1; id <= 10000; ++id) {
      // Each update finds its row by id and sets two columns. round shifts qty from one iteration
      // to the next: row 1 gets 2, then 3, so a round does not just repeat the values of the one
      // before.
      changes.push_back(DataChange{"update",
                                   {ColumnValue{"id", id}},
                                   {ColumnValue{"qty", id + round}, ColumnValue{"name", std::string("edited")}}});
    }
    state.ResumeTiming();
    auto n = s.engine.apply_data_changes(s.handle, "", "edits", changes);
    // The count must be exact: an id missing from the table edits would lower it and stop the
    // benchmark.
    if (!n || *n != 10000) return state.SkipWithError(n ? "wrong count" : n.error().message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ApplyTenThousandEdits)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
