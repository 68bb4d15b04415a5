// Writing a template row's text from its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sql_text/template_row.h"
#include "sql_text/templates.h"

namespace dv::sql_text {

// One argument, in the member its key's kind names.
struct Arg {
  std::string_view text;
  const std::vector<std::string>* list = nullptr;
  std::int64_t integer = 0;
  double number = 0;
};

// ARGS in the row's key order, one per key.
std::string render(const TemplateRow& row, const Arg* args);

namespace detail {

template <class A>
constexpr ArgKind kind_of() {
  using T = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return ArgKind::TextList;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return ArgKind::Integer;
  } else if constexpr (std::is_same_v<T, double>) {
    return ArgKind::Number;
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "a template argument is a text, list, integer or number");
    return ArgKind::Text;
  }
}

template <class A>
Arg arg_of(const A& a) {
  Arg out;
  if constexpr (kind_of<A>() == ArgKind::TextList) {
    out.list = &a;
  } else if constexpr (kind_of<A>() == ArgKind::Integer) {
    out.integer = a;
  } else if constexpr (kind_of<A>() == ArgKind::Number) {
    out.number = a;
  } else {
    out.text = a;
  }
  return out;
}

template <std::size_t R, class... A, std::size_t... I>
constexpr bool kinds_match(std::index_sequence<I...>) {
  return ((kTemplates[R].keys[I].kind == kind_of<A>()) && ...);
}

}  // namespace detail

// The text of row R (template_index), the arguments in its key order and of
// its keys' kinds (checked at compile time).
template <std::size_t R, class... A>
std::string render_row(const A&... args) {
  constexpr std::size_t r = R;
  static_assert(sizeof...(A) == kTemplates[r].key_count(), "one argument per key of the row");
  static_assert(detail::kinds_match<r, A...>(std::index_sequence_for<A...>{}), "arguments of the row's kinds");
  const Arg list[] = {detail::arg_of(args)...};
  return render(kTemplates[r], list);
}

}  // namespace dv::sql_text
