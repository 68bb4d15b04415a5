// Cell conversions shared by everything that moves rows into a server: the
// kind of value a target column takes, a source cell turned into that kind,
// a text field turned into a cell, a double as SQL-friendly text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/expected.h"
#include "db/catalog_records.h"
#include "db/records.h"
#include "db/server_version.h"

namespace dv::export_ {

// LocalTime: a date-time or time without a zone; a zero UTC offset at the
// end of a text (a zoned source's, which arrives in UTC) is dropped, since
// MariaDB refuses it.
enum class ValueKind { Integer, Decimal, Boolean, Text, LocalTime };

// Column name (exact) to the kind its column takes.
using ColumnKindMap = std::unordered_map<std::string, ValueKind>;

ValueKind value_kind_of_column(const dv::db::DataType& type);
void column_kind_map_insert(ColumnKindMap& map, std::string name, ValueKind kind);

struct KindedColumn {
  std::string name;
  std::size_t position = 0;  // of the cell in every source row
  ValueKind kind = ValueKind::Text;
  bool operator==(const KindedColumn&) const = default;
};

// The source columns that the target has (and the selection names, when
// given), in source order.
std::vector<KindedColumn> column_kind_lookup(const std::vector<dv::db::ColumnMeta>& columns,
                                             const std::unordered_set<std::string>* selection,
                                             const ColumnKindMap& map);

// Never fails: a text that does not parse stays the same text.
dv::db::CellValue convert_cell_to_kind(const dv::db::CellValue& cell, ValueKind kind);

// Shortest round-trip digits without exponent; NaN and infinities as quoted
// names ('NaN', 'inf', '-inf') so they stand as SQL string literals.
std::string format_float_cell(double x);
void append_float_cell(std::string& out, double x);

// Shortest round-trip digits without exponent while MariaDB reads the fixed
// form back exactly (at most 65 digits, 38 of them after the point), else
// in exponent form; NaN and infinities as NULL, which a dump's DOUBLE
// column takes.
void append_dump_double(std::string& out, double x);

// The bytes a MySQL-family server gave for a text of a ucs2 column that
// UTF-8 cannot carry (a lone UTF-16 surrogate arrives as its three bytes,
// ED BE 84, which no UTF-8 reader takes back): the text's own ucs2 bytes
// as "_ucs2 0xDF84". False, and nothing written, for another character set
// or bytes that are no sequence of such code points.
bool append_mysql_recoded_text(std::string& out, std::string_view bytes, std::string_view charset);

// Two upper-case hexadecimal digits per byte.
std::string hex_upper(const dv::db::Bytes& bytes);
void append_hex_upper(std::string& out, const dv::db::Bytes& bytes);
void append_hex_upper(std::string& out, std::string_view bytes);

// A cell as the family's server reads it back in an INSERT: PostgreSQL and
// Firebird refuse 1 for a boolean, SQLite and Firebird read 0x... as a
// number, PostgreSQL 15 refuses it for bytea, MariaDB refuses a bare 0x for
// empty bytes; SQL Server keeps Unicode text only in N'...'. A double is
// its shortest round-trip text, with an exponent where that is shorter.
std::string sql_cell_literal(const dv::db::CellValue& cell, dv::db::ServerFlavour family);
// The same literal appended to OUT.
void append_sql_cell_literal(std::string& out, const dv::db::CellValue& cell, dv::db::ServerFlavour family);
// The same literals appended value by value, as an engine's cell conversion
// hands them over (see db/cell_sinks.h), without a cell in between.
struct SqlLiteral {
  std::string& out;
  dv::db::ServerFlavour family;
  void null();
  void boolean(bool v);
  void integer(std::int64_t v);
  void floating(double v);
  void text(std::string_view v);
  void bytes(std::string_view v);
};

dv::Expected<dv::db::CellValue> parse_text_cell(std::string_view text, ValueKind kind);

std::string qualified_table_name(dv::db::ServerFlavour family, std::string_view table,
                                 const std::optional<std::string>& schema);

}  // namespace dv::export_
