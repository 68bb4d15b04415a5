// The fixed table of the studio's commands: name, kind and handler of each.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/shell/invoke.h"

namespace dv::app {

enum class CommandKind : std::uint8_t {
  sync,   // runs on the calling (main) thread before dispatch returns
  async,  // moved whole into a detached task on the worker pool
};

// Takes the request over and replies exactly once. Asynchronous handlers run
// on a worker thread and may block there.
using CommandHandler = void (*)(dv::shell::InvokeRequest&&);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandHandler handler;
};

inline constexpr std::size_t kShortestCommandName = 4;
inline constexpr std::size_t kLongestCommandName = 36;

// Every command, ordered by name length and then by name.
std::span<const CommandEntry> command_table();

// Exact, case-sensitive match; looks only at names of the same length and
// allocates nothing. Null when the name is not a command.
const CommandEntry* find_command(std::string_view name) noexcept;

// Hands the request to the entry's handler the way its kind says: inline for
// a synchronous command, as a detached task for an asynchronous one; a
// command whose work is on files runs on a worker, on its lane where calls
// must keep their order. A handler that throws still answers its call.
// Also the seam through which tests run handlers of their own.
void run_command(const CommandEntry& entry, dv::shell::InvokeRequest&& request);

}  // namespace dv::app
