/*
 * Reads a PortableType from an object with kind and details or from a two-element array. json_read
 * settles the kind first, because read_content needs it to choose between a null and an object,
 * and fields_of then names the members that read_field stores. The result is built in a local
 * value and assigned to the caller's at the end.
 */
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

// Must stay in step with fields_of: the kinds listed here are exactly those for which it returns a
// count of 0.
bool is_unit(K k) {
  return k == K::Float || k == K::Double || k == K::Boolean || k == K::Date || k == K::Uuid || k == K::Json;
}

// The variant's fields in declared order.
struct Fields {
  // Just the first `count` names are filled; a one-field variant leaves the second empty.
  std::array<std::string_view, 2> names;
  std::size_t count;
};

Fields fields_of(K k) {
  switch (k) {
    case K::TinyInt: case K::SmallInt: case K::Int: case K::BigInt: return {{"unsigned"}, 1};
    case K::Decimal: return {{"precision", "scale"}, 2};
    case K::Char: case K::VarChar: case K::Binary: case K::VarBinary: return {{"length"}, 1};
    case K::Text: case K::Blob: return {{"max_bytes"}, 1};
    case K::Time: case K::DateTime: case K::DateTimeTz: return {{"precision"}, 1};
    case K::Enum: case K::Set: return {{"values"}, 1};
    case K::Custom: return {{"raw_sql"}, 1};
    default: return {{}, 0};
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
    // The keys come from fields_of, so what is left here is raw_sql. A new field name needs its
    // own branch above, or it would be read into raw_sql.
    dv::json::read(c, out.raw_sql);
  }
}

void read_content(Cursor& c, PortableType& out) {
  if (is_unit(out.kind)) {
    // A unit kind takes null as its content, as in ["Date", null]; an object there is an error,
    // even an empty one.
    if (c.kind() != Kind::Null) c.fail_invalid_type("unit variant PortableType::" + name_of(out.kind));
    c.next();
    return;
  }
  if (c.kind() != Kind::Object) c.fail_invalid_type("struct variant PortableType::" + name_of(out.kind));
  dv::json::detail::with_argument_text(c, [&](dv::json::ArgumentCursor& in_place) {
    const auto fields = fields_of(out.kind);
    std::array<std::string_view, 2> texts{};
    dv::json::detail::member_texts(in_place, fields.names.data(), texts.data(), fields.count);
    // The two-field variant's keys, precision and scale, are in byte order.
    for (std::size_t i = 0; i < fields.count; ++i) {
      // An empty text marks a member that was not found, as a JSON value has at least one
      // character.
      if (texts[i].empty()) continue;
      dv::json::ArgumentCursor value(texts[i]);
      read_field(value, out, fields.names[i]);
    }
    // Runs after the values are read, so a malformed precision is reported before a missing scale.
    // A missing max_bytes is accepted and stays unset, so {"kind": "Text", "details": {}} is
    // valid.
    for (std::size_t i = 0; i < fields.count; ++i)
      if (texts[i].empty() && fields.names[i] != "max_bytes")
        in_place.fail_last("missing field `" + std::string(fields.names[i]) + "`");
  });
}

}  // namespace

void json_read(Cursor& c, PortableType& out) {
  PortableType t;
  if (c.kind() == Kind::Object) {
    // The kind decides how the details read, whichever comes first.
    dv::json::detail::with_argument_text(c, [&](dv::json::ArgumentCursor& in_place) {
      static constexpr std::array<std::string_view, 2> names = {"kind", "details"};
      std::array<std::string_view, 2> texts{};
      dv::json::detail::member_texts(in_place, names.data(), texts.data(), names.size());
      if (texts[0].empty()) in_place.fail_last("missing field `kind`");
      dv::json::ArgumentCursor kind(texts[0]);
      dv::json::read(kind, t.kind);
      // Details may be left out for unit kinds alone: {"kind": "Date"} reads, {"kind": "Int"}
      // fails.
      if (!texts[1].empty()) {
        dv::json::ArgumentCursor details(texts[1]);
        read_content(details, t);
      } else if (!is_unit(t.kind)) {
        in_place.fail_last("missing field `details`");
      }
    });
  } else if (c.kind() == Kind::Array) {
    c.enter_array();
    if (!c.next_element()) c.fail_last("invalid length 0, expected " + std::string(kTagged));
    if (c.kind() != Kind::String) c.fail_invalid_type("variant identifier");
    dv::json::read(c, t.kind);
    // Unlike the object form, the array needs its second element even for a unit kind.
    if (!c.next_element()) c.fail_last("invalid length 1, expected " + std::string(kTagged));
    read_content(c, t);
    if (c.next_element()) c.fail_too_long();
  } else {
    c.fail_invalid_type(kTagged);
  }
  out = std::move(t);
}

}  // namespace dv::migrate
