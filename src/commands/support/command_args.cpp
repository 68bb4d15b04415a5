/*
 * Looks up an argument by key in the request's parsed value and words the refusal that names both
 * key and command.
 */
#include "commands/support/command_args.h"

namespace dv::commands::detail {

std::string arg_error(std::string_view command, std::string_view key, std::string_view description) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += description;
  return out;
}

const dv::shell::Json* find_arg(const dv::shell::InvokeRequest& req, std::string_view key) {
  const dv::shell::Json& args = req.args.value();
  // Arguments that are no object count as having no keys, since get_ref would throw on them.
  if (!args.is_object()) return nullptr;
  const auto& obj = args.get_ref<const dv::shell::Json::object_t&>();
  for (const auto& [k, v] : obj)
    if (k == key) return &v;
  return nullptr;
}

}  // namespace dv::commands::detail
