/*
 * Reads back the header that build_crud_procedure writes and compares its two hashes with the
 * present state. The text check needs only the SQL and rebuilds the hashed text from its lines;
 * the schema check needs a session, from which it reads the table's columns. Both start from the
 * first line that carries the CRUD header.
 */
#include "procgen/crud/crud_drift.h"

#include <vector>

#include "core/text/blank.h"
#include "db/manager/manager.h"
#include "procgen/crud/crud_frame.h"
#include "procgen/crud/crud_options.h"
#include "procgen/procgen_names.h"

namespace dv::procgen::crud {

namespace {

// Must stay the beginning of the header that build_crud_procedure writes, or no generated
// procedure is recognised.
constexpr std::string_view kCrudHeader = "-- dravolin:kind=crud_procedure";
constexpr std::string_view kMarker = "-- dravolin:";

// Lines at line feeds, a CR before one dropped; a final line feed opens no
// empty last line.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The lines are views into the text, which must outlive them. "a\r\n\nb" gives "a", an empty
  // line and "b"; an empty text gives no line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    if (lf == std::string_view::npos) lf = text.size();
    std::size_t end = lf;
    if (lf < text.size() && end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

bool starts_after_space(std::string_view line, std::string_view prefix) {
  return dv::text::trim_white_space_start(line).starts_with(prefix);
}

std::optional<std::string_view> first_header(const std::vector<std::string_view>& lines) {
  for (std::string_view l : lines)
    if (starts_after_space(l, kCrudHeader)) return l;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> crud_header_value(std::string_view line, std::string_view key) {
  const std::string prefix = std::string(key) + "=";
  std::size_t start = 0;
  for (;;) {
    const std::size_t semi = line.find(';', start);
    // Cutting at each semicolon is sound because encode_header_value writes one inside a name as
    // %3B. The first piece begins with the comment marker, so "kind" is not found as a key.
    const std::string_view piece = dv::text::trim(line.substr(start, semi == std::string_view::npos ? semi : semi - start));
    if (piece.starts_with(prefix)) return std::string(piece.substr(prefix.size()));
    if (semi == std::string_view::npos) return std::nullopt;
    start = semi + 1;
  }
}

dv::Expected<bool> crud_procedure_drift(std::string_view sql) {
  const auto lines = text_lines(sql);
  const auto header = first_header(lines);
  if (!header) return dv::unexpected(std::string("Dravolin CRUD meta verisi bulunamadı."));
  const auto hash = crud_header_value(*header, "hash");
  if (!hash) return dv::unexpected(std::string("Meta veride hash yok."));
  std::string body;
  bool first = true;
  for (std::string_view l : lines) {
    // The hash was taken before the header was put on top, so marker lines are left out. Joining
    // with a bare line feed makes a text stored with CRLF hash like the generated one.
    if (starts_after_space(l, kMarker)) continue;
    if (!first) body += '\n';
    body += l;
    first = false;
  }
  while (!body.empty() && body.back() == ';') body.pop_back();
  // The generated text ends in END with nothing after it. Semicolons go first and blanks second,
  // so "END ;" is hashed as "END".
  body.resize(dv::text::trim_end(body).size());
  return short_sha256_hex(body) != *hash;
}

dv::Expected<std::optional<bool>> check_crud_schema_drift(dv::db::DbManager& manager,
                                                          const dv::db::ConnectionHandle& handle,
                                                          const std::string& database, std::string_view sql) {
  const auto lines = text_lines(sql);
  const auto header = first_header(lines);
  // An empty optional means the question does not apply, and an error means that the session or
  // the table could not be read. The header is examined first, so SQL without one costs no
  // database call.
  if (!header) return std::optional<bool>();
  const auto table = crud_header_value(*header, "table");
  const auto schema = crud_header_value(*header, "schema");
  if (!table || !schema) return std::optional<bool>();
  auto kind = manager.engine_kind_of(handle);
  if (!kind) return dv::unexpected(kind.error().message());
  if (*kind != dv::db::EngineKind::Mysql) return std::optional<bool>();
  // The header holds the table but no database, so the caller names it. Only the table is decoded,
  // as the schema hash is written without encoding.
  auto def = manager.get_table_def(handle, database, decode_header_value(*table));
  if (!def) return dv::unexpected(def.error().message());
  return std::optional<bool>(crud_schema_hash(def->columns) != *schema);
}

}  // namespace dv::procgen::crud
