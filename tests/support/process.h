// Runs a real client program (sqlite3, mariadb, psql) as an argument
// vector, never through a shell, with text on its standard input.
#pragma once

#include <string>
#include <vector>

namespace dv::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when it could not start or ended by a signal
  std::string out;
  std::string err;
};

// ARGV[0] is looked up on PATH; ENV entries ("NAME=value") are added to the
// environment, so that no secret needs to stand on the command line.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& env = {});

}  // namespace dv::test
