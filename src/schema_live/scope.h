// The tables one introspection reads, as the page sends them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/record.h"

namespace dv::schema_live {

struct IntrospectScope {
  std::vector<std::string> tables;  // empty: every table
  bool include_views = false;       // carried; no step consults it
  bool operator==(const IntrospectScope&) const = default;
};

constexpr auto json_record(dv::json::Tag<IntrospectScope>) {
  using dv::json::field;
  using T = IntrospectScope;
  return dv::json::record<T>("IntrospectScope", field("tables", &T::tables),
                             field("include_views", &T::include_views))
      .all_default();
}

// The scope of a "scopeJson" argument: absent, null or blank gives every
// table; a text that does not read fails "Kapsam JSON hatası: {reader's text}".
Expected<IntrospectScope> read_scope_argument(const std::optional<std::string>& text);

}  // namespace dv::schema_live
