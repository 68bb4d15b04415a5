// JSON text already written (a streamed result, a writer's own output). A
// command whose work returns one replies with it as it is; a plain
// std::string result is replied as a JSON string instead.
#pragma once

#include <string>
#include <utility>

#include "core/expected.h"

namespace dv::commands {

struct JsonText {
  std::string text;
};

template <class E>
dv::Expected<JsonText, E> as_json_text(dv::Expected<std::string, E>&& text) {
  if (!text) return dv::unexpected(std::move(text).error());
  return JsonText{std::move(*text)};
}

}  // namespace dv::commands
