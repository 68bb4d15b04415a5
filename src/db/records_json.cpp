#include "db/records_json.h"

#include <algorithm>

#include "db/json_out.h"

namespace dv::db {

namespace {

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

void write_query_result_tail(std::string& out, std::uint64_t affected_rows, u128 execution_time_ms) {
  out += "],\"affected_rows\":";
  json_out::uint(out, affected_rows);
  out += ",\"execution_time_ms\":";
  json_out::uint128(out, execution_time_ms);
  out += '}';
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
  if (n == 0) return 256;
  std::string probe;
  for (std::size_t i = 0; i < n; ++i) {
    probe.clear();
    write_row(probe, r.rows[i]);
    sample += probe.size() + 1;
  }
  return 256 + sample / n * r.rows.size() + r.rows.size() / 16;
}

}  // namespace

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

}  // namespace dv::db
