/*
 * Builds multi-row INSERT statements from values handed over one at a time. Each value is written
 * by the literal writer into the current row, and end_row adds that row to the text, cutting the
 * statement where a limit asks for it. After the last row finish has to be called, or the open
 * statement stays without its semicolon.
 */
#include "export/cells/insert_batcher.h"

#include "export/cells/cell_values.h"

namespace dv::export_ {

InsertBatcher::InsertBatcher(std::unique_ptr<const InsertLiterals> literals, InsertCut cut, std::string line_end,
                             std::string after)
    : literals_(std::move(literals)), cut_(cut), line_end_(std::move(line_end)), after_(std::move(after)) {}

std::string& InsertBatcher::value() {
  if (column_++ > 0) {
    row_ += ", ";
  } else {
    row_.assign(1, '(');
  }
  return row_;
}

void InsertBatcher::null() { literals_->null(value()); }
void InsertBatcher::boolean(bool v) { literals_->boolean(value(), v); }
void InsertBatcher::integer(std::int64_t v) { literals_->integer(value(), v); }
void InsertBatcher::unsigned_integer(std::uint64_t v) { literals_->unsigned_integer(value(), v); }
void InsertBatcher::floating(double v) { literals_->floating(value(), v); }
void InsertBatcher::decimal(std::string_view digits) { literals_->decimal(value(), digits); }
void InsertBatcher::text(std::string_view v) { literals_->text(value(), v); }

void InsertBatcher::bytes(std::string_view v) {
  // Read before value() advances the counter, so it is this value's own column.
  const std::size_t at = column_;
  std::string& out = value();
  if (at < charsets_.size() && append_mysql_recoded_text(out, v, charsets_[at])) return;
  literals_->bytes(out, v);
}

bool InsertBatcher::end_row() {
  if (column_ == 0) value();  // a row without columns
  column_ = 0;
  row_ += ')';
  ++rows_;
  const std::size_t closing = 1 + line_end_.size();
  // A lambda because the answer changes once finish() resets the counter: the row then pays for
  // the opening text, not for a comma. The 2 is the indent.
  const auto joined = [&] { return (in_statement_ == 0 ? open_.size() : 1 + line_end_.size()) + 2 + row_.size(); };
  // Tested before the row is added; a single row over the limit still goes out, alone.
  if (in_statement_ > 0 && cut_.limit_bytes > 0 && statement_bytes_ + joined() + closing > cut_.limit_bytes) {
    if (!finish()) return false;
  }
  statement_bytes_ += joined();
  if (in_statement_ == 0) {
    text_ += open_;
  } else {
    text_ += ',';
    text_ += line_end_;
  }
  text_ += "  ";
  text_ += row_;
  ++in_statement_;
  if ((cut_.rows > 0 && in_statement_ >= cut_.rows) ||
      (cut_.reach_bytes > 0 && statement_bytes_ >= cut_.reach_bytes)) {
    if (!finish()) return false;
  }
  return row_ended();
}

bool InsertBatcher::finish() {
  if (in_statement_ == 0) return true;
  text_ += ';';
  text_ += line_end_;
  text_ += after_;
  in_statement_ = 0;
  statement_bytes_ = 0;
  return statement_ended();
}

}  // namespace dv::export_
