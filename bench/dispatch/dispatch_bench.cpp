// Cost of the command surface itself: selecting a handler by name, and a
// request's way to its reply for both kinds of command.
#include <atomic>
#include <string>

#include <benchmark/benchmark.h>

#include "app/dispatch/command_table.h"
#include "app/dispatch/dispatch.h"

namespace {

using dv::shell::InvokeRequest;
using dv::shell::Json;

void BM_FindCommand(benchmark::State& state) {
  const std::string names[] = {"ping", "list_tables_utf8mb3", "preview_crud_procedures_with_options",
                               "list_table_sizes", "no_such_command_x"};
  for (auto _ : state) {
    for (const auto& n : names) benchmark::DoNotOptimize(dv::app::find_command(n));
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_FindCommand);

// A synchronous command, from dispatch to its reply.
void BM_DispatchSyncToReply(benchmark::State& state) {
  bool ok = false;
  for (auto _ : state) {
    InvokeRequest r;
    r.name = "greet";
    r.args = Json::object({{"name", "Ayşe"}});
    r.reply = dv::shell::Reply([&ok](bool settled_ok, std::string body) {
      ok = settled_ok;
      benchmark::DoNotOptimize(body.data());
    });
    dv::app::dispatch_command(std::move(r));
  }
  if (!ok) state.SkipWithError("greet did not succeed");
}
BENCHMARK(BM_DispatchSyncToReply);

void reply_null(InvokeRequest&& request) { request.reply.resolve_text("null"); }

// An asynchronous command, from this thread to its reply from a worker. The
// handler is the bench's own so that only the hand-over is measured.
void BM_DispatchAsyncToReply(benchmark::State& state) {
  const dv::app::CommandEntry entry{"bench_async", dv::app::CommandKind::async, reply_null};
  std::atomic<bool> done = false;
  for (auto _ : state) {
    done.store(false, std::memory_order_relaxed);
    InvokeRequest r;
    r.name = "bench_async";
    r.reply = dv::shell::Reply([&done](bool, std::string) {
      done.store(true, std::memory_order_release);
      done.notify_one();
    });
    dv::app::run_command(entry, std::move(r));
    done.wait(false, std::memory_order_acquire);
  }
}
BENCHMARK(BM_DispatchAsyncToReply)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
