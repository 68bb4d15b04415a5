// Reading one JSON argument of a command by its key, with the argument error
// that names the key and the command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/json/reader.h"
#include "platform/shell/invoke.h"

namespace dv::commands {

namespace detail {

std::string arg_error(std::string_view command, std::string_view key, std::string_view description);
// The member under KEY, or null when the arguments have none.
const dv::shell::Json* find_arg(const dv::shell::InvokeRequest& req, std::string_view key);

}  // namespace detail

// A std::optional<T> parameter takes a missing member or null as absent; any
// other parameter refuses both.
template <class T>
dv::Expected<T> read_command_arg(const dv::shell::InvokeRequest& req, std::string_view command, std::string_view key) {
  const dv::shell::Json* member = detail::find_arg(req, key);
  if (!member) {
    if constexpr (dv::json::is_optional_v<T>) {
      return T{};
    } else {
      return dv::unexpected(detail::arg_error(
          command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
    }
  }
  auto value = dv::json::read_json<T>(*member);
  if (!value) return dv::unexpected(detail::arg_error(command, key, value.error()));
  return value;
}

}  // namespace dv::commands
