/*
 * Builds a greeting around the text under "name"; a missing or null name is refused before the
 * greeting is built.
 */
#include "commands/shell/greet.h"

#include <string>

#include "commands/support/bind.h"

namespace dv::commands {

namespace {

std::string greet(const std::string& name) { return "Hello, " + name + "! Welcome to Dravolin."; }

}  // namespace

void handle_greet(dv::shell::InvokeRequest&& request) { bind<greet, "name">(std::move(request)); }

}  // namespace dv::commands
