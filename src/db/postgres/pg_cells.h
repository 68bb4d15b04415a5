// How PostgreSQL result columns are named and their values converted. Rows
// arrive in the server's text form, which the connection's pinned settings
// keep stable; each value is read by its column's type.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "core/text/utf8.h"
#include "db/cell_sinks.h"
#include "db/datetime_text.h"
#include "db/json_out.h"
#include "db/postgres/pg_json_text.h"
#include "db/records.h"

namespace dv::db::postgres {

class PgConnection;

enum class PgReading { Text, Bool, Int, Float, Numeric, Json, Timestamp, TimestampTz, Date, Time, Bytea };
PgReading pg_reading_of(unsigned type_oid);

// The server's date and time texts in the reply's forms (db/datetime_text.h)
// and, for instants, the same in UTC followed by "+00:00"; years before the
// era are written negative ("-0043" for 44 BC). False when the text is not
// of the form (infinity, for one).
bool pg_reformat_date(std::string_view text, std::string& out);
bool pg_reformat_time(std::string_view text, std::string& out);
bool pg_reformat_timestamp(std::string_view text, bool with_zone, std::string& out);
// The bytes of a bytea text, hex ("\x...") or escape form.
bool pg_decode_bytea(std::string_view text, std::string& out);

// The one conversion of a value, handed to a sink (see cell_sinks.h). A
// value its reading rejects falls through to text.
template <class Sink>
void pg_convert(PgReading reading, std::string_view v, Sink& sink, std::string& scratch) {
  switch (reading) {
    case PgReading::Bool:
      if (v == "t") return sink.boolean(true);
      if (v == "f") return sink.boolean(false);
      break;
    case PgReading::Int: {
      std::int64_t i;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), i);
      if (ec == std::errc() && end == v.data() + v.size()) return sink.integer(i);
      break;
    }
    case PgReading::Float: {
      double d;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      if (ec == std::errc() && end == v.data() + v.size()) return sink.floating(d);
      break;
    }
    case PgReading::Numeric: return hand_number_text(v, sink);
    case PgReading::Json:
      scratch.clear();
      if (compact_json(v, scratch)) return sink.text(scratch);
      break;
    case PgReading::Timestamp:
    case PgReading::TimestampTz:
      if (pg_reformat_timestamp(v, reading == PgReading::TimestampTz, scratch)) return hand_plain_text(scratch, sink);
      break;
    case PgReading::Date:
      if (has_date_shape(v)) return hand_plain_text(v, sink);  // already the reply's form
      if (pg_reformat_date(v, scratch)) return hand_plain_text(scratch, sink);
      break;
    case PgReading::Time:
      if (pg_reformat_time(v, scratch)) return hand_plain_text(scratch, sink);
      break;
    case PgReading::Bytea:
      scratch.clear();
      if (pg_decode_bytea(v, scratch)) return sink.bytes(scratch);
      break;
    case PgReading::Text: break;
  }
  // The server sends UTF-8; a caller's own client_encoding could still
  // bring other bytes, which stay bytes rather than become broken text.
  hand_text_or_bytes(v, sink);
}

// The columns of a result and the conversion of its values.
class PgRowReader {
 public:
  // Takes the column types of the result (any row of it).
  void bind(const PGresult* result);
  bool bound() const { return bound_; }
  std::size_t column_count() const { return readings_.size(); }
  // Names as the server labels them, types by the connection's names.
  std::vector<ColumnMeta> column_metas(const PGresult* result, const PgConnection& conn) const;

  template <class Sink>
  void convert(const PGresult* result, int row, std::size_t column, Sink& sink) {
    if (column >= readings_.size() || PQgetisnull(result, row, static_cast<int>(column))) return sink.null();
    const int c = static_cast<int>(column);
    pg_convert(readings_[column],
               std::string_view(PQgetvalue(result, row, c), static_cast<std::size_t>(PQgetlength(result, row, c))),
               sink, scratch_);
  }
  // Never fails: a column outside the row is Null.
  CellValue cell(const PGresult* result, int row, std::size_t column);
  void write_json(const PGresult* result, int row, std::size_t column, std::string& out);

 private:
  std::vector<PgReading> readings_;
  std::string scratch_;
  bool bound_ = false;
};

}  // namespace dv::db::postgres
