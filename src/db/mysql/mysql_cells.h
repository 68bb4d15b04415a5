// How MySQL/MariaDB result columns are named and their values converted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mysql.h>

#include "core/text/utf8.h"
#include "db/cell_sinks.h"
#include "db/json_out.h"
#include "db/records.h"
#include "db/row_values.h"

namespace dv::db::mysql {

// The column's type name as the page shows it ("INT UNSIGNED", "VARCHAR", ...).
std::string mysql_type_name(const MYSQL_FIELD& field);

// Bound output buffers for one result set of a prepared statement; after
// each fetch, cell(i) converts column i of the current row.
class MysqlRowReader {
 public:
  // Binds the statement's result; false when the client refused the binding.
  bool bind(MYSQL_STMT* stmt, MYSQL_RES* metadata);

  std::size_t column_count() const { return columns_.size(); }
  // The names of the result the server sent with this execution, where a
  // change of the table since the prepare left the statement's own stale
  // (the client keeps them and takes only the new types). True when any was.
  bool take_sent_names(const MYSQL* m);
  std::vector<ColumnMeta> column_metas() const;
  // A value no reading accepts is Null. A long value the client could not
  // fetch in full leaves fetch_error() set: the row must not be used.
  CellValue cell(MYSQL_STMT* stmt, std::size_t index);
  // The same value appended as JSON text, without building a CellValue.
  void write_json(MYSQL_STMT* stmt, std::size_t index, std::string& out);

  // The one conversion of a value, handed to a sink with null, boolean,
  // integer, floating, text (valid UTF-8) and bytes.
  template <class Sink>
  void convert(MYSQL_STMT* stmt, std::size_t index, Sink& sink);

  // Set once a value of the current row could not be read; cleared by bind.
  const std::optional<std::string>& fetch_error() const { return fetch_error_; }

 private:
  enum class Reading { Null, Int, Bool, UInt, Year, Float, Double, Decimal, DateTime, Date, Time, Bit, Text, Binary };
  struct Column {
    std::string name;
    std::string type_name;
    Reading reading = Reading::Null;
    unsigned bit_width = 0;
    enum_field_types type = MYSQL_TYPE_NULL;
    // Filled by the client on every fetch.
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
    union {
      std::int64_t i64;
      double f64;
      float f32;
      MYSQL_TIME time;
    } fixed{};
    std::vector<char> buffer;  // variable-length values
  };

  std::string take_bytes(MYSQL_STMT* stmt, std::size_t index, Column& c);
  // The value's bytes: a view of the bound buffer, or of spill when the
  // value was longer than the buffer.
  std::string_view value_bytes(MYSQL_STMT* stmt, std::size_t index, std::string& spill);

  std::vector<Column> columns_;
  std::vector<MYSQL_BIND> binds_;
  std::optional<std::string> fetch_error_;
};

// One value of a row read by the text protocol (the few texts a server
// refuses to prepare), converted as the prepared reading converts its type:
// numbers as numbers, bytes of binary columns as bytes, text otherwise.
CellValue mysql_text_cell(const MYSQL_FIELD& field, const char* data, unsigned long length);
// The same value appended as JSON text, without building a CellValue.
void mysql_write_text_json(const MYSQL_FIELD& field, const char* data, unsigned long length, std::string& out);

// The text forms of date and time values: "%Y-%m-%d %H:%M:%S" with the
// fraction when it is not zero (3 digits for whole milliseconds, else 6).
std::string_view format_mysql_datetime(const MYSQL_TIME& t, ShortText& out);
std::string_view format_mysql_date(const MYSQL_TIME& t, ShortText& out);
// Signed, and hours beyond 23 kept as they are ("-01:00:00", "838:59:59").
std::string_view format_mysql_time(const MYSQL_TIME& t, ShortText& out);

template <class Sink>
void MysqlRowReader::convert(MYSQL_STMT* stmt, std::size_t index, Sink& sink) {
  if (index >= columns_.size()) return sink.null();
  Column& c = columns_[index];
  if (c.is_null) return sink.null();
  ShortText t;
  std::string spill;
  switch (c.reading) {
    case Reading::Null: return sink.null();
    case Reading::Bool:
      if constexpr (ExactIntegerSink<Sink>) return sink.integer(c.fixed.i64);
      return sink.boolean(c.fixed.i64 != 0);
    case Reading::Int:
    case Reading::Year: return sink.integer(c.fixed.i64);
    case Reading::UInt: {
      const auto u = static_cast<std::uint64_t>(c.fixed.i64);
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return sink.integer(c.fixed.i64);
      if constexpr (ExactIntegerSink<Sink>) return sink.unsigned_integer(u);
      return sink.text(std::to_string(u));  // beyond a signed cell: its exact digits
    }
    case Reading::Float: return sink.floating(static_cast<double>(c.fixed.f32));
    case Reading::Double: return sink.floating(c.fixed.f64);
    case Reading::DateTime: return hand_plain_text(format_mysql_datetime(c.fixed.time, t), sink);
    case Reading::Date: return hand_plain_text(format_mysql_date(c.fixed.time, t), sink);
    case Reading::Time: return hand_plain_text(format_mysql_time(c.fixed.time, t), sink);
    case Reading::Decimal:
      if constexpr (ExactIntegerSink<Sink>) return sink.decimal(value_bytes(stmt, index, spill));
      return hand_number_text(value_bytes(stmt, index, spill), sink);
    case Reading::Bit: {
      const std::string_view raw = value_bytes(stmt, index, spill);
      if (c.bit_width > 63 || raw.size() > 8) return sink.bytes(raw);
      std::uint64_t v = 0;
      for (unsigned char b : raw) v = (v << 8) | b;
      return sink.integer(static_cast<std::int64_t>(v));
    }
    case Reading::Text: return hand_text_or_bytes(value_bytes(stmt, index, spill), sink);
    case Reading::Binary: return sink.bytes(value_bytes(stmt, index, spill));
  }
  sink.null();
}

}  // namespace dv::db::mysql
