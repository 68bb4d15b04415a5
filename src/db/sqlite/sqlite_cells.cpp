/*
 * Turns the current row of a statement into typed cells or JSON. A column's declared type is first
 * reduced to a TypeName; each value is then converted by that type if its storage class fits, and
 * by the storage class alone if not, since SQLite lets a column hold values of other types. Both
 * outputs go through the one convert template and differ only in the sink, so a change there
 * affects both. The type list must come from the same statement as the cells.
 */
#include "db/sqlite/sqlite_cells.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

#include "core/text/ascii.h"
#include "core/text/utf8.h"
#include "db/cell_sinks.h"
#include "db/sqlite/sqlite_datetime_text.h"

namespace dv::db::sqlite {
namespace {

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The text is asked for before its length, because the call may convert the value and so change
// its byte count. The view points into SQLite's memory and must be used before the statement is
// stepped again.
std::string_view text_of(sqlite3_stmt* stmt, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  int n = sqlite3_column_bytes(stmt, col);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

}  // namespace

std::string_view type_name_text(TypeName t) {
  switch (t) {
    case TypeName::Null: return "NULL";
    case TypeName::Integer: return "INTEGER";
    case TypeName::Real: return "REAL";
    case TypeName::Text: return "TEXT";
    case TypeName::Blob: return "BLOB";
    case TypeName::Boolean: return "BOOLEAN";
    case TypeName::Date: return "DATE";
    case TypeName::Time: return "TIME";
    case TypeName::DateTime: return "DATETIME";
  }
  return "NULL";
}

// SQLite gives no declared type for an expression such as COUNT(*); Null then means that the
// storage class decides, not that the value is null.
TypeName type_name_of_declared(const char* declared) {
  return declared ? type_name_of_declared(std::string_view(declared)) : TypeName::Null;
}

TypeName type_name_of_declared(std::string_view declared) {
  if (declared.empty()) return TypeName::Null;
  const std::string d = text::ascii_lower(declared);
  // Whole names are tested before parts of names, and the order of the part tests matters:
  // "floating point" becomes Integer because "int" is looked for before "floa". "varchar(20)"
  // becomes Text, while "decimal(10,2)" and "datetime(6)" match nothing and give Null.
  if (d == "int4" || d == "int8") return TypeName::Integer;
  if (d == "bool" || d == "boolean") return TypeName::Boolean;
  if (d == "date") return TypeName::Date;
  if (d == "time") return TypeName::Time;
  if (d == "datetime" || d == "timestamp") return TypeName::DateTime;
  if (contains(d, "int")) return TypeName::Integer;
  if (contains(d, "char") || contains(d, "clob") || contains(d, "text")) return TypeName::Text;
  if (contains(d, "blob")) return TypeName::Blob;
  if (contains(d, "real") || contains(d, "floa") || contains(d, "doub")) return TypeName::Real;
  return TypeName::Null;
}

std::vector<TypeName> column_type_names(sqlite3_stmt* stmt) {
  int n = sqlite3_column_count(stmt);
  std::vector<TypeName> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(type_name_of_declared(sqlite3_column_decltype(stmt, i)));
  return out;
}

std::vector<ColumnMeta> sqlite_column_metas(sqlite3_stmt* stmt, const std::vector<TypeName>& types) {
  std::vector<ColumnMeta> out;
  out.reserve(types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    const char* name = sqlite3_column_name(stmt, static_cast<int>(i));
    out.push_back(ColumnMeta{name ? name : "", std::string(type_name_text(types[i]))});
  }
  return out;
}

namespace {

// A text or a bytes value by its storage class: TEXT keeps its UTF-8
// bytes as they are (SQLite converts nothing when asked for the text).
template <class Sink>
void hand_bytes(sqlite3_stmt* stmt, int col, int storage, Sink& sink) {
  if (storage == SQLITE_TEXT) return sink.bytes(text_of(stmt, col));
  // SQLite returns a null pointer for a zero-length blob; it is handed on as empty bytes, not as a
  // null cell.
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, col));
  const int n = sqlite3_column_bytes(stmt, col);
  sink.bytes(p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view());
}

// Returns whether the sink received a value. On false the sink is untouched, so the caller can
// still hand over the value in another form; a cell must be handed over once.
template <class Sink>
bool hand_reformatted(const std::optional<std::string>& s, Sink& sink) {
  if (!s) return false;
  hand_plain_text(*s, sink);
  return true;
}

// The one conversion of a value, handed to a sink of db/cell_sinks.h.
template <class Sink>
void convert(sqlite3_stmt* stmt, int col, TypeName type, Sink& sink) {
  // The data count is 0 when the statement has no current row, so reading before the first row or
  // after the last gives null.
  if (col < 0 || col >= sqlite3_data_count(stmt)) return sink.null();
  // The storage class is read before any value, since SQLite leaves it undefined after a type
  // conversion.
  const int storage = sqlite3_column_type(stmt, col);
  if (storage == SQLITE_NULL) return sink.null();

  // A case that breaks leaves the value to the storage switch below: 'abc' in an INTEGER column
  // comes out as text instead of being forced to 0.
  switch (type) {
    case TypeName::Boolean:
      if (storage == SQLITE_INTEGER) return sink.boolean(sqlite3_column_int64(stmt, col) != 0);
      break;
    case TypeName::Blob:
      // Text stored in a BLOB column is handed over as bytes too, so the column keeps one kind of
      // value for both.
      if (storage == SQLITE_BLOB || storage == SQLITE_TEXT) return hand_bytes(stmt, col, storage, sink);
      break;
    case TypeName::Date:
      if (storage == SQLITE_TEXT) {
        const std::string_view t = text_of(stmt, col);
        // A date already in the reply's form is passed on as a view, without building a new
        // string.
        if (is_reply_date(t)) return hand_plain_text(t, sink);
        if (hand_reformatted(reformat_date(t), sink)) return;
      }
      break;
    case TypeName::Time:
      if (storage == SQLITE_TEXT && hand_reformatted(reformat_time(text_of(stmt, col)), sink)) return;
      break;
    case TypeName::DateTime: {
      // Each storage class has its own reading: text is reformatted, an integer is taken as an
      // epoch value and a float as a Julian day. If that yields nothing, the stored value is shown
      // as it is.
      std::optional<std::string> s;
      if (storage == SQLITE_TEXT) s = reformat_datetime(text_of(stmt, col));
      else if (storage == SQLITE_INTEGER) s = datetime_from_epoch(sqlite3_column_int64(stmt, col));
      else if (storage == SQLITE_FLOAT) s = datetime_from_julian(sqlite3_column_double(stmt, col));
      if (hand_reformatted(s, sink)) return;
      break;
    }
    case TypeName::Integer:
      if (storage == SQLITE_INTEGER) return sink.integer(sqlite3_column_int64(stmt, col));
      break;
    case TypeName::Real:
      if (storage == SQLITE_FLOAT) return sink.floating(sqlite3_column_double(stmt, col));
      break;
    case TypeName::Null:
    case TypeName::Text:
      break;
  }

  switch (storage) {
    case SQLITE_TEXT: return hand_text_or_bytes(text_of(stmt, col), sink);
    case SQLITE_INTEGER: return sink.integer(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: return sink.floating(sqlite3_column_double(stmt, col));
    // NULL has already returned above, so only a blob gets here.
    default: return hand_bytes(stmt, col, storage, sink);
  }
}

}  // namespace

CellValue sqlite_cell_value(sqlite3_stmt* stmt, int col, TypeName type) {
  CellBuilder b;
  convert(stmt, col, type, b);
  return std::move(b.cell);
}

CellValue sqlite_cell_at(sqlite3_stmt* stmt, const std::vector<TypeName>& types, std::size_t col) {
  // A row can have fewer columns than the result it joins; the cells it lacks become null.
  if (col >= types.size()) return std::monostate{};
  return sqlite_cell_value(stmt, static_cast<int>(col), types[col]);
}

void write_sqlite_cell_json(sqlite3_stmt* stmt, const std::vector<TypeName>& types, std::size_t col,
                            std::string& out) {
  JsonCellWriter w{out};
  // The same rule as in sqlite_cell_at, so the JSON and the cells agree on short rows.
  if (col >= types.size()) return w.null();
  convert(stmt, static_cast<int>(col), types[col], w);
}

}  // namespace dv::db::sqlite
