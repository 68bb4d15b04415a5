// The cost of a command through the shell: dispatch alone, and a whole round
// trip of `greet` over the HTTP transport on a kept-alive connection.
#include <future>
#include <sstream>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/dispatch/dispatch.h"
#include "platform/shell/builder.h"
#include "support/shell_client.h"

namespace {

using dv::shell::Json;

// No server or socket is involved. The request is built anew in each round because
// dispatch_command takes it by move, so that building is part of the time.
void BM_DispatchGreet(benchmark::State& state) {
  std::string body;
  for (auto _ : state) {
    dv::shell::InvokeRequest req;
    req.name = "greet";
    req.args = Json{{"name", "Dravolin"}};
    req.reply = dv::shell::Reply([&](bool, std::string b) { body = std::move(b); });
    benchmark::DoNotOptimize(dv::app::dispatch_command(std::move(req)));
  }
  benchmark::DoNotOptimize(body);
}
BENCHMARK(BM_DispatchGreet);

// Runs the app on a thread of its own for the life of one benchmark. The constructor returns only
// after the ready event, so the port can be used at once.
class Studio {
 public:
  Studio() {
    dv::shell::Builder builder;
    dv::shell::ShellSettings s;
    s.headless = true;
    // Port 0 lets the system pick a free port; the benchmark asks the app for the real one.
    s.port = 0;
    s.announce = &announce_;
    s.handle_signals = false;
    builder.settings(s).invoke_handler(&dv::app::dispatch_command);
    dv::shell::AppContext ctx;
    ctx.windows.push_back({});
    auto app = std::move(builder).build(std::move(ctx));
    // Thrown before the thread starts, so there is nothing to join.
    if (!app) throw std::runtime_error(app.error());
    app_ = std::move(*app);
    std::promise<void> ready;
    thread_ = std::thread([&] {
      (void)app_->run([&](dv::shell::RunEvent e) {
        if (e == dv::shell::RunEvent::ready) ready.set_value();
      });
    });
    // The promise is a local that the thread uses by reference, so the constructor has to wait
    // here for it to be set.
    ready.get_future().wait();
  }
  ~Studio() {
    // quit comes before join, because the thread ends only when run returns. Destroying a thread
    // still joinable would terminate the program.
    app_->quit(0);
    thread_.join();
  }
  dv::shell::App& app() { return *app_; }

 private:
  // Declared before app_, which was given its address, so it is destroyed after the app.
  std::ostringstream announce_;
  std::unique_ptr<dv::shell::App> app_;
  std::thread thread_;
};

void BM_GreetRoundTrip(benchmark::State& state) {
  Studio studio;
  // Opened once before the loop, so the cost of connecting stays out of the figures.
  dv::test::HttpConnection connection(studio.app().port());
  const std::map<std::string, std::string> headers{{"X-Invoke-Key", studio.app().invoke_key()},
                                                   {"Content-Type", "application/json"}};
  for (auto _ : state) {
    auto res = connection.post("/invoke/greet", headers, R"({"name":"Dravolin"})");
    if (res.status != 200) {
      state.SkipWithError("greet did not answer 200");
      break;
    }
    benchmark::DoNotOptimize(res.body);
  }
}
// Wall time is used since the app answers on another thread, whose work the CPU time of this one
// would not show.
BENCHMARK(BM_GreetRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
