// A table's rows as a dump's INSERT statements, value by value as a read
// hands them over: each row on a line of its own after the head, BATCH rows
// a statement, each row put into the script once it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/server_version.h"
#include "dump/script_sink.h"
#include "export/cells/insert_batcher.h"

namespace dv::dump {

// Unsigned values past the signed range and DECIMAL digits are written as
// texts, as the engine's cells hold them.
class InsertBatches final : public export_::InsertBatcher {
 public:
  InsertBatches(ScriptSink& out, dv::db::ServerFlavour family, std::string_view le, std::uint64_t batch);

  // Before the first value: HEAD opens every statement ("INSERT INTO ...
  // VALUES"); FIRST is put once before the first row.
  void start(std::string head, std::string first = {});
  // The largest integer of column INDEX is kept (largest()).
  void watch(std::size_t index) { watched_ = index; }
  // About ROWS rows will come (the server's estimate): once the first rows
  // tell their length, the script is told how much text to expect.
  void expect_rows(std::uint64_t rows) { expected_rows_ = rows; }

  void integer(std::int64_t v) override;

  std::optional<std::int64_t> largest() const { return largest_; }

 private:
  bool statement_ended() override;
  bool row_ended() override;
  void put();

  ScriptSink& out_;
  std::string le_;
  std::string first_;
  bool first_put_ = false;
  std::uint64_t expected_rows_ = 0;
  std::uint64_t bytes_ = 0;  // of the rows put
  std::optional<std::size_t> watched_;
  std::optional<std::int64_t> largest_;
};

}  // namespace dv::dump
