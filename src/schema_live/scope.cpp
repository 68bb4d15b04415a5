/*
 * Reads the scope argument of an introspection, with a default for missing text and an error for
 * malformed JSON.
 */
#include "schema_live/scope.h"

#include "core/json/reader.h"
#include "core/text/blank.h"

namespace dv::schema_live {

Expected<IntrospectScope> read_scope_argument(const std::optional<std::string>& text) {
  // Blank text is not valid JSON, so it must be caught before the reader.
  if (!text || text::is_blank(*text)) return IntrospectScope{};
  auto scope = json::read_text<IntrospectScope>(*text);
  if (!scope) return unexpected("Kapsam JSON hatası: " + scope.error());
  return scope;
}

}  // namespace dv::schema_live
