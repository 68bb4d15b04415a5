// Reading a large profile list: declared reader on text and on a parsed
// value, against nlohmann's own DOM parse as the floor.
#include <string>

#include <benchmark/benchmark.h>

#include "profiles/session_config.h"

namespace {

// The entries go through write_session_config, so the text has the shape the program itself
// writes. The index in id, name and host keeps the profiles distinct, and the ssh part gives the
// reader a nested object to fill.
std::string profiles_text(int count) {
  dv::json::Json list = dv::json::Json::array();
  for (int i = 0; i < count; ++i) {
    dv::profiles::SessionConfig p;
    p.id = "s-" + std::to_string(i);
    p.name = "profil " + std::to_string(i);
    p.host = "db" + std::to_string(i) + ".example";
    p.port = 3306;
    p.user = "kullanıcı";
    p.password = "secret";
    p.ssh = dv::profiles::SshConfig{"jump", 22, "u", dv::profiles::SshAuthMethod::Password, "pw", std::nullopt, std::nullopt};
    list.push_back(dv::profiles::write_session_config(p));
  }
  return list.dump(2);
}

// The text is built before the loop and stays out of the timing. The byte count set at the end
// turns the time into a throughput.
void BM_ReadText(benchmark::State& state) {
  std::string text = profiles_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = dv::json::read_text<std::vector<dv::profiles::SessionConfig>>(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Parsing happens once, before the loop, so only the step from parsed value to profiles is timed.
// No byte count is set, since no text is read.
void BM_ReadParsedValue(benchmark::State& state) {
  auto value = dv::json::Json::parse(profiles_text(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto r = dv::json::read_json<std::vector<dv::profiles::SessionConfig>>(value);
    benchmark::DoNotOptimize(r);
  }
}

// Uses the same text and byte count as BM_ReadText, so the two throughputs compare directly.
void BM_NlohmannParse(benchmark::State& state) {
  std::string text = profiles_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = dv::json::Json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ReadText)->Arg(10000);
BENCHMARK(BM_ReadParsedValue)->Arg(10000);
BENCHMARK(BM_NlohmannParse)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
