#include "migrate/portable_type.h"

#include <array>
#include <string_view>

#include "core/json/key_order.h"

namespace dv::migrate {

namespace {

using dv::json::Cursor;
using dv::json::Json;
using dv::json::Kind;
using K = PortableKind;

constexpr std::string_view kTagged = "adjacently tagged enum PortableType";

bool is_unit(K k) {
  return k == K::Float || k == K::Double || k == K::Boolean || k == K::Date || k == K::Uuid || k == K::Json;
}

// The variant's fields in declared order.
std::vector<std::string_view> fields_of(K k) {
  switch (k) {
    case K::TinyInt: case K::SmallInt: case K::Int: case K::BigInt: return {"unsigned"};
    case K::Decimal: return {"precision", "scale"};
    case K::Char: case K::VarChar: case K::Binary: case K::VarBinary: return {"length"};
    case K::Text: case K::Blob: return {"max_bytes"};
    case K::Time: case K::DateTime: case K::DateTimeTz: return {"precision"};
    case K::Enum: case K::Set: return {"values"};
    case K::Custom: return {"raw_sql"};
    default: return {};
  }
}

std::string name_of(K k) { return std::string(dv::json::enum_text(k)); }

void read_field(Cursor& c, PortableType& out, std::string_view key) {
  if (key == "unsigned") {
    dv::json::read(c, out.is_unsigned);
  } else if (key == "precision") {
    dv::json::read(c, out.precision);
  } else if (key == "scale") {
    dv::json::read(c, out.scale);
  } else if (key == "length") {
    dv::json::read(c, out.length);
  } else if (key == "max_bytes") {
    dv::json::read(c, out.max_bytes);
  } else if (key == "values") {
    dv::json::read(c, out.values);
  } else {
    dv::json::read(c, out.raw_sql);
  }
}

void read_content(Cursor& c, PortableType& out) {
  if (is_unit(out.kind)) {
    if (c.kind() != Kind::Null) c.fail_invalid_type("unit variant PortableType::" + name_of(out.kind));
    c.next();
    return;
  }
  if (c.kind() != Kind::Object) c.fail_invalid_type("struct variant PortableType::" + name_of(out.kind));
  const auto fields = fields_of(out.kind);
  std::array<bool, 2> seen{};
  dv::json::detail::with_sorted_cursor(c, [&](Cursor& s) {
    s.enter_object();
    std::string_view key;
    while (s.next_key(key)) {
      bool matched = false;
      for (std::size_t i = 0; i < fields.size() && !matched; ++i) {
        if (fields[i] != key) continue;
        matched = true;
        seen[i] = true;
        read_field(s, out, fields[i]);
      }
      if (!matched) s.skip();
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i] != "max_bytes") s.fail_last("missing field `" + std::string(fields[i]) + "`");
  });
}

void read_tagged(Cursor& c, PortableType& out);

}  // namespace

void json_read(Cursor& outer, PortableType& out) {
  dv::json::detail::with_sorted_cursor(outer, [&](Cursor& c) { read_tagged(c, out); });
}

namespace {

void read_tagged(Cursor& c, PortableType& out) {
  PortableType t;
  if (c.kind() == Kind::Object) {
    bool have_kind = false;
    std::optional<Json> details;  // met before the kind: read once it is known
    bool details_read = false;
    c.enter_object();
    std::string_view key;
    while (c.next_key(key)) {
      if (key == "kind") {
        dv::json::read(c, t.kind);
        have_kind = true;
      } else if (key == "details") {
        if (have_kind) {
          read_content(c, t);
          details_read = true;
        } else {
          details.emplace();
          dv::json::read(c, *details);
        }
      } else {
        c.skip();
      }
    }
    if (!have_kind) c.fail_last("missing field `kind`");
    if (details) {
      dv::json::SortedValueCursor inner(*details);
      read_content(inner, t);
    } else if (!details_read && !is_unit(t.kind)) {
      c.fail_last("missing field `details`");
    }
  } else if (c.kind() == Kind::Array) {
    c.enter_array();
    if (!c.next_element()) c.fail_last("invalid length 0, expected " + std::string(kTagged));
    if (c.kind() != Kind::String) c.fail_invalid_type("variant identifier");
    dv::json::read(c, t.kind);
    if (!c.next_element()) c.fail_last("invalid length 1, expected " + std::string(kTagged));
    read_content(c, t);
    if (c.next_element()) c.fail_too_long();
  } else {
    c.fail_invalid_type(kTagged);
  }
  out = std::move(t);
}

}  // namespace

}  // namespace dv::migrate
