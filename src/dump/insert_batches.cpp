#include "dump/insert_batches.h"

#include <algorithm>
#include <charconv>

#include "export/cells/cell_values.h"

namespace dv::exchange {

namespace {

// Rows whose length stands for the rest.
constexpr std::uint64_t kSampleRows = 256;

}  // namespace

void InsertBatches::start(std::string head, std::string first) {
  head_ = std::move(head);
  first_ = std::move(first);
}

std::string& InsertBatches::value() {
  if (column_++ > 0) {
    row_ += ", ";
    return row_;
  }
  if (in_statement_ == 0) {
    row_ = head_;
  } else {
    row_ = ",";
  }
  row_ += le_;
  row_ += "  (";
  return row_;
}

void InsertBatches::null() { SqlLiteral{value(), family_}.null(); }
void InsertBatches::boolean(bool v) { SqlLiteral{value(), family_}.boolean(v); }

void InsertBatches::integer(std::int64_t v) {
  SqlLiteral{value(), family_}.integer(v);
  if (watched_ && *watched_ == column_ - 1) largest_ = largest_ ? std::max(*largest_, v) : v;
}

void InsertBatches::unsigned_integer(std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  text(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void InsertBatches::floating(double v) { SqlLiteral{value(), family_}.floating(v); }
void InsertBatches::decimal(std::string_view digits) { text(digits); }
void InsertBatches::text(std::string_view v) { SqlLiteral{value(), family_}.text(v); }
void InsertBatches::bytes(std::string_view v) {
  const std::size_t at = column_;
  std::string& out = value();
  if (at < charsets_.size() && append_mysql_recoded_text(out, v, charsets_[at])) return;
  SqlLiteral{out, family_}.bytes(v);
}

bool InsertBatches::end_row() {
  if (column_ == 0) value();  // a row without columns
  column_ = 0;
  row_ += ')';
  if (++in_statement_ == batch_) {
    row_ += ';';
    row_ += le_;
    in_statement_ = 0;
  }
  if (rows_++ == 0 && !first_.empty()) out_.put(first_);
  out_.put(row_);
  bytes_ += row_.size();
  if (rows_ == kSampleRows && expected_rows_ > rows_) {
    // Half again the guess: an estimate too high costs address space only,
    // one too low a copy of the script.
    const std::uint64_t left = expected_rows_ - rows_;
    out_.expect(static_cast<std::size_t>(bytes_ / rows_ * left / 2 * 3));
  }
  return true;
}

void InsertBatches::finish() {
  if (in_statement_ == 0) return;
  out_.put(";");
  out_.put(le_);
  in_statement_ = 0;
}

}  // namespace dv::exchange
