// The export benches' requests as the shell hands them to a command: a
// body read in one piece, checked as UTF-8, then a JSON object.
#pragma once

#include <optional>
#include <string>

#include "platform/shell/invoke.h"

namespace dv::bench {

// The file's whole contents, or none (said on stderr).
std::optional<std::string> read_file(const char* path);

// The command's reply body, or none (its refusal said on stderr).
std::optional<std::string> run(void (*handler)(dv::shell::InvokeRequest&&), const char* name, std::string body);

}  // namespace dv::bench
