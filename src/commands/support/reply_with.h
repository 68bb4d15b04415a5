// The one way a command's result becomes its reply: error texts from a text
// (with its kind) or a DbError; results as JSON text, through the record
// writer, or null.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "commands/support/json_text.h"
#include "commands/support/reply_text.h"
#include "core/error_text.h"
#include "core/expected.h"
#include "core/json/writer.h"
#include "db/error.h"
#include "db/json_out.h"
#include "platform/shell/invoke.h"

namespace dv::commands {

template <class T>
inline constexpr bool is_expected_v = false;
template <class T, class E>
inline constexpr bool is_expected_v<dv::Expected<T, E>> = true;

inline void reply_error(dv::shell::Reply& reply, std::string_view text) { reply.reject(text); }
inline void reply_error(dv::shell::Reply& reply, const dv::ErrorText& error) { reply.reject(error, error.kind()); }
inline void reply_error(dv::shell::Reply& reply, const dv::db::DbError& error) { reply.reject(error.message()); }

inline void reply_with(dv::shell::Reply& reply, JsonText&& text) { reply.resolve_text(std::move(text.text)); }

// A text result becomes its JSON string in its own buffer.
inline void reply_with(dv::shell::Reply& reply, std::string&& text) {
  dv::db::json_out::value_string_in_place(text);
  reply.resolve_text(std::move(text));
}

// bool, numbers, texts (as JSON strings), declared records and enumerations,
// and vectors, optionals and maps of them.
template <class T>
  requires(!is_expected_v<T> && !std::is_same_v<T, JsonText>)
void reply_with(dv::shell::Reply& reply, const T& value) {
  std::string text;
  append_reply_json(text, value);
  reply.resolve_text(std::move(text));
}

// The error, or the value as above; Expected<void> succeeds with null.
template <class T, class E>
void reply_with(dv::shell::Reply& reply, dv::Expected<T, E>&& result) {
  if (!result) return reply_error(reply, result.error());
  if constexpr (std::is_void_v<T>) {
    reply.resolve_text("null");
  } else {
    reply_with(reply, std::move(*result));
  }
}

}  // namespace dv::commands
