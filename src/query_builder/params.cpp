/*
 * Reads parameter values from JSON and puts them as SQL literals in place of {{name}} marks.
 * rewrite_placeholders does the scanning and calls back for each valid name; bind_literals
 * supplies a callback that looks the name up and turns its value into NULL, a quoted string or a
 * plain number. extract_placeholders has a scan of its own, which ends quietly where the rewriting
 * one fails.
 */
#include "query_builder/params.h"

#include <optional>
#include <utility>

#include "core/json/reader.h"
#include "core/json/value_cursor.h"
#include "core/text/blank.h"
#include "core/text/number.h"
#include "db/quoting/quoting.h"

namespace dv::query_builder {
namespace {

constexpr std::string_view kUnclosed = "Kapanmamış {{ parametre ifadesi var.";

std::string invalid_name_text(std::string_view name) {
  return "Geçersiz parametre adı: '" + std::string(name) + "'. Sadece harf, rakam ve _ kullan.";
}

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The value of a text or number kind: a JSON string, read as one would be.
std::string read_value_text(const dv::json::Json& value) {
  dv::json::ValueCursor c(value);
  std::string out;
  dv::json::read(c, out);
  return out;
}

void check_null_value(const dv::json::Json& value) {
  if (value.is_null()) return;
  dv::json::ValueCursor c(value);
  c.fail_invalid_type("null");
}

// Only the escaping rule matters here, so the dialects outside the MySQL family share the Postgres
// one.
dv::db::ServerFlavour literal_family(QbDialect dialect) {
  return is_mysql_family(dialect) ? dv::db::ServerFlavour::Mysql : dv::db::ServerFlavour::Postgresql;
}

// The number's text as written, or nothing when it is no decimal number.
std::optional<std::string> number_text(std::string_view raw) {
  const std::string_view v = dv::text::trim(raw);
  if (v.empty()) return std::nullopt;
  // The number goes into the SQL without quotes, so words like nan and hex forms like 0x1F are
  // turned away before the grammar is checked. The text is not converted on the way, so no digits
  // are lost.
  for (char c : v)
    if (!dv::text::is_ascii_digit(c) && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E')
      return std::nullopt;
  if (!dv::text::is_decimal_number(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

void json_read(dv::json::Cursor& c, ParamValue& out) {
  ParamValue v;
  if (c.kind() == dv::json::Kind::Array) {
    c.enter_array();
    std::size_t count = 0;
    // The kind comes first in an array, so the value can be judged at once. Both elements are
    // required, even for null: ["null"] fails with length 1.
    if (c.next_element()) {
      dv::json::read(c, v.kind);
      ++count;
      if (c.next_element()) {
        ++count;
        dv::json::Json value;
        dv::json::read(c, value);
        if (v.kind == ParamKind::Null) check_null_value(value);
        else v.value = read_value_text(value);
      }
    }
    if (count < 2) c.fail_last("invalid length " + std::to_string(count) + ", expected struct ParamValue with 2 elements");
    if (c.next_element()) c.fail_too_long();
    out = std::move(v);
    return;
  }
  if (c.kind() != dv::json::Kind::Object) c.fail_invalid_type("struct ParamValue");
  c.enter_object();
  bool has_kind = false;
  // The keys may come in either order, so the value is held as raw JSON until the kind is known.
  std::optional<dv::json::Json> value;
  std::string_view key;
  while (c.next_key(key)) {
    if (key == "kind") {
      dv::json::read(c, v.kind);
      has_kind = true;
    } else if (key == "value") {
      value.emplace();
      dv::json::read(c, *value);
    } else {
      c.skip();
    }
  }
  if (!has_kind) c.fail_last("missing field `kind`");
  if (v.kind == ParamKind::Null) {
    if (value) check_null_value(*value);
  } else {
    // The next line dereferences the optional, so this call must not return when the value is
    // absent.
    if (!value) c.fail_last("missing field `value`");
    v.value = read_value_text(*value);
  }
  out = std::move(v);
}

bool is_placeholder_name(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name[0]) || name[0] == '_')) return false;
  for (char c : name.substr(1))
    if (!is_ascii_letter(c) && !dv::text::is_ascii_digit(c) && c != '_') return false;
  return true;
}

std::string qb_text_literal(QbDialect dialect, std::string_view text) {
  return dv::db::quote_literal_doubled(literal_family(dialect), text);
}

// Names are compared after trimming: {{a}} {{ b }} {{a}} {{1x}} {{c}} gives a and b, since the
// scan stops at 1x and does not reach c.
std::vector<std::string> extract_placeholders(std::string_view text) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) return names;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) return names;
    const std::string_view name = dv::text::trim(text.substr(open + 2, close - open - 2));
    if (!is_placeholder_name(name)) return names;
    bool known = false;
    for (const auto& n : names) known = known || n == name;
    if (!known) names.emplace_back(name);
    at = close + 2;
  }
}

dv::Expected<std::string> rewrite_placeholders(
    std::string_view text, const std::function<dv::Expected<std::string>(const std::string&)>& replace) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) {
      out += text.substr(at);
      return out;
    }
    out += text.substr(at, open - at);
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) return dv::unexpected(std::string(kUnclosed));
    const std::string name(dv::text::trim(text.substr(open + 2, close - open - 2)));
    if (!is_placeholder_name(name)) return dv::unexpected(invalid_name_text(name));
    // The scan goes on behind the closing braces in the input, so braces inside a replacement are
    // copied as they are and not expanded again.
    auto piece = replace(name);
    if (!piece) return dv::unexpected(std::move(piece).error());
    out += *piece;
    at = close + 2;
  }
}

dv::Expected<std::string> bind_literals(std::string_view text, QbDialect dialect, const ParamValues& values) {
  return rewrite_placeholders(text, [&](const std::string& name) -> dv::Expected<std::string> {
    const auto found = values.find(name);
    // Each name in the text needs a value, while values for names that the text does not use are
    // ignored.
    if (found == values.end()) return dv::unexpected("'" + name + "' parametresi için değer girilmedi.");
    const ParamValue& v = found->second;
    switch (v.kind) {
      case ParamKind::Null: return std::string("NULL");
      case ParamKind::Text: return qb_text_literal(dialect, v.value);
      case ParamKind::Number: break;
    }
    // A number given as " 42 " is written as 42; text that is not a decimal number is refused, not
    // quoted.
    auto number = number_text(v.value);
    if (!number) return dv::unexpected("'" + name + "' için geçerli bir sayı gir.");
    return std::move(*number);
  });
}

}  // namespace dv::query_builder
