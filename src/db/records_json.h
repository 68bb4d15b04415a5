// Compact JSON of the result records, written straight into a reply text.
#pragma once

#include <string>
#include <vector>

#include "core/expected.h"
#include "core/json/cursor.h"
#include "core/json/record.h"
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
// row (its columns from metas()), and every row gets one cell per column,
// written by write_cell(i).
class StreamedRows {
 public:
  explicit StreamedRows(std::string& out) : out_(out) {}

  template <class Metas, class WriteCell>
  void row(Metas&& metas, WriteCell&& write_cell) {
    reserve_reply_room(out_);
    if (rows_ == 0) {
      const std::vector<ColumnMeta> m = metas();
      columns_ = m.size();
      write_query_result_head(out_, m);
    } else {
      out_ += ',';
    }
    out_ += '[';
    for (std::size_t i = 0; i < columns_; ++i) {
      if (i) out_ += ',';
      write_cell(i);
    }
    out_ += ']';
    ++rows_;
  }

  // Closes the text; a result without rows still gets its (empty) head.
  void finish(u128 execution_time_ms) {
    if (rows_ == 0) write_query_result_head(out_, {});
    write_query_result_tail(out_, rows_, execution_time_ms);
  }

  std::uint64_t rows() const { return rows_; }

 private:
  std::string& out_;
  std::size_t columns_ = 0;
  std::uint64_t rows_ = 0;
};

// Consumes the result: rows are freed as they are written, so the reply text
// and the rows are never both held in full.
std::string query_result_to_json(QueryResult r);
std::string exec_result_to_json(const ExecResult& r);

// Reading cells sent by the page: null, true/false, an integer within the
// signed 64-bit range (Int), any other number (Float), a string (Text), or
// an array of integers 0 to 255 (Bytes); anything else is refused.
void read_cell_value(dv::json::Cursor& c, CellValue& out);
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

}  // namespace dv::db
