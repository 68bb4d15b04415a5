/*
 * Turns a cursor's current value, or a name that was not expected, into the wording of a read
 * error. The fail functions append what the concrete cursor's position() returns and throw the
 * result as a ReadError. fail_invalid_type goes through describe(), which asks the cursor for its
 * kind and passes the matching scalar to one of the describe helpers. Those helpers and the
 * unknown-name builders depend only on their arguments, so they can be used without a cursor.
 */
#include "core/json/cursor.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace dv::json {

void Cursor::fail(std::string message) const { throw ReadError{message + position(false)}; }

void Cursor::fail_last(std::string message) const { throw ReadError{message + position(true)}; }

// Call this while the offending value is still current, since describe() reads it through the
// cursor.
void Cursor::fail_invalid_type(std::string_view expected) const {
  fail("invalid type: " + describe() + ", expected " + std::string(expected));
}

std::string Cursor::describe() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return get_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return describe_unsigned(get_unsigned());
    case Kind::Signed: return describe_signed(get_signed());
    case Kind::Float: return describe_float(get_float());
    case Kind::String: return describe_string(get_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

std::string describe_unsigned(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }

std::string describe_signed(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }

namespace {

// Shortest round-trip digits, laid out as messages have always shown them:
// plain decimals with ".0" between 1e-5 and 1e16, exponent form outside.
std::string format_float(double v) {
  // NaN and infinities have no digits or exponent, so they must be gone before the text is split
  // at 'e'.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double; 64
  // bytes hold any such result.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits += c;
  int exp10 = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
  int length = static_cast<int>(digits.size());
  // For 1234.5 the digits are "12345" and exp10 is 3, so kk is 4 and k is -1: four digits stand
  // before the point, one after it.
  int kk = exp10 + 1;  // position of the decimal point after the first digit
  int k = kk - length;
  // No digit falls behind the point: 1500 has digits "15", kk 4 and k 2, giving "1500.0".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 1e-5 has kk -4, giving "0.00001"; 1e-6 has kk -5 and takes the exponent form below.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

void append_escaped_char(std::string& out, unsigned cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
  out += buf;
}

}  // namespace

std::string describe_float(double v) { return "floating point `" + format_float(v) + "`"; }

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up do not compare as below 0x20 where char is signed.
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      append_escaped_char(out, c);
    } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      // C1 control characters are shown escaped too.
      append_escaped_char(out, static_cast<unsigned char>(s[i + 1]));
      // U+0080 to U+009F are encoded as C2 and a byte equal to the code point, so that byte is
      // consumed here too.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// COUNT must be at least 1 for a meaningful text; unknown_variant and unknown_field handle zero
// before calling.
std::string one_of(const std::string_view* names, std::size_t count) {
  auto tick = [](std::string_view n) {
    std::string s;
    s.reserve(n.size() + 2);
    s += '`';
    s += n;
    s += '`';
    return s;
  };
  if (count == 1) return tick(names[0]);
  if (count == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

std::string unknown_variant(std::string_view given, const std::string_view* names, std::size_t count) {
  std::string head = "unknown variant `" + std::string(given) + "`, ";
  if (count == 0) return head + "there are no variants";
  return head + "expected " + one_of(names, count);
}

std::string unknown_field(std::string_view given, const std::string_view* names, std::size_t count) {
  std::string head = "unknown field `" + std::string(given) + "`, ";
  if (count == 0) return head + "there are no fields";
  return head + "expected " + one_of(names, count);
}

}  // namespace dv::json
