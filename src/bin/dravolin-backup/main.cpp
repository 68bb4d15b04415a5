#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cli/run_cli.h"
#include "db/manager/manager.h"
#include "db/manager/tunnel_starters.h"

int main(int argc, char** argv) {
  // First, before any thread starts: every later thread inherits the block.
  auto& signals = dv::signals::ProcessStopSignals::install();
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  dv::Runtime runtime({cores, std::max<std::size_t>(cores, 16), std::chrono::seconds(10)});
  dv::db::DbManager manager;
  manager.set_tunnel_starters(dv::db::make_tunnel_starters());
  dv::cli::ConsoleStream out(dv::cli::descriptor_writer(1));
  dv::cli::ConsoleStream err(dv::cli::descriptor_writer(2));
  const int code = dv::cli::run_cli({std::vector<std::string>(argv + 1, argv + argc), dv::cli::process_environment(),
                                     out, err, manager, signals, runtime});
  // At once: the pool and anything a strategy left running end with the process.
  std::fflush(nullptr);
  std::_Exit(code);
}
