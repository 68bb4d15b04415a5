/*
 * Writes result rows and records as compact JSON and reads cells back from it. A held result is
 * written in one go, a streamed one row by row through StreamedRows; both use the same head, tail
 * and CellWriter, so their texts have one form. The order must be head, rows, tail, because the
 * head leaves the rows array open and the tail closes it. Cells coming in are first read into a
 * CellView, which names the kind and may borrow the text, and are copied into a CellValue only
 * where one is to be kept.
 */
#include "db/records_json.h"

#include <algorithm>

#include <limits>
#include <new>

#include "core/heap.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "db/json_out.h"

namespace dv::db {

namespace {

// The visitor behind every cell written here: std::visit picks the overload of the alternative
// held. Bytes become an array of numbers, so the bytes 1 and 255 are written as [1,255], the form
// read_cell_view() takes back as a Blob.
struct CellWriter {
  std::string& out;
  void operator()(std::monostate) const { out += "null"; }
  void operator()(bool b) const { json_out::boolean(out, b); }
  void operator()(std::int64_t v) const { json_out::int64(out, v); }
  void operator()(double v) const { json_out::number(out, v); }
  void operator()(const std::string& s) const { json_out::string(out, s); }
  void operator()(const Bytes& b) const {
    out += '[';
    bool first = true;
    for (auto byte : b) {
      if (!first) out += ',';
      first = false;
      json_out::uint(out, byte);
    }
    out += ']';
  }
};

}  // namespace

void write_query_result_head(std::string& out, const std::vector<ColumnMeta>& columns) {
  out += "{\"columns\":[";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    json_out::string(out, columns[i].name);
    out += ",\"data_type\":";
    if (columns[i].data_type) json_out::string(out, *columns[i].data_type); else out += "null";
    out += '}';
  }
  out += "],\"rows\":[";
}

// The leading bracket closes the array write_query_result_head() opened, so a head must already be
// in OUT.
void write_query_result_tail(std::string& out, std::uint64_t affected_rows, u128 execution_time_ms) {
  out += "],\"affected_rows\":";
  json_out::uint(out, affected_rows);
  out += ",\"execution_time_ms\":";
  json_out::uint128(out, execution_time_ms);
  out += '}';
}

void reserve_reply_room(std::string& out) {
  // Runs before each streamed row, so the usual case is this one comparison: nothing happens while
  // 64 KiB are free.
  if (out.capacity() - out.size() >= (64u << 10)) return;
  const std::size_t cap = out.capacity();
  // The first step stays below the heap's mapping threshold: a small
  // result's text then comes from the arena, where a mapping of its own
  // cost an munmap (a TLB flush on every core) when the reply was freed.
  constexpr std::size_t kFirst = 256u << 10;
  // Past it the text takes address space for a large result at once: a
  // mapping's pages are backed only where they are written, while each
  // regrowth copied the whole text into fresh pages (a 36 MB reply wrote
  // 54 MB, and a fresh page costs a fault).
  constexpr std::size_t kLarge = std::size_t{1} << 30;
  // A capacity of 15 bytes asks for 256 KiB, one of 256 KiB asks for 1 GiB, and one of 1 GiB asks
  // for 2 GiB.
  const std::size_t want = cap < kFirst ? kFirst : cap < kLarge ? kLarge : cap * 2;
  try {
    out.reserve(want);
  } catch (const std::bad_alloc&) {
    // A failure here is not caught and reaches the caller.
    out.reserve(cap * 2);  // where address space is counted strictly
  }
  // Covers just the free room behind the text, the part still to be written.
  dv::heap::prefer_huge_pages(out.data() + out.size(), out.capacity() - out.size());
}

namespace {

void write_row(std::string& out, const Row& row) {
  out += '[';
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (c) out += ',';
    std::visit(CellWriter{out}, row[c]);
  }
  out += ']';
}


// A guess at the text size, so the reply grows few times.
std::size_t estimate_size(const QueryResult& r) {
  std::size_t sample = 0;
  const std::size_t n = std::min<std::size_t>(r.rows.size(), 64);
  // Without rows the average below would divide by zero.
  if (n == 0) return 256;
  std::string probe;
  for (std::size_t i = 0; i < n; ++i) {
    probe.clear();
    write_row(probe, r.rows[i]);
    sample += probe.size() + 1;
  }
  // The average size of up to 64 sampled rows, comma included, times the row count, plus room for
  // the frame and some slack. With 1000 rows averaging 100 bytes: 256 + 100000 + 62 = 100318.
  return 256 + sample / n * r.rows.size() + r.rows.size() / 16;
}

}  // namespace

void StreamedRows::row(Row& cells) {
  // The nameless columns serve only when begin() has not run, and then fix the cell count for all
  // later rows. CELLS must hold at least that many, as the loop in the other row() indexes up to
  // it.
  row([&] { return std::vector<ColumnMeta>(cells.size()); },
      [&](std::size_t i) { std::visit(CellWriter{out_}, cells[i]); });
  // Swapping with an empty row gives the memory back at once, where clear() would keep the
  // capacity.
  Row().swap(cells);
}

void StreamedRows::watch_first(std::uint64_t rows, std::size_t bytes, FirstRows first) {
  first_ = std::move(first);
  // A step of 0 would never move next_ask_ on, so a listener that answered false would not be
  // asked again.
  first_rows_ = rows > 0 ? rows : 1;
  first_bytes_ = bytes;
}

// Runs after rows_ has counted the row just written. The first call to reach either limit fixes
// where the first rows end, and that mark never moves. With a step of 100 and the byte limit
// reached at row 40, the listener is asked at rows 40, 140, 240 and so on, each time about the
// same 40 rows.
void StreamedRows::note_row() {
  if (first_end_ == 0 && (rows_ >= first_rows_ || out_.size() - from_ >= first_bytes_)) {
    first_end_ = out_.size();
    first_count_ = rows_;
    next_ask_ = rows_;
  }
  if (first_end_ == 0 || rows_ != next_ask_) return;
  // The view is cut anew for each call because OUT may have moved while growing; it starts at
  // from_, so it includes the head. A true answer drops the listener, and row() then stops calling
  // here.
  if (first_(std::string_view(out_).substr(from_, first_end_ - from_), first_count_)) first_ = nullptr;
  else next_ask_ += first_rows_;
}

void write_cell_json(std::string& out, const CellValue& cell) { std::visit(CellWriter{out}, cell); }

void write_query_result_json(std::string& out, const QueryResult& r) {
  write_query_result_head(out, r.columns);
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    if (i) out += ',';
    write_row(out, r.rows[i]);
  }
  write_query_result_tail(out, r.affected_rows, r.execution_time_ms);
}

std::string query_result_to_json(QueryResult r) {
  std::string out;
  out.reserve(estimate_size(r));
  write_query_result_head(out, r.columns);
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    if (i) out += ',';
    write_row(out, r.rows[i]);
    // Frees each row once its text is written, which is why the result is taken by value.
    Row().swap(r.rows[i]);
  }
  write_query_result_tail(out, r.affected_rows, r.execution_time_ms);
  return out;
}

std::string exec_result_to_json(const ExecResult& r) {
  std::string out = "{\"affected_rows\":";
  json_out::uint(out, r.affected_rows);
  out += ",\"last_insert_id\":";
  if (r.last_insert_id) json_out::uint(out, *r.last_insert_id); else out += "null";
  out += '}';
  return out;
}

namespace {

constexpr const char* kNoCellVariant = "data did not match any variant of untagged enum CellValue";

}  // namespace

// Sets only the member that belongs to the kind; the others keep what an earlier cell left in a
// reused view, so check kind before reading one.
void read_cell_view(dv::json::Cursor& c, CellView& out) {
  using dv::json::Kind;
  switch (c.kind()) {
    case Kind::Null: out.kind = CellKind::Null; c.next(); return;
    case Kind::Bool: out.kind = CellKind::Bool; out.boolean = c.get_bool(); c.next(); return;
    case Kind::Signed: out.kind = CellKind::Int; out.integer = c.get_signed(); c.next(); return;
    case Kind::Unsigned: {
      const std::uint64_t u = c.get_unsigned();
      // 9223372036854775807 still fits Int; one more becomes a Float, which may lose its lowest
      // digits.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out.kind = CellKind::Int;
        out.integer = static_cast<std::int64_t>(u);
      } else {
        out.kind = CellKind::Float;
        out.floating = static_cast<double>(u);
      }
      c.next();
      return;
    }
    case Kind::Float: out.kind = CellKind::Float; out.floating = c.get_float(); c.next(); return;
    case Kind::String: out.kind = CellKind::Text; out.text = c.get_string(); c.next(); return;
    case Kind::Array: {
      out.kind = CellKind::Blob;
      out.bytes.clear();
      c.enter_array();
      while (c.next_element()) {
        // The kind is tested first, so get_unsigned() is asked only of an unsigned number.
        if (c.kind() != Kind::Unsigned || c.get_unsigned() > 255) c.fail(kNoCellVariant);
        out.bytes.push_back(static_cast<std::uint8_t>(c.get_unsigned()));
        c.next();
      }
      return;
    }
    case Kind::Object: c.fail(kNoCellVariant);
  }
  c.fail(kNoCellVariant);
}

// The text is a view into CELL, which must outlive OUT unchanged; bytes are copied into the buffer
// OUT already has.
void view_cell(const CellValue& cell, CellView& out) {
  out.kind = cell_kind(cell);
  switch (out.kind) {
    case CellKind::Null: return;
    case CellKind::Bool: out.boolean = std::get<bool>(cell); return;
    case CellKind::Int: out.integer = std::get<std::int64_t>(cell); return;
    case CellKind::Float: out.floating = std::get<double>(cell); return;
    case CellKind::Text: out.text = std::get<std::string>(cell); return;
    case CellKind::Blob: out.bytes = std::get<Bytes>(cell); return;
  }
}

void read_cell_value(dv::json::Cursor& c, CellValue& out) {
  CellView v;
  read_cell_view(c, v);
  switch (v.kind) {
    case CellKind::Null: out = std::monostate{}; return;
    case CellKind::Bool: out = v.boolean; return;
    case CellKind::Int: out = v.integer; return;
    case CellKind::Float: out = v.floating; return;
    // Copied, since the view ends when the cursor reads its next string; the bytes belong to the
    // local view and can be moved.
    case CellKind::Text: out = std::string(v.text); return;
    case CellKind::Blob: out = std::move(v.bytes); return;
  }
}

dv::Expected<CellValue> read_cell_value(const nlohmann::ordered_json& value) {
  // Wrapped in an array of one because CellList is what the generic reader can reach. One element
  // in means one cell out, so front() is valid after a successful read.
  auto list = dv::json::read_json<CellList>(nlohmann::ordered_json::array({value}));
  if (!list) return dv::unexpected(std::move(list).error());
  return std::move(list->cells.front());
}

void json_read(dv::json::Cursor& c, CellList& out) {
  if (c.kind() != dv::json::Kind::Array) c.fail_invalid_type("a sequence");
  out.cells.clear();
  c.enter_array();
  while (c.next_element()) {
    out.cells.emplace_back();
    // Read in place, so the cell just added is filled without a temporary.
    read_cell_value(c, out.cells.back());
  }
}

// Kinds without parameters become a bare string, the others an object whose single member is named
// after the kind.
dv::json::Json json_write(const DataType& t) {
  using Json = dv::json::Json;
  using K = DataType::Kind;
  switch (t.kind) {
    case K::Int: return "Int";
    case K::BigInt: return "BigInt";
    case K::Float: return "Float";
    case K::Double: return "Double";
    case K::Text: return "Text";
    case K::Boolean: return "Boolean";
    case K::Date: return "Date";
    case K::DateTime: return "DateTime";
    case K::Time: return "Time";
    case K::Timestamp: return "Timestamp";
    case K::Blob: return "Blob";
    case K::Decimal: {
      Json inner = Json::object();
      inner["precision"] = t.precision;
      inner["scale"] = t.scale;
      Json out = Json::object();
      out["Decimal"] = std::move(inner);
      return out;
    }
    case K::Varchar: {
      Json inner = Json::object();
      inner["length"] = t.length;
      Json out = Json::object();
      out["Varchar"] = std::move(inner);
      return out;
    }
    case K::Raw: break;
  }
  // Raw leaves the switch to arrive here, its own text kept as the value.
  Json out = Json::object();
  out["Raw"] = t.raw;
  return out;
}

std::string record_text(const dv::json::Json& value) {
  // The replace handler matters: by default dump() throws on bytes that are not UTF-8. The -1
  // keeps the text on one line, and false leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, dv::json::Json::error_handler_t::replace);
}

std::string column_defs_json(const std::vector<ColumnDef>& columns) { return record_text(dv::json::write(columns)); }

// Each result set keeps its own snake_case counts and time inside the camelCase reply, apart from
// the call's totals at the end.
std::string procedure_call_result_to_json(const ProcedureCallResult& r) {
  std::string out = "{\"resultSets\":[";
  for (std::size_t i = 0; i < r.result_sets.size(); ++i) {
    if (i) out += ',';
    write_query_result_json(out, r.result_sets[i]);
  }
  out += "],\"outputParameters\":[";
  for (std::size_t i = 0; i < r.output_parameters.size(); ++i) {
    if (i) out += ',';
    write_cell_json(out, r.output_parameters[i]);
  }
  out += "],\"rollbackStatus\":";
  if (r.rollback_status) json_out::string(out, *r.rollback_status); else out += "null";
  out += ",\"affectedRows\":";
  json_out::uint(out, r.affected_rows);
  out += ",\"executionTimeMs\":";
  json_out::uint128(out, r.execution_time_ms);
  out += '}';
  return out;
}

}  // namespace dv::db
