#include "commands/shell/greet.h"

#include <string>

#include "commands/support/command_args.h"

namespace dv::commands {

void handle_greet(dv::shell::InvokeRequest&& request) {
  auto name = read_command_arg<std::string>(request, "greet", "name");
  if (!name) return request.reply.reject(name.error());
  request.reply.resolve(dv::shell::Json("Hello, " + *name + "! Welcome to Dravolin."));
}

}  // namespace dv::commands
