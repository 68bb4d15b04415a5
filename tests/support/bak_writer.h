// Small synthetic SQL Server backups for the offline reader's tests, built
// from the published byte layouts: tape-format blocks and streams with their
// checksums, pages with slot arrays, FixedVar records, the boot page and the
// system tables' records. Test code only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::test::bak {

// Little-endian stored forms.
std::string le16(std::uint16_t v);
std::string le32(std::uint32_t v);
std::string le64(std::uint64_t v);
std::string utf16(std::string_view utf8);

// A 52-byte descriptor block header and a 22-byte stream header, each with
// its XOR checksum.
std::string mtf_block(std::string_view type, std::uint16_t first_stream);
std::string stream_header(std::string_view id, std::uint64_t length);

enum class Kind : std::uint8_t { Primary = 0, Forwarded = 1, Stub = 2, Index = 3, Blob = 4, Ghost = 6 };

struct RecordSpec {
  Kind kind = Kind::Primary;
  std::string fixed;
  std::optional<std::uint16_t> column_count;  // none: no null bitmap
  std::vector<bool> nulls;
  bool has_vars = false;
  std::vector<std::string> vars;
  std::vector<std::uint16_t> end_offsets;  // when set, written instead of the computed ones
};
std::string record_bytes(const RecordSpec& r);

struct PageSpec {
  std::uint8_t type = 1;
  std::uint16_t index_id = 0;
  std::uint32_t object_id = 0;
  std::uint32_t page_id = 0;
  std::uint16_t file_id = 1;
  std::vector<std::string> records;
  std::vector<std::uint16_t> extra_slots;  // raw slot offsets after the records'
};
std::string page_bytes(const PageSpec& p);

struct Column {
  std::string name;
  std::uint8_t type_id = 56;
  std::uint16_t length = 4;
  std::uint8_t precision = 0;
  std::uint8_t scale = 0;
  bool nullable = true;
};

// Stored bytes of a value; none is a null.
using Value = std::optional<std::string>;

struct Row {
  std::vector<Value> values;
  Kind kind = Kind::Primary;
};

struct Table {
  std::int32_t id = 0;
  std::string name;
  std::vector<Column> columns;
  std::vector<Row> rows;
};

struct Module {
  std::int32_t id = 0;
  std::string name;
  std::string type_code;                 // "V", "P", "TR", "FN"
  std::optional<std::string> keyed_text;  // stored as the object's definition
  std::optional<std::string> loose_text;  // stored under no object
};

struct Spec {
  std::string database_name = "Sales";
  std::vector<Table> tables;
  std::vector<Module> modules;
  bool raw_file = false;
  bool allocation_records = true;  // the allocation units and rowsets
};

// The record of a row laid out as its table's columns ask.
std::string row_record(const Table& t, const Row& row);
// Every page of the database in file order (page k has page id k, file 1).
std::vector<std::string> database_pages(const Spec& spec);
// The pages joined, wrapped in tape-format blocks unless raw.
std::string bak_bytes(const Spec& spec);
std::string wrap_in_mtf(const std::string& pages);
// What comes before and after PAGES_BYTES of pages in that wrapping, for a
// file written page by page.
std::string mtf_before_pages(std::uint64_t pages_bytes);
std::string mtf_after_pages(std::uint64_t pages_bytes);
// The data pages of ROWS of table TABLE_INDEX of a spec, from page id FIRST.
std::vector<std::string> data_pages(const Table& table, std::size_t table_index, const std::vector<Row>& rows,
                                    std::uint32_t first);

}  // namespace dv::test::bak
