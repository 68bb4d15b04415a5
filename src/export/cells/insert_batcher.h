// Multi-row INSERT statements built value by value as a read hands them
// over: the opening text, then rows "  (v, v)" joined by "," and a line
// end, each statement closed by ";", the line end and the after-text. The
// formats that write them differ only in where a statement ends and how a
// value is written, so they bring those two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/row_values.h"

namespace dv::export_ {

// How each kind of value reads back in one format's INSERT.
class InsertLiterals {
 public:
  virtual ~InsertLiterals() = default;
  virtual void null(std::string& out) const = 0;
  virtual void boolean(std::string& out, bool v) const = 0;
  virtual void integer(std::string& out, std::int64_t v) const = 0;
  virtual void unsigned_integer(std::string& out, std::uint64_t v) const = 0;
  virtual void floating(std::string& out, double v) const = 0;
  virtual void decimal(std::string& out, std::string_view digits) const = 0;
  virtual void text(std::string& out, std::string_view v) const = 0;
  virtual void bytes(std::string& out, std::string_view v) const = 0;
};

// Where a statement ends; a zero leaves that rule out.
struct InsertCut {
  std::uint64_t rows = 0;       // after this many rows
  std::size_t reach_bytes = 0;  // after the row that brings its text to this many bytes
  // Before the row that would take it, ";" and line end included, past
  // this many bytes; a row alone still goes.
  std::size_t limit_bytes = 0;
};

class InsertBatcher : public dv::db::RowValueSink {
 public:
  InsertBatcher(std::unique_ptr<const InsertLiterals> literals, InsertCut cut, std::string line_end = "\n",
                std::string after = {});

  // Opens every statement: "INSERT INTO `t` (`a`) VALUES" and its line end.
  // Set before the first value.
  void start(std::string open) { open_ = std::move(open); }
  // The character set of each column, where it has one: a ucs2 text that
  // arrives as bytes goes back as its own.
  void charsets(std::vector<std::string> by_column) { charsets_ = std::move(by_column); }

  void null() override;
  void boolean(bool v) override;
  void integer(std::int64_t v) override;
  void unsigned_integer(std::uint64_t v) override;
  void floating(double v) override;
  void decimal(std::string_view digits) override;
  void text(std::string_view v) override;
  void bytes(std::string_view v) override;
  bool end_row() override;

  // Ends the open statement, if any; false where statement_ended() said so.
  bool finish();

  // What was written and not yet taken: every row once it ends. The owner
  // drains it whenever it likes; the cut rules count on regardless.
  std::string& pending() { return text_; }
  std::uint64_t rows() const { return rows_; }
  std::uint64_t rows_in_statement() const { return in_statement_; }

 protected:
  // The values written so far in the open row.
  std::size_t values_in_row() const { return column_; }
  // A statement's closing text was just appended; false stops the read.
  virtual bool statement_ended() { return true; }
  // A row (and any statement it ended) was just appended; false stops the read.
  virtual bool row_ended() { return true; }

 private:
  std::string& value();

  std::unique_ptr<const InsertLiterals> literals_;
  InsertCut cut_;
  std::string line_end_;
  std::string after_;
  std::string open_;
  std::string row_;
  std::string text_;
  std::vector<std::string> charsets_;
  std::size_t column_ = 0;  // values of the open row
  std::uint64_t in_statement_ = 0;
  std::size_t statement_bytes_ = 0;  // of the open statement, its closing text left out
  std::uint64_t rows_ = 0;
};

}  // namespace dv::export_
