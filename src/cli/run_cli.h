// The backup program's whole run, from its arguments to its exit code. The
// program's main hands it the process's streams, environment and signals;
// tests hand it their own and run it in process.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/profile_source.h"
#include "core/runtime.h"
#include "platform/signals/stop_signals.h"

namespace dv::db {
class DbManager;
}  // namespace dv::db

namespace dv::cli {

struct CliContext {
  std::vector<std::string> args;  // without the program name
  Environment env;
  ConsoleStream& out;
  ConsoleStream& err;
  dv::db::DbManager& manager;  // new and empty
  dv::signals::StopSignals& stop;
  dv::Runtime& runtime;  // the backup runs as one task on it
};

// The exit code; everything the run has to say is written by then.
int run_cli(const CliContext& ctx);

}  // namespace dv::cli
