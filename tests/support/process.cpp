/*
 * Builds the spawn options, waits for the program through run_to_end and flattens its outcome into
 * a ProcessResult.
 */
#include "process.h"

#include "platform/process/run_to_end.h"

extern char** environ;

namespace dv::test {

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& env) {
  ProcessResult result;
  dv::process::SpawnOptions options;
  options.argv = argv;
  // With no added entries, the environment option is left at its default.
  if (!env.empty()) {
    // The added entries first: the first of two equal names wins.
    std::vector<std::string> all = env;
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    options.environment = std::move(all);
  }
  auto ran = dv::process::run_to_end(std::move(options), input);
  if (!ran) {
    // On this path exit_code stays -1 and err carries the reason instead of the program's output.
    result.err = ran.error();
    return result;
  }
  result.exit_code = ran->status.code;
  result.out = std::move(ran->out);
  result.err = std::move(ran->err);
  return result;
}

}  // namespace dv::test
