// Compact JSON of the result records, written straight into a reply text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "core/json/cursor.h"
#include "core/json/record.h"
#include "db/catalog_records.h"
#include "db/records.h"

namespace dv::db {

void write_cell_json(std::string& out, const CellValue& cell);
void write_query_result_json(std::string& out, const QueryResult& r);

// The parts of a QueryResult's text around its rows, for writers that
// stream rows in between: head ends inside the "rows" array.
void write_query_result_head(std::string& out, const std::vector<ColumnMeta>& columns);
void write_query_result_tail(std::string& out, std::uint64_t affected_rows, u128 execution_time_ms);
// Called before each streamed row: grows the text in large steps. Unused
// capacity is never touched, while every regrowth copies the whole text.
void reserve_reply_room(std::string& out);

// The rows of a streamed QueryResult text: the head goes before the first
// row (its columns from metas(), or given to begin()), and every row gets
// one cell per column, written by write_cell(i).
class StreamedRows {
 public:
  // Told of the result's first rows while the rest is still to come: TEXT
  // is the result's text of them, without its tail. Answering false asks
  // to be told again later.
  using FirstRows = std::function<bool(std::string_view text, std::uint64_t rows)>;

  explicit StreamedRows(std::string& out) : out_(out), from_(out.size()) {}

  // The head now: a result of no rows keeps its columns.
  void begin(const std::vector<ColumnMeta>& columns) {
    if (started_) return;
    columns_ = columns.size();
    write_query_result_head(out_, columns);
    started_ = true;
  }

  template <class Metas, class WriteCell>
  void row(Metas&& metas, WriteCell&& write_cell) {
    reserve_reply_room(out_);
    if (!started_) {
      begin(metas());
    } else if (rows_ > 0) {
      out_ += ',';
    }
    out_ += '[';
    for (std::size_t i = 0; i < columns_; ++i) {
      if (i) out_ += ',';
      write_cell(i);
    }
    out_ += ']';
    ++rows_;
    if (first_) note_row();
  }
  // A held row, its cells moved from.
  void row(Row& cells);

  // FIRST hears of the first ROWS rows (fewer once BYTES of text are
  // written) as soon as they are, and again every ROWS rows after while it
  // answers false.
  void watch_first(std::uint64_t rows, std::size_t bytes, FirstRows first);

  // Closes the text; a result without rows still gets its (empty) head,
  // and its affected_rows are the rows the statement changed.
  void finish(u128 execution_time_ms, std::uint64_t changed = 0) {
    finish_as(rows_ == 0 ? changed : rows_, execution_time_ms);
  }
  void finish_as(std::uint64_t affected_rows, u128 execution_time_ms) {
    begin({});
    write_query_result_tail(out_, affected_rows, execution_time_ms);
  }

  std::uint64_t rows() const { return rows_; }
  // Where the text goes, for a cell writer.
  std::string& text() { return out_; }

 private:
  void note_row();

  std::string& out_;
  const std::size_t from_;
  bool started_ = false;
  std::size_t columns_ = 0;
  std::uint64_t rows_ = 0;
  FirstRows first_;
  std::uint64_t first_rows_ = 0;
  std::size_t first_bytes_ = 0;
  std::size_t first_end_ = 0;  // where the first rows' text ends, once known
  std::uint64_t first_count_ = 0;
  std::uint64_t next_ask_ = 0;
};

// Consumes the result: rows are freed as they are written, so the reply text
// and the rows are never both held in full.
std::string query_result_to_json(QueryResult r);
std::string exec_result_to_json(const ExecResult& r);

// Reading cells sent by the page: null, true/false, an integer within the
// signed 64-bit range (Int), any other number (Float), a string (Text), or
// an array of integers 0 to 255 (Bytes); anything else is refused.
void read_cell_value(dv::json::Cursor& c, CellValue& out);
// The same cell without a copy of its text: TEXT views the cursor's string
// (valid until the cursor reads the next one); BYTES is reused from cell to
// cell. A held CellValue is viewed the same way (view_cell).
struct CellView {
  CellKind kind = CellKind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double floating = 0;
  std::string_view text;
  Bytes bytes;
};
void read_cell_view(dv::json::Cursor& c, CellView& out);
void view_cell(const CellValue& cell, CellView& out);
dv::Expected<CellValue> read_cell_value(const nlohmann::ordered_json& value);

// A list of cells as one readable argument (the generic reader cannot reach
// a reader for CellValue itself, which is a std::variant).
struct CellList {
  std::vector<CellValue> cells;
};
void json_read(dv::json::Cursor& c, CellList& out);

constexpr auto json_record(dv::json::Tag<ColumnMeta>) {
  using dv::json::field;
  return dv::json::record<ColumnMeta>("ColumnMeta", field("name", &ColumnMeta::name),
                                      field("data_type", &ColumnMeta::data_type));
}

// The catalog and table records, written by the one record writer
// (dv::json::write): every member, in field order, absent values as null.
// The compact text of ColumnDef is hashed by the CRUD generator, so its form
// is fixed to the byte.
constexpr auto json_record(dv::json::Tag<DatabaseEntry>) {
  using dv::json::field;
  return dv::json::record<DatabaseEntry>("DatabaseEntry", field("name", &DatabaseEntry::name),
                                         field("table_count", &DatabaseEntry::table_count));
}
constexpr auto json_record(dv::json::Tag<DiagramEntry>) {
  using dv::json::field;
  return dv::json::record<DiagramEntry>("DiagramEntry", field("name", &DiagramEntry::name),
                                        field("table_count", &DiagramEntry::table_count));
}
constexpr auto json_record(dv::json::Tag<ObjectEntry>) {
  using dv::json::field;
  return dv::json::record<ObjectEntry>("ObjectEntry", field("name", &ObjectEntry::name),
                                       field("kind", &ObjectEntry::kind));
}
constexpr auto json_record(dv::json::Tag<RoutineEntry>) {
  using dv::json::field;
  return dv::json::record<RoutineEntry>(
      "RoutineEntry", field("name", &RoutineEntry::name), field("kind", &RoutineEntry::kind),
      field("parameters", &RoutineEntry::parameters), field("return_type", &RoutineEntry::return_type),
      field("definer", &RoutineEntry::definer), field("sql_security", &RoutineEntry::sql_security),
      field("created_at", &RoutineEntry::created_at), field("modified_at", &RoutineEntry::modified_at),
      field("dependencies", &RoutineEntry::dependencies));
}
constexpr auto json_record(dv::json::Tag<RoutineDefinition>) {
  using dv::json::field;
  return dv::json::record<RoutineDefinition>("RoutineDefinition", field("name", &RoutineDefinition::name),
                                             field("type", &RoutineDefinition::type),
                                             field("definition", &RoutineDefinition::definition));
}
constexpr auto json_record(dv::json::Tag<UserEntry>) {
  using dv::json::field;
  return dv::json::record<UserEntry>("UserEntry", field("user", &UserEntry::user), field("host", &UserEntry::host),
                                     field("is_local", &UserEntry::is_local));
}

// "Int", ..., {"Decimal":{"precision":p,"scale":s}}, {"Varchar":{"length":n}},
// {"Raw":"text"}.
dv::json::Json json_write(const DataType& t);

constexpr auto json_record(dv::json::Tag<ColumnDef>) {
  using dv::json::field;
  return dv::json::record<ColumnDef>(
      "ColumnDef", field("name", &ColumnDef::name), field("data_type", &ColumnDef::data_type),
      field("nullable", &ColumnDef::nullable), field("primary_key", &ColumnDef::primary_key),
      field("auto_increment", &ColumnDef::auto_increment), field("generated", &ColumnDef::generated),
      field("invisible", &ColumnDef::invisible), field("unique", &ColumnDef::unique),
      field("default_value", &ColumnDef::default_value), field("comment", &ColumnDef::comment));
}
constexpr auto json_record(dv::json::Tag<IndexDef>) {
  using dv::json::field;
  return dv::json::record<IndexDef>("IndexDef", field("name", &IndexDef::name), field("columns", &IndexDef::columns),
                                    field("unique", &IndexDef::unique), field("index_type", &IndexDef::index_type));
}
constexpr auto json_record(dv::json::Tag<ForeignKeyDef>) {
  using dv::json::field;
  return dv::json::record<ForeignKeyDef>(
      "ForeignKeyDef", field("name", &ForeignKeyDef::name), field("columns", &ForeignKeyDef::columns),
      field("referenced_table", &ForeignKeyDef::referenced_table),
      field("referenced_columns", &ForeignKeyDef::referenced_columns), field("on_delete", &ForeignKeyDef::on_delete),
      field("on_update", &ForeignKeyDef::on_update));
}
constexpr auto json_record(dv::json::Tag<TableDef>) {
  using dv::json::field;
  return dv::json::record<TableDef>("TableDef", field("name", &TableDef::name), field("columns", &TableDef::columns),
                                    field("indexes", &TableDef::indexes),
                                    field("foreign_keys", &TableDef::foreign_keys), field("engine", &TableDef::engine),
                                    field("charset", &TableDef::charset), field("comment", &TableDef::comment));
}

// The compact text of a record as the page receives it; bytes that are not
// UTF-8 (a comment in a legacy code page) become U+FFFD.
std::string record_text(const dv::json::Json& value);
// The text of a list of columns, the input of the CRUD schema hash.
std::string column_defs_json(const std::vector<ColumnDef>& columns);

// A grid edit sent by the page: an object or an array in field order; `key`
// and `values` may be left out (empty), never null.
constexpr auto json_record(dv::json::Tag<ColumnValue>) {
  using dv::json::field;
  return dv::json::record<ColumnValue>("ColumnValue", field("column", &ColumnValue::column),
                                       field("value", &ColumnValue::value));
}
constexpr auto json_record(dv::json::Tag<DataChange>) {
  using dv::json::field;
  return dv::json::record<DataChange>("DataChange", field("kind", &DataChange::kind),
                                      field("key", &DataChange::key, dv::json::Default),
                                      field("values", &DataChange::values, dv::json::Default));
}

// The reply of call_procedure, its members camelCase; each result set in the
// QueryResult form, written straight into the text.
std::string procedure_call_result_to_json(const ProcedureCallResult& r);

}  // namespace dv::db

namespace dv::json {
// A cell read wherever a record holds one (the value of a ColumnValue):
// CellValue is a std::variant, so the reader finds this through Cursor.
inline void json_read(Cursor& c, dv::db::CellValue& out) { dv::db::read_cell_value(c, out); }
}  // namespace dv::json
