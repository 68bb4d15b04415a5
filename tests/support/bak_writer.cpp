/*
 * Builds a database image from the inside out: values become records, records fill 8192-byte
 * pages, and the pages are joined and, unless a raw file is asked for, wrapped in tape-format
 * blocks. bak_bytes runs the whole path, while data_pages and the mtf functions let a caller write
 * a large file in parts. No state is kept between calls. Links between the parts rest on derived
 * numbers: a page's id is its position in the file, and unit_of and rowset_of tie a table's index
 * in the spec to its allocation records and its data pages.
 */
#include "support/bak_writer.h"

#include <stdexcept>

#include "core/text/unicode.h"

namespace dv::test::bak {
namespace {

constexpr std::size_t kPage = 8192;
constexpr std::size_t kHeader = 96;
constexpr std::uint16_t kUserIndexId = 256;

// Folds the first WORDS little-endian 16-bit words into one by XOR. S must hold at least twice
// that many bytes, and the callers store the result just past the words it covers.
std::uint16_t xor_words(const std::string& s, std::size_t words) {
  std::uint16_t x = 0;
  for (std::size_t i = 0; i < words; ++i)
    x ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[2 * i]) | (static_cast<std::uint8_t>(s[2 * i + 1]) << 8));
  return x;
}

// Overwrites in place. The length of S stays the same only while the bytes end within it, which
// the fixed offsets used here rely on.
void put(std::string& s, std::size_t at, const std::string& bytes) { s.replace(at, bytes.size(), bytes); }

// Decides which part of a record a column's value goes to. row_record asks this both when placing
// values and when trimming trailing nulls, so the two must agree.
bool is_variable(std::uint8_t type_id) {
  switch (type_id) {
    case 34: case 35: case 99: case 165: case 167: case 231: case 241: return true;
    default: return false;
  }
}

// The index id sits in the top 16 bits and the table's number from bit 16 up. For table 0,
// shifting right by 16 and keeping 32 bits gives 1000, which is what data_pages writes as the
// page's object id.
std::uint64_t unit_of(std::size_t table_index) {
  return (static_cast<std::uint64_t>(kUserIndexId) << 48) | (static_cast<std::uint64_t>(1000 + table_index) << 16);
}
// Written in both the allocation unit's record and the rowset's record, which is how a reader gets
// from a unit to its table.
std::uint64_t rowset_of(std::size_t table_index) { return 72057594040000000ULL + table_index; }

// Builds a record without nulls. With no variable values the whole variable section is left out,
// not written with a count of zero.
std::string system_record(std::string fixed, std::uint16_t columns, std::vector<std::string> vars) {
  RecordSpec r;
  r.fixed = std::move(fixed);
  r.column_count = columns;
  r.nulls.assign(columns, false);
  r.has_vars = !vars.empty();
  r.vars = std::move(vars);
  return record_bytes(r);
}

std::string object_record(std::int32_t id, const std::string& name, const std::string& type_code) {
  // id, nsid, nsclass, status, type (char(2)), pid, pclass, intprop
  std::string f = le32(static_cast<std::uint32_t>(id)) + le32(1) + std::string(1, '\0') + le32(0);
  // Pads with blanks to exactly two characters: "U" is stored as "U ", while "TR" stays as it is.
  f += (type_code + "  ").substr(0, 2);
  f += le32(0) + std::string(1, '\0') + le32(0);
  return system_record(f, 9, {utf16(name)});
}

std::string column_record(std::int32_t table_id, std::int16_t col_id, const Column& c) {
  // id, number, colid, xtype, utype, length, prec, scale, collationid, status
  std::string f = le32(static_cast<std::uint32_t>(table_id)) + le16(0) + le32(static_cast<std::uint16_t>(col_id));
  f += std::string(1, static_cast<char>(c.type_id)) + le32(c.type_id) + le16(c.length);
  f += std::string(1, static_cast<char>(c.precision)) + std::string(1, static_cast<char>(c.scale));
  f += le32(0) + le32(c.nullable ? 0 : 1);
  return system_record(f, 10, {utf16(c.name)});
}

// The four fixed values are the class, the object id and two zeros; the text is the fifth column
// and the one variable value.
std::string module_record(std::uint8_t value_class, std::int32_t object_id, const std::string& text) {
  std::string f = std::string(1, static_cast<char>(value_class)) + le32(static_cast<std::uint32_t>(object_id)) +
                  le32(0) + le32(0);
  return system_record(f, 5, {utf16(text)});
}

// The 18 zero bytes stand for the three page pointers, six bytes each, so the unit's pages can't
// be found from this record and must be matched by their headers.
std::string allocation_unit_record(std::uint64_t unit, std::uint64_t rowset) {
  // auid, type, ownerid, status, fgid, pgfirst, pgroot, pgfirstiam, pcused, pcdata, pcreserved
  std::string f = le64(unit) + std::string(1, '\1') + le64(rowset) + le32(0) + le16(1) + std::string(18, '\0');
  f += le64(0) + le64(0) + le64(0);
  return system_record(f, 11, {});
}

std::string rowset_record(std::uint64_t rowset, std::int32_t object_id) {
  // rowsetid, ownertype, idmajor, idminor, numpart, status, fgidfs, rcrows
  std::string f = le64(rowset) + std::string(1, '\1') + le32(static_cast<std::uint32_t>(object_id)) + le32(0) +
                  le32(1) + le32(0) + le16(0) + le64(0);
  return system_record(f, 8, {});
}

// The name starts 48 bytes into the fixed part and fills 256 bytes. A shorter one is padded with
// zeros, and one above 128 UTF-16 units is cut.
std::string boot_record(const std::string& name) {
  std::string f(48, '\0');
  std::string n = utf16(name);
  n.resize(256, '\0');
  f += n;
  f += std::string(48, '\0');
  return system_record(f, 1, {});
}

// A stub is nine bytes with neither null bitmap nor variable section. Its target is a fixed
// address, not the place where a Forwarded row of the same table lands.
std::string stub_record() {
  // Status byte, then the moved row's page id, file id and slot.
  std::string r(1, static_cast<char>(static_cast<std::uint8_t>(Kind::Stub) << 1));
  return r + le32(12345) + le16(1) + le16(0);
}

// Pages holding RECORDS in order, appended to PAGES; page ids run on from
// FIRST (the count of PAGES when not given).
void paginate(std::vector<std::string>& pages, PageSpec header, const std::vector<std::string>& records,
              std::optional<std::uint32_t> first = std::nullopt) {
  std::uint32_t next = first.value_or(static_cast<std::uint32_t>(pages.size()));
  std::size_t used = 0;
  header.records.clear();
  // Reuses one header for the whole run, so the pages differ just in their id and records.
  auto flush = [&] {
    header.page_id = next++;
    pages.push_back(page_bytes(header));
    header.records.clear();
    used = 0;
  };
  for (const auto& r : records) {
    // Each record also costs a two-byte slot, the new one included. Two records of 4046 bytes take
    // 8092 + 4 = 8096 bytes and exactly fill a page after its 96-byte header. A record too large
    // for any page skips this flush while the page is empty, and page_bytes then throws.
    if (!header.records.empty() && kHeader + used + r.size() + 2 * (header.records.size() + 1) > kPage) flush();
    header.records.push_back(r);
    used += r.size();
  }
  // Writes the last, partly filled page. An empty list of records adds no page at all.
  if (!header.records.empty()) flush();
}

PageSpec system_page(std::uint32_t object_id) {
  PageSpec p;
  p.object_id = object_id;
  return p;
}

}  // namespace

std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16)); }
std::string le64(std::uint64_t v) { return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32)); }

std::string utf16(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    // Moves AT past the code point it reads, which is what ends this loop.
    const std::int32_t c = dv::text::next_code_point(utf8, at);
    if (c < 0) throw std::runtime_error("utf16: not UTF-8");
    if (c < 0x10000) {
      out += le16(static_cast<std::uint16_t>(c));
    } else {
      // Above the 16-bit range a surrogate pair is written. For U+1F600, v is 0xF600, which gives
      // 0xD83D and then 0xDE00.
      const auto v = static_cast<std::uint32_t>(c - 0x10000);
      out += le16(static_cast<std::uint16_t>(0xD800 | (v >> 10)));
      out += le16(static_cast<std::uint16_t>(0xDC00 | (v & 0x3FF)));
    }
  }
  return out;
}

// FIRST_STREAM is the offset from the block's start to its first stream header. The checksum
// covers the first 50 bytes, so it has to be written after the other fields.
std::string mtf_block(std::string_view type, std::uint16_t first_stream) {
  std::string b(52, '\0');
  put(b, 0, std::string(type));
  put(b, 8, le16(first_stream));
  put(b, 50, le16(xor_words(b, 25)));
  return b;
}

std::string stream_header(std::string_view id, std::uint64_t length) {
  std::string s(22, '\0');
  put(s, 0, std::string(id));
  put(s, 8, le64(length));
  // Covers the first 20 bytes, id and length included, so it comes last.
  put(s, 20, le16(xor_words(s, 10)));
  return s;
}

std::string record_bytes(const RecordSpec& r) {
  // The kind is stored from bit 1 up; 0x10 announces the null bitmap and 0x20 the variable
  // section. A reader needs these bits to know which parts follow the fixed one.
  std::uint8_t status = static_cast<std::uint8_t>(static_cast<std::uint8_t>(r.kind) << 1);
  if (r.column_count) status |= 0x10;
  if (r.has_vars) status |= 0x20;
  std::string out(1, static_cast<char>(status));
  out += '\0';
  // The offset where the fixed part ends, counting the four bytes of status and offset: one 4-byte
  // column gives 8.
  out += le16(static_cast<std::uint16_t>(4 + r.fixed.size()));
  out += r.fixed;
  if (r.column_count) {
    out += le16(*r.column_count);
    // One bit per column, rounded up to whole bytes, so 9 columns take 2. Entries of nulls beyond
    // the bitmap are ignored.
    std::string bitmap((*r.column_count + 7) / 8, '\0');
    for (std::size_t k = 0; k < r.nulls.size() && k / 8 < bitmap.size(); ++k)
      if (r.nulls[k]) bitmap[k / 8] = static_cast<char>(bitmap[k / 8] | (1 << (k % 8)));
    out += bitmap;
  }
  if (r.has_vars) {
    out += le16(static_cast<std::uint16_t>(r.vars.size()));
    // End offsets count from the record's start, and the values begin after the offset array. With
    // 4 fixed bytes, two columns and the one value "abc", the array starts at 13, the value at 15,
    // and the stored end is 18.
    std::size_t end = out.size() + 2 * r.vars.size();
    for (std::size_t i = 0; i < r.vars.size(); ++i) {
      end += r.vars[i].size();
      // Given offsets replace the computed ones by position, and a short list leaves the rest
      // computed. The values are written unchanged, so a test can store offsets that disagree with
      // them.
      out += le16(i < r.end_offsets.size() ? r.end_offsets[i] : static_cast<std::uint16_t>(end));
    }
    for (const auto& v : r.vars) out += v;
  }
  return out;
}

std::string page_bytes(const PageSpec& p) {
  std::string page(kPage, '\0');
  page[0] = 1;
  page[1] = static_cast<char>(p.type);
  put(page, 6, le16(p.index_id));
  // Extra slots count too, both in the header and in the room kept free at the page's end.
  const std::size_t slots = p.records.size() + p.extra_slots.size();
  put(page, 22, le16(static_cast<std::uint16_t>(slots)));
  put(page, 24, le32(p.object_id));
  put(page, 32, le32(p.page_id));
  put(page, 36, le16(p.file_id));
  std::size_t at = kHeader;
  std::size_t j = 0;
  for (const auto& r : p.records) {
    if (at + r.size() > kPage - 2 * slots) throw std::runtime_error("page_bytes: records do not fit");
    put(page, at, r);
    // The slot array grows backwards from the page's end: slot 0 is at byte 8190 and slot 1 at
    // 8188, while records grow forwards from byte 96.
    put(page, kPage - 2 - 2 * j++, le16(static_cast<std::uint16_t>(at)));
    at += r.size();
  }
  for (std::uint16_t extra : p.extra_slots) put(page, kPage - 2 - 2 * j++, le16(extra));
  return page;
}

// Lays the columns out in table order: fixed ones side by side, variable ones collected for the
// end. A row with fewer values than columns has nulls for the rest, and a stub ignores its values
// altogether.
std::string row_record(const Table& t, const Row& row) {
  if (row.kind == Kind::Stub) return stub_record();
  RecordSpec r;
  r.kind = row.kind;
  r.column_count = static_cast<std::uint16_t>(t.columns.size());
  r.nulls.assign(t.columns.size(), false);
  // 8 means that no bit byte is open, so the first bit column starts one.
  std::size_t bits = 8;
  std::size_t bit_byte = 0;
  std::vector<std::string> vars;
  for (std::size_t k = 0; k < t.columns.size(); ++k) {
    const Column& c = t.columns[k];
    const Value& v = k < row.values.size() ? row.values[k] : Value{};
    r.nulls[k] = !v.has_value();
    if (is_variable(c.type_id)) {
      vars.push_back(v.value_or(""));
      continue;
    }
    if (c.type_id == 104) {
      // Up to eight bit columns share one byte, placed where the first of them falls, even when
      // other fixed columns stand between them. The ninth opens a new byte.
      if (bits == 8) {
        bit_byte = r.fixed.size();
        r.fixed += '\0';
        bits = 0;
      }
      if (v && !v->empty() && (*v)[0] != 0) r.fixed[bit_byte] = static_cast<char>(r.fixed[bit_byte] | (1 << bits));
      ++bits;
      continue;
    }
    std::string bytes = v.value_or("");
    // A null still takes its full width, as zeros, so later fixed columns keep their offsets. A
    // value longer than the column is cut.
    bytes.resize(c.length, '\0');
    r.fixed += bytes;
  }
  // Trailing null variable columns are left out; a moved row keeps them all
  // and carries its back pointer as one more value.
  if (row.kind == Kind::Forwarded) {
    vars.push_back(std::string(1, '\4') + std::string(1, '\0') + le32(7) + le16(1) + le16(0));
  } else {
    std::size_t keep = vars.size();
    // Walks back from the last column and stops at the last variable one that holds a value. For
    // values "x", null, null one is kept; for null, "x" both are, the null as an empty value.
    for (std::size_t k = t.columns.size(); k-- > 0 && keep > 0;) {
      if (!is_variable(t.columns[k].type_id)) continue;
      if (!r.nulls[k]) break;
      --keep;
    }
    vars.resize(keep);
  }
  r.has_vars = !vars.empty();
  r.vars = std::move(vars);
  return record_bytes(r);
}

std::vector<std::string> database_pages(const Spec& spec) {
  std::vector<std::string> pages;
  static constexpr std::uint8_t kFillerTypes[] = {15, 11, 8, 9, 0, 0, 17, 0, 0};
  // These nine pages take ids 0 to 8, so the boot page lands on its fixed id 9. Adding or removing
  // one would break that match.
  for (std::uint8_t type : kFillerTypes) {
    PageSpec p;
    p.type = type;
    p.page_id = static_cast<std::uint32_t>(pages.size());
    pages.push_back(page_bytes(p));
  }
  PageSpec boot;
  boot.type = 13;
  boot.page_id = 9;
  boot.records.push_back(boot_record(spec.database_name));
  pages.push_back(page_bytes(boot));

  std::vector<std::string> objects, columns, modules, units, rowsets;
  for (std::size_t i = 0; i < spec.tables.size(); ++i) {
    const Table& t = spec.tables[i];
    objects.push_back(object_record(t.id, t.name, "U"));
    for (std::size_t k = 0; k < t.columns.size(); ++k)
      columns.push_back(column_record(t.id, static_cast<std::int16_t>(k + 1), t.columns[k]));
    units.push_back(allocation_unit_record(unit_of(i), rowset_of(i)));
    rowsets.push_back(rowset_record(rowset_of(i), t.id));
  }
  for (const Module& m : spec.modules) {
    objects.push_back(object_record(m.id, m.name, m.type_code));
    // A keyed text carries its module's id, a loose one class 0 and id 0. A module may have both,
    // either or neither.
    if (m.keyed_text) modules.push_back(module_record(1, m.id, *m.keyed_text));
    if (m.loose_text) modules.push_back(module_record(0, 0, *m.loose_text));
  }
  paginate(pages, system_page(34), objects);
  paginate(pages, system_page(41), columns);
  paginate(pages, system_page(60), modules);
  if (spec.allocation_records) {
    paginate(pages, system_page(7), units);
    paginate(pages, system_page(5), rowsets);
  }
  for (std::size_t i = 0; i < spec.tables.size(); ++i) {
    // data_pages numbers pages from the id it is given, so the count so far keeps ids equal to
    // file positions.
    auto more = data_pages(spec.tables[i], i, spec.tables[i].rows, static_cast<std::uint32_t>(pages.size()));
    pages.insert(pages.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return pages;
}

namespace {

void padded_block(std::string& out, std::string_view type) {
  const std::size_t start = out.size();
  out += mtf_block(type, 52);
  // The stream header starts at byte 52, right after the block header, and its length fills the
  // block: 52 + 22 + 950 = 1024.
  out += stream_header("SPAD", 1024 - 52 - 22);
  out.resize(start + 1024, '\0');
}

}  // namespace

std::string mtf_before_pages(std::uint64_t pages_bytes) {
  std::string out;
  padded_block(out, "TAPE");
  padded_block(out, "SSET");
  padded_block(out, "VOLB");
  out += mtf_block("FILE", 52);
  // The stream's length includes the two zero bytes written before the first page.
  out += stream_header("MQDA", 2 + pages_bytes);
  out += std::string(2, '\0');
  return out;
}

std::string mtf_after_pages(std::uint64_t pages_bytes) {
  // The length is a fixed-width field, so the front part has the same size for 0 as for the real
  // count. That size is 3148, and 8192 bytes of pages end at 11340; 436 zeros bring this to 11776,
  // a multiple of 512.
  const std::uint64_t end = mtf_before_pages(0).size() + pages_bytes;
  std::string out((end + 511) / 512 * 512 - end, '\0');
  padded_block(out, "ESET");
  return out;
}

std::string wrap_in_mtf(const std::string& pages) {
  return mtf_before_pages(pages.size()) + pages + mtf_after_pages(pages.size());
}

// TABLE_INDEX must be the table's position in the spec, since the page headers take their object
// id from it and the allocation records use the same number.
std::vector<std::string> data_pages(const Table& table, std::size_t table_index, const std::vector<Row>& rows,
                                    std::uint32_t first) {
  std::vector<std::string> records;
  records.reserve(rows.size());
  for (const Row& row : rows) records.push_back(row_record(table, row));
  PageSpec data;
  data.index_id = kUserIndexId;
  data.object_id = static_cast<std::uint32_t>(unit_of(table_index) >> 16);
  std::vector<std::string> pages;
  paginate(pages, data, records, first);
  return pages;
}

std::string bak_bytes(const Spec& spec) {
  std::string pages;
  for (const auto& p : database_pages(spec)) pages += p;
  return spec.raw_file ? pages : wrap_in_mtf(pages);
}

}  // namespace dv::test::bak
