// Fetch throughput of the wire client against a real server: 200,000 rows of
// ten columns in batches of 200 and 2,000, plain and enciphered, and one
// 10 MiB text blob. bench/firebird_wire/run.sh sets the environment, fills the
// tables and compares with isql-fb.
//   DV_FB_BENCH_HOST, DV_FB_BENCH_USER, DV_FB_BENCH_PASSWORD,
//   DV_FB_BENCH_CRYPT_PORT + DV_FB_BENCH_CRYPT_DB (enciphered server),
//   DV_FB_BENCH_PLAIN_PORT + DV_FB_BENCH_PLAIN_DB (server without wire crypt)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "firebird_wire/fetch.h"
#include "firebird_wire/transaction.h"

namespace fbw = dv::firebird_wire;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

constexpr const char* kRowsQuery =
    "SELECT ID, I2, D, N, S, C, DT, TS, B, S2 FROM BENCH_ROWS";
constexpr const char* kBlobQuery = "SELECT T FROM BENCH_BLOB";

// Rows (or blob bytes) read by one run of SQL on a fresh attachment.
size_t run_query(benchmark::State& state, bool enciphered, const char* sql) {
  const std::string port = env(enciphered ? "DV_FB_BENCH_CRYPT_PORT" : "DV_FB_BENCH_PLAIN_PORT");
  const std::string db = env(enciphered ? "DV_FB_BENCH_CRYPT_DB" : "DV_FB_BENCH_PLAIN_DB");
  auto client = fbw::attach_database(env("DV_FB_BENCH_HOST"), uint16_t(std::stoi(port)), db,
                                     env("DV_FB_BENCH_USER"), env("DV_FB_BENCH_PASSWORD"));
  if (!client) {
    state.SkipWithError(client.error().text().c_str());
    return 0;
  }
  if (client->connection->stream().enciphered() != enciphered) {
    state.SkipWithError("server did not give the expected wire encryption");
    return 0;
  }
  auto t = fbw::start_transaction(*client);
  if (!t) {
    state.SkipWithError(t.error().text().c_str());
    return 0;
  }
  auto st = fbw::prepare_statement(*client, *t, sql);
  if (!st) {
    state.SkipWithError(st.error().text().c_str());
    return 0;
  }
  auto n = fbw::execute_statement(*client, *t, *st, {});
  size_t count = 0;
  for (;;) {
    auto row = fbw::fetch_row_batch(*client, *t, *st);
    if (!row) {
      state.SkipWithError(row.error().text().c_str());
      return 0;
    }
    if (!*row) break;
    if (auto* s = std::get_if<std::string>(&(**row)[0].value); s && st->has_blob) count += s->size();
    else ++count;
    benchmark::DoNotOptimize(*row);
  }
  (void)n;
  (void)fbw::transaction_op(*client, *t, fbw::TransactionEnd::Commit);
  fbw::detach_on_drop(*client, {st->handle}, std::nullopt);
  return count;
}

void BM_FetchRows(benchmark::State& state) {
  const bool enciphered = state.range(1) != 0;
  ::setenv("FB_FETCH_BATCH", std::to_string(state.range(0)).c_str(), 1);
  size_t rows = 0;
  for (auto _ : state) rows = run_query(state, enciphered, kRowsQuery);
  state.counters["rows"] = double(rows);
  state.SetItemsProcessed(int64_t(rows) * state.iterations());
}
BENCHMARK(BM_FetchRows)
    ->ArgNames({"batch", "crypt"})
    ->Args({200, 0})->Args({2000, 0})->Args({200, 1})->Args({2000, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadBlob(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) bytes = run_query(state, state.range(0) != 0, kBlobQuery);
  state.counters["bytes"] = double(bytes);
  state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_ReadBlob)->ArgName("crypt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
