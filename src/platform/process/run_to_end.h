// Runs a program to its end with text on its standard input, collecting both
// of its outputs (for clients fed a script, tools asked for a version).
#pragma once

#include <string>
#include <string_view>

#include "platform/process/spawn.h"

namespace dv::process {

struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
};

// The three streams of options are piped whatever they say. A child that
// exits before reading all of input does not end us with SIGPIPE.
Expected<RunResult> run_to_end(SpawnOptions options, std::string_view input);

}  // namespace dv::process
