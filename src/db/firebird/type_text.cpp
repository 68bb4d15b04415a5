/*
 * Turns the numeric type code of a catalogue row into SQL text. The code picks the branch; integer
 * storage with a scale goes through a helper that writes precision and scale, and character types
 * add their length. An unknown code still gives a text, so the function has no failure result.
 */
#include "db/firebird/type_text.h"

namespace dv::db::firebird {

namespace {

// RDB$FIELD_TYPE codes.
enum Code : std::int64_t {
  Smallint = 7, Integer = 8, Float = 10, Date = 12, Time = 13, Char = 14, Bigint = 16, Boolean = 23,
  Decfloat16 = 24, Decfloat34 = 25, Int128 = 26, Double = 27, Timestamp = 35, Varchar = 37, Blob = 261,
};

// The digits an integer of the storage holds when the catalogue gives none.
std::int64_t storage_precision(std::int64_t type) {
  // Each number is the count of decimal digits that always fit: 9999 fits a 16-bit integer, 99999
  // does not. The default serves Bigint.
  switch (type) {
    case Smallint: return 4;
    case Integer: return 9;
    case Int128: return 38;
    default: return 18;
  }
}

// A scaled integer keeps both numbers: NUMERIC(9,2), never a bare NUMERIC(2),
// which would read as a precision of 2 and no decimals.
std::string scaled(std::int64_t type, std::optional<std::int64_t> sub_type, std::optional<std::int64_t> precision,
                   std::int64_t scale) {
  const std::int64_t p = precision && *precision > 0 ? *precision : storage_precision(type);
  // The catalogue stores decimal places as a negative scale. Bigint with sub-type 2, precision 15
  // and scale -4 gives DECIMAL(15,4).
  const std::int64_t s = scale < 0 ? -scale : scale;
  return std::string(sub_type == 2 ? "DECIMAL(" : "NUMERIC(") + std::to_string(p) + "," + std::to_string(s) + ")";
}

}  // namespace

std::string firebird_type_text(std::int64_t field_type, std::optional<std::int64_t> sub_type,
                               std::optional<std::int64_t> precision, std::optional<std::int64_t> scale,
                               std::optional<std::int64_t> char_length) {
  // An absent scale counts as 0, which selects the bare integer name; sub-type and precision are
  // then not looked at.
  const std::int64_t s = scale.value_or(0);
  const std::string length = std::to_string(char_length.value_or(0));
  switch (field_type) {
    case Smallint: return s != 0 ? scaled(field_type, sub_type, precision, s) : "SMALLINT";
    case Integer: return s != 0 ? scaled(field_type, sub_type, precision, s) : "INTEGER";
    case Bigint: return s != 0 ? scaled(field_type, sub_type, precision, s) : "BIGINT";
    case Int128: return s != 0 ? scaled(field_type, sub_type, precision, s) : "INT128";
    case Float: return "FLOAT";
    case Double: return "DOUBLE PRECISION";
    case Date: return "DATE";
    case Time: return "TIME";
    case Timestamp: return "TIMESTAMP";
    case Char: return "CHAR(" + length + ")";
    case Varchar: return "VARCHAR(" + length + ")";
    case Blob: return sub_type == 1 ? "BLOB SUB_TYPE TEXT" : "BLOB";
    case Boolean: return "BOOLEAN";
    case Decfloat16: return "DECFLOAT(16)";
    case Decfloat34: return "DECFLOAT(34)";
    // The code stays in the text, so type 99 reads UNKNOWN(99).
    default: return "UNKNOWN(" + std::to_string(field_type) + ")";
  }
}

}  // namespace dv::db::firebird
