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

// Calls FN(cursor) on the argument under KEY, read in place from the
// request's text (or from its value when built in code); a refusal by FN's
// reader, or a missing argument, becomes the argument error. For a large
// argument that a command walks without holding it whole.
template <class Fn>
dv::Expected<void> walk_command_arg(const dv::shell::InvokeRequest& req, std::string_view command,
                                    std::string_view key, Fn&& fn) {
  const auto text = req.args.has_text() ? req.args.member_text(key) : std::nullopt;
  const dv::shell::Json* member = req.args.has_text() ? nullptr : detail::find_arg(req, key);
  if (!text && !member) {
    return dv::unexpected(detail::arg_error(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  try {
    if (text) {
      dv::json::ArgumentCursor c(*text);
      fn(static_cast<dv::json::Cursor&>(c));
    } else {
      dv::json::ValueCursor c(*member);
      fn(static_cast<dv::json::Cursor&>(c));
    }
  } catch (dv::json::ReadError& e) {
    return dv::unexpected(detail::arg_error(command, key, e.message));
  }
  return {};
}

// A std::optional<T> parameter takes a missing member or null as absent; any
// other parameter refuses both.
template <class T>
dv::Expected<T> read_command_arg(const dv::shell::InvokeRequest& req, std::string_view command, std::string_view key) {
  if constexpr (dv::json::is_optional_v<T>) {
    const bool present = req.args.has_text() ? req.args.member_text(key).has_value() : detail::find_arg(req, key) != nullptr;
    if (!present) return T{};
  }
  T out{};
  auto walked = walk_command_arg(req, command, key, [&out](dv::json::Cursor& c) { dv::json::read(c, out); });
  if (!walked) return dv::unexpected(std::move(walked).error());
  return out;
}

}  // namespace dv::commands
