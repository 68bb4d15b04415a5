/*
 * Writes a batch of inserts with one LOAD DATA LOCAL INFILE whose "file" is a buffer in memory.
 * mysql_load_rows turns the rows into text, installs callbacks that serve that text under a name
 * made for the statement, runs it and compares the counts. While no buffer is installed, the
 * refusing callbacks answer the server's file requests once mysql_refuse_local_files has been
 * called. Any outcome but loaded leaves the rows to the caller, who must first undo the
 * transaction if the statement was sent.
 */
#include "db/mysql/mysql_load_data.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>

#include <errmsg.h>
#include <fmt/format.h>

#include "core/text/ascii.h"
#include "db/mysql/mysql_table_writes.h"
#include "db/quoting/quoting.h"

namespace dv::db::mysql {

namespace {

constexpr std::string_view kRefused = "yerel dosya isteği reddedildi";

// SIZE includes the terminating zero, so it must be at least 1; a longer message is cut to fit.
void set_error(char* out, unsigned size) {
  const std::size_t n = std::min<std::size_t>(kRefused.size(), size - 1);
  std::memcpy(out, kRefused.data(), n);
  out[n] = '\0';
}

int refuse_init(void** state, const char*, void*) {
  *state = nullptr;
  // A nonzero result makes the client give up the transfer and take its error text from
  // refuse_error.
  return 1;
}
int refuse_read(void*, char*, unsigned) { return -1; }
void refuse_end(void*) {}
int refuse_error(void*, char* out, unsigned size) {
  set_error(out, size);
  return CR_UNKNOWN_ERROR;
}

// The reading state of one served buffer.
struct Reading {
  // A view into the caller's buffer, shortened from the front by each read; nothing is copied into
  // it.
  std::string_view rest;
};

int serve_init(void** state, const char* name, void* data) {
  auto* served = static_cast<MysqlLocalBuffer::Served*>(data);
  *state = nullptr;
  // The server names the file it wants, so only an exact match is served. The state is still null
  // here, which makes a serve_end after this refusal a harmless delete of null.
  if (!name || served->name != name) return 1;
  *state = new Reading{served->buffer};
  return 0;
}
int serve_read(void* state, char* out, unsigned size) {
  auto* r = static_cast<Reading*>(state);
  if (!r) return -1;
  // Returning 0 tells the client the data has ended. With 10 bytes and a size of 4, the calls
  // return 4, 4, 2 and then 0.
  const std::size_t n = std::min<std::size_t>(r->rest.size(), size);
  std::memcpy(out, r->rest.data(), n);
  r->rest.remove_prefix(n);
  return static_cast<int>(n);
}
void serve_end(void* state) { delete static_cast<Reading*>(state); }

// A value's field in the statement's format (tab between fields, backslash
// escapes, \N for null); false for one that has no text form to load.
bool append_field(std::string& out, const CellValue& v) {
  if (std::holds_alternative<std::monostate>(v)) {
    out += "\\N";
  } else if (const bool* b = std::get_if<bool>(&v)) {
    out += *b ? '1' : '0';
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, *i).ptr);
  } else if (const auto* d = std::get_if<double>(&v)) {
    // The shortest text that reads back as the same double takes at most 24 characters.
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, *d).ptr);
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    // RUN is the start of the stretch not yet copied. For a, tab, b the loop appends "a" and the
    // escape and sets run to 2; the append after the loop adds "b".
    std::size_t run = 0;
    for (std::size_t k = 0; k < s->size(); ++k) {
      const char c = (*s)[k];
      // A raw tab or newline would end the field or the row, and a text made of a backslash and N
      // would load as null if its backslash were not doubled.
      const char* esc = c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r"
                        : c == '\0' ? "\\0" : nullptr;
      if (!esc) continue;
      out.append(*s, run, k - run);
      out += esc;
      run = k + 1;
    }
    out.append(*s, run, std::string::npos);
  } else {
    return false;  // bytes: a text column would take them through a conversion
  }
  return true;
}

}  // namespace

void mysql_refuse_local_files(MYSQL* m) {
  mysql_set_local_infile_handler(m, refuse_init, refuse_read, refuse_end, refuse_error, nullptr);
}

// The client keeps a pointer to served_, and served_ only views the buffer, so both must stay in
// place until the statement has ended.
MysqlLocalBuffer::MysqlLocalBuffer(MysqlConnection& c, std::string name, std::string_view buffer)
    : c_(c), served_{std::move(name), buffer} {
  mysql_set_local_infile_handler(c_.raw(), serve_init, serve_read, serve_end, refuse_error, &served_);
}

// Puts the refusing callbacks back before served_ is destroyed, so the connection keeps no pointer
// to it.
MysqlLocalBuffer::~MysqlLocalBuffer() { mysql_refuse_local_files(c_.raw()); }

std::set<std::string> mysql_loadable_columns(MysqlConnection& c, const std::string& database,
                                             const std::string& table) {
  auto r = mysql_table_catalog(c,
                               "SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
                               database, table);
  std::set<std::string> out;
  // With an empty set, mysql_load_rows finds a batch's first column unsuitable, and the rows are
  // written the other way.
  if (!r) return out;
  // Columns of other types, such as blob, bit, json or enum, are left out, and a batch that names
  // one is not loaded.
  static constexpr std::string_view kTypes[] = {
      "tinyint", "smallint", "mediumint", "int", "bigint", "decimal", "float", "double", "char", "varchar",
      "tinytext", "text", "mediumtext", "longtext", "date", "datetime", "timestamp", "time", "year"};
  for (const auto& row : r->rows) {
    const auto* name = row.size() == 2 ? std::get_if<std::string>(&row[0]) : nullptr;
    const auto* type = row.size() == 2 ? std::get_if<std::string>(&row[1]) : nullptr;
    if (!name || !type) continue;
    const auto is_type = [&](std::string_view t) { return text::ascii_iequals(*type, t); };
    if (std::any_of(std::begin(kTypes), std::end(kTypes), is_type)) out.insert(*name);
  }
  return out;
}

LoadOutcome mysql_load_rows(MysqlConnection& c, ServerFlavour family, const std::string& database,
                            const std::string& table, std::span<const DataChange> changes,
                            const std::set<std::string>& loadable, std::uint64_t& written) {
  if (changes.empty()) return LoadOutcome::unsuitable;
  // The first row fixes the column list and its order, since the statement names the columns once
  // for all rows.
  const auto& first = changes.front().values;
  std::string columns;
  for (const auto& v : first) {
    if (!loadable.count(v.column)) return LoadOutcome::unsuitable;
    if (!columns.empty()) columns += ", ";
    columns += quote_identifier_by_family(family, v.column);
  }
  std::string buffer;
  // A rough guess of 16 bytes a value: 100 rows of 5 columns reserve 8000 bytes. Longer values
  // just make the string grow.
  buffer.reserve(changes.size() * 16 * std::max<std::size_t>(first.size(), 1));
  for (const auto& change : changes) {
    if (change.kind != "insert" || change.values.size() != first.size()) return LoadOutcome::unsuitable;
    for (std::size_t k = 0; k < first.size(); ++k) {
      // The same columns in another order are turned down too, as values would land in the wrong
      // columns. Nothing has been sent yet, so the connection and WRITTEN are untouched.
      if (change.values[k].column != first[k].column) return LoadOutcome::unsuitable;
      if (k) buffer += '\t';
      if (!append_field(buffer, change.values[k].value)) return LoadOutcome::unsuitable;
    }
    buffer += '\n';
  }
  // A name of this statement alone: a request for another is refused.
  static std::atomic<std::uint64_t> counter{0};
  const std::string name = fmt::format("dravolin-batch-{}", counter.fetch_add(1));
  // Declared after the buffer, so it is destroyed first, and kept until the function returns, past
  // the run of the statement.
  MysqlLocalBuffer serve(c, name, buffer);
  // The separators and the escape must match what append_field and the loop above write: a row of
  // 1 and null is 1, tab, \N, newline.
  const std::string sql = fmt::format(
      "LOAD DATA LOCAL INFILE '{}' INTO TABLE {} CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' "
      "ESCAPED BY '\\\\' LINES TERMINATED BY '\\n' ({})",
      name, mysql_qualified_table(family, database, table), columns);
  // The statement answers with no rows: its counts are read at once.
  if (!c.run_text_query(sql)) return LoadOutcome::failed;
  // LOCAL turns a refused row into a warning and skips a repeated key.
  if (mysql_warning_count(c.raw()) != 0 || mysql_affected_rows(c.raw()) != changes.size()) return LoadOutcome::refused;
  // Added only for a complete batch. If one of 500 rows repeats a key, 499 are affected, the
  // outcome is refused and WRITTEN stays as it was.
  written += changes.size();
  return LoadOutcome::loaded;
}

}  // namespace dv::db::mysql
