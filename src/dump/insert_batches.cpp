/*
 * Turns a table's values into INSERT text and hands it to the script sink row by row. The base
 * batcher formats values through ScriptLiterals into a pending buffer; row_ended() and
 * statement_ended() move that buffer to the sink through put() and answer false once the sink is
 * halted. start() has to come before the first value, since it sets the head of the statements.
 */
#include "dump/insert_batches.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "export/cells/cell_values.h"

namespace dv::dump {

namespace {

// Rows whose length stands for the rest.
constexpr std::uint64_t kSampleRows = 256;

class ScriptLiterals final : public export_::InsertLiterals {
 public:
  explicit ScriptLiterals(dv::db::ServerFlavour family) : family_(family) {}
  void null(std::string& out) const override { export_::SqlLiteral{out, family_}.null(); }
  void boolean(std::string& out, bool v) const override { export_::SqlLiteral{out, family_}.boolean(v); }
  void integer(std::string& out, std::int64_t v) const override { export_::SqlLiteral{out, family_}.integer(v); }
  void unsigned_integer(std::string& out, std::uint64_t v) const override {
    // The largest 64-bit value has 20 digits, so the buffer holds any input and to_chars cannot
    // fail.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    text(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  }
  void floating(std::string& out, double v) const override { export_::SqlLiteral{out, family_}.floating(v); }
  void decimal(std::string& out, std::string_view digits) const override { text(out, digits); }
  void text(std::string& out, std::string_view v) const override { export_::SqlLiteral{out, family_}.text(v); }
  void bytes(std::string& out, std::string_view v) const override { export_::SqlLiteral{out, family_}.bytes(v); }

 private:
  dv::db::ServerFlavour family_;
};

}  // namespace

InsertBatches::InsertBatches(ScriptSink& out, dv::db::ServerFlavour family, std::string_view le, std::uint64_t batch)
    : InsertBatcher(std::make_unique<ScriptLiterals>(family), {.rows = batch}, std::string(le)), out_(out), le_(le) {}

// FIRST is only kept here. put() writes it along with the first text, so a table without rows
// never gets it.
void InsertBatches::start(std::string head, std::string first) {
  head += le_;
  InsertBatcher::start(std::move(head));
  first_ = std::move(first);
}

void InsertBatches::integer(std::int64_t v) {
  InsertBatcher::integer(v);
  // The base call has already counted this value, so its index is one less: for column 0 the count
  // is 1.
  if (watched_ && *watched_ == values_in_row() - 1) largest_ = largest_ ? std::max(*largest_, v) : v;
}

void InsertBatches::put() {
  if (pending().empty()) return;
  if (!first_put_) {
    first_put_ = true;
    if (!first_.empty()) out_.put(first_);
  }
  out_.put(pending());
  bytes_ += pending().size();
  pending().clear();
}

bool InsertBatches::statement_ended() {
  put();
  return !out_.halted();
}

bool InsertBatches::row_ended() {
  put();
  // The larger estimate is required because the unsigned subtraction below would wrap otherwise.
  // With 10256 rows expected and 25600 bytes after 256 rows, a row takes 100 bytes, 10000 are
  // left, and 1500000 bytes are announced.
  if (rows() == kSampleRows && expected_rows_ > rows()) {
    // Half again the guess: an estimate too high costs address space only,
    // one too low a copy of the script.
    const std::uint64_t left = expected_rows_ - rows();
    out_.expect(static_cast<std::size_t>(bytes_ / rows() * left / 2 * 3));
  }
  return !out_.halted();
}

}  // namespace dv::dump
