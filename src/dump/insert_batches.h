// A table's rows as a dump's INSERT statements, value by value as a read
// hands them over: each row on a line of its own after the head, BATCH rows
// a statement, each row put into the script once it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/row_values.h"
#include "db/server_version.h"
#include "dump/script_sink.h"

namespace dv::exchange {

class InsertBatches final : public dv::db::RowValueSink {
 public:
  InsertBatches(ScriptSink& out, dv::db::ServerFlavour family, std::string_view le, std::uint64_t batch)
      : out_(out), family_(family), le_(le), batch_(batch) {}

  // Before the first value: HEAD opens every statement ("INSERT INTO ...
  // VALUES"); FIRST is put once before the first row.
  void start(std::string head, std::string first = {});
  // The largest integer of column INDEX is kept (largest()).
  void watch(std::size_t index) { watched_ = index; }
  // About ROWS rows will come (the server's estimate): once the first rows
  // tell their length, the script is told how much text to expect.
  void expect_rows(std::uint64_t rows) { expected_rows_ = rows; }
  // The character set of each column (MySQL family), where it has one: a
  // ucs2 text that arrives as bytes goes back as its own.
  void charsets(std::vector<std::string> by_column) { charsets_ = std::move(by_column); }

  void null() override;
  void boolean(bool v) override;
  void integer(std::int64_t v) override;
  // Unsigned values past the signed range and DECIMAL digits are written as
  // texts, as the engine's cells hold them.
  void unsigned_integer(std::uint64_t v) override;
  void floating(double v) override;
  void decimal(std::string_view digits) override;
  void text(std::string_view v) override;
  void bytes(std::string_view v) override;
  bool end_row() override;

  // Ends the open statement, if any.
  void finish();
  std::uint64_t rows() const { return rows_; }
  std::optional<std::int64_t> largest() const { return largest_; }

 private:
  std::string& value();

  ScriptSink& out_;
  dv::db::ServerFlavour family_;
  std::string_view le_;
  std::uint64_t batch_;
  std::string head_;
  std::string first_;
  std::string row_;
  std::size_t column_ = 0;  // values of the open row
  std::uint64_t in_statement_ = 0;
  std::uint64_t rows_ = 0;
  std::uint64_t expected_rows_ = 0;
  std::uint64_t bytes_ = 0;  // of the rows put
  std::vector<std::string> charsets_;
  std::optional<std::size_t> watched_;
  std::optional<std::int64_t> largest_;
};

}  // namespace dv::exchange
