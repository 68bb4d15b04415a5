// Opening backups: the tape-format walk over damaged blocks and streams, raw
// data files, the page index and the record layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "bak/bak_catalog.h"
#include "bak/bak_reader.h"
#include "bak/mtf_scan.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "unit/bak/bak_fixture.h"

namespace dv::bak {
namespace {

namespace w = dv::test::bak;

// The bare pages in file order, without the tape wrapper, so page n starts at n * 8192.
std::string pages_of(const w::Spec& spec) {
  std::string out;
  for (const auto& p : w::database_pages(spec)) out += p;
  return out;
}

// The database name and page count of a file, or the error that opening or
// the catalog gives.
std::string outcome(const std::string& bytes) {
  // The page count goes into the result beside the name, so a case that finds the boot page but
  // loses other pages still fails.
  dv::test::TempDir dir;
  const auto path = dir.path() / "x.bak";
  dv::test::write_file(path, bytes);
  auto reader = open_bak_stream(path.string());
  if (!reader) return reader.error();
  auto catalog = read_bak_catalog(*reader);
  if (!catalog) return catalog.error();
  return catalog->inspection.database_name + " " + std::to_string(catalog->inspection.total_pages);
}

TEST(BakStream, DamagedAndOddInputs) {
  const std::string pages = pages_of(w::two_table_spec());
  const std::string good = w::wrap_in_mtf(pages);
  const std::string page_count = std::to_string(pages.size() / 8192);
  const std::string found = "Sales " + page_count;
  // Overwrites in place with the same number of bytes, so offsets behind the change stay valid.
  auto with = [](std::string s, std::size_t at, const std::string& bytes) { return s.replace(at, bytes.size(), bytes); };
  // The stream header directly follows the 52-byte block, where the block says its first stream
  // is. Padding to 512 puts whatever is appended on the next block boundary.
  auto block_with_stream = [](std::string_view id, std::uint64_t length) {
    std::string b = w::mtf_block("TAPE", 52) + w::stream_header(id, length);
    b.resize(512, '\0');
    return b;
  };
  // Offsets used below: a block's checksum is at 50, a stream header's at 20 of its 22 bytes. The
  // page stream's block starts at 3072, its header at 3072 + 52, and two bytes lead the pages,
  // which so begin at 3072 + 76. The SSET case keeps this arithmetic: 52 bytes of block and 96
  // zeros put its stream at 148. The boot page is the tenth, so nine pages lack it and 81919 bytes
  // fall one short. Byte 22 of a page holds its slot count.
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"52 bytes", w::mtf_block("TAPE", 52), kNoDatabaseStream},
      {"empty file", "", kNoDatabaseStream},
      {"plain text", std::string(100000, 'a'), kNoDatabaseStream},
      {"the well-formed file", good, found},
      {"bad block checksum: the next 512-byte boundary", with(block_with_stream("MQDA", 9000), 50, "\x01\x02") + good,
       found},
      {"bad checksum of a stream before the pages", with(good, 52 + 20, "\x01\x02"), found},
      {"bad checksum of the page stream", with(good, 3072 + 52 + 20, "\x01\x02"), kNoDatabaseStream},
      {"a block whose first stream is at 0", w::mtf_block("TAPE", 0) + std::string(460, '\0') + good, found},
      {"impossible stream length", block_with_stream("XXXX", std::numeric_limits<std::uint64_t>::max()) + good, found},
      {"a page stream of 2 bytes is passed over", block_with_stream("MQDA", 2), kNoDatabaseStream},
      {"a page stream longer than the file", with(good, 3072 + 52, w::stream_header("MQDA", 1ULL << 40)), found},
      {"a descriptor in a stream's place starts a block there",
       w::mtf_block("TAPE", 52) + w::mtf_block("SSET", 148) + std::string(96, '\0') + w::stream_header("MQDA", 2 + pages.size()) +
           std::string(2, '\0') + pages,
       found},
      {"a raw data file", pages, found},
      {"a raw file one byte short of ten pages", pages.substr(0, 81919), kNoDatabaseStream},
      {"pages without the boot page", w::wrap_in_mtf(pages.substr(0, 9 * 8192)), "Açılış sayfası (Page 1:9) okunamadı."},
      {"a boot page without records",
       w::wrap_in_mtf(with(pages, 9 * 8192 + 22, std::string(2, '\0'))),
       "Veritabanı açılış sayfası bilgisi ayrıştırılamadı."},
      {"a truncated last page is counted", good.substr(0, 3072 + 76 + pages.size() - 100), found},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.what;
}

TEST(BakStream, CompressedSampleIsRefused) {
  const char* source = std::getenv("DV_SOURCE_DIR");
  // The sample is found through the environment; a run without the variable fails here and is not
  // skipped.
  ASSERT_NE(source, nullptr);
  auto reader = open_bak_stream((std::filesystem::path(source) / "tests/data/bak/TutorialDB.bak").string());
  ASSERT_FALSE(reader);
  // The refusal uses the same message as a file with no pages at all.
  EXPECT_EQ(reader.error(), kNoDatabaseStream);
}

TEST(BakStream, MissingFileAndShrunkFile) {
  auto missing = open_bak_stream("/nonexistent/x.bak");
  ASSERT_FALSE(missing);
  // The system's own error text and number are part of the message.
  EXPECT_EQ(missing.error(), "Dosya açılamadı: No such file or directory (os error 2)");

  // Shrunk after opening, before the boot page or after it: a failed read,
  // never a fault.
  dv::test::TempDir dir;
  const auto path = dir.path() / "x.bak";
  // The boot page starts at 3148 + 9 * 8192 = 76876. A size of 40000 ends before it, while the
  // second size keeps pages 0 to 10, so the name can be read but later pages cannot.
  for (std::uintmax_t size : {std::uintmax_t{40000}, std::uintmax_t{3148 + 11 * 8192}}) {
    // Written anew in each round, because the round before has shortened the file.
    dv::test::write_file(path, w::bak_bytes(w::two_table_spec()));
    auto reader = open_bak_stream(path.string());
    ASSERT_TRUE(reader);
    // Must come after opening: the page index then still lists pages the file no longer has, and
    // reading one of them has to end in an error.
    std::filesystem::resize_file(path, size);
    auto catalog = read_bak_catalog(*reader);
    ASSERT_FALSE(catalog);
    EXPECT_EQ(catalog.error(), "Dosya okunamadı: dosya açıldıktan sonra kısaldı") << size;
  }
}

TEST(BakStream, FirstPageOfAKeyIsIndexed) {
  std::string pages = pages_of(w::two_table_spec());
  w::PageSpec copy;
  // Same key as the real boot page, placed later in the file.
  copy.page_id = 9;
  copy.type = 13;
  pages += w::page_bytes(copy);  // a second 1:9 with no records
  w::PageSpec unfiled;
  unfiled.file_id = 0;
  pages += w::page_bytes(unfiled);
  dv::test::TempDir dir;
  dv::test::write_file(dir.path() / "x.bak", pages);
  auto reader = open_bak_stream((dir.path() / "x.bak").string());
  ASSERT_TRUE(reader);
  // The pages are not wrapped, so the first copy's offset is simply its id times the page size.
  EXPECT_EQ(reader->find_page(9, 1), 9 * 8192u);
  // Neither the repeated key nor the page with file id 0 is counted.
  EXPECT_EQ(reader->total_pages(), pages.size() / 8192 - 2);
  auto catalog = read_bak_catalog(*reader);
  ASSERT_TRUE(catalog);
  // Had the later copy replaced the first, its lack of records would have made the catalog fail.
  EXPECT_EQ(catalog->inspection.database_name, "Sales");
}

// One block and one page against bytes worked out by hand.
TEST(BakStream, WriterBytesByHand) {
  // "TAPE" = 54 41 50 45: words 0x4154 ^ 0x4550 = 0x0404, ^ first stream 0x0034 = 0x0430.
  std::string block(52, '\0');
  block.replace(0, 4, "TAPE");
  // The offset of the first stream, 52, as a little-endian number; the checksum at 50 is stored
  // low byte first too.
  block[8] = 0x34;
  block[50] = 0x30;
  block[51] = 0x04;
  EXPECT_EQ(w::mtf_block("TAPE", 52), block);
  // "SPAD" = 53 50 41 44: 0x5053 ^ 0x4441 = 0x1412, ^ length 0x0100 = 0x1512.
  std::string stream(22, '\0');
  stream.replace(0, 4, "SPAD");
  // Length 256 starts at byte 8, low byte first, so its one set bit falls in byte 9.
  stream[9] = 0x01;
  stream[20] = 0x12;
  stream[21] = 0x15;
  EXPECT_EQ(w::stream_header("SPAD", 256), stream);

  w::RecordSpec r;
  r.fixed = "\x2A\0\0\0";
  // The literal assigns just its first byte, as a C string ends at the zero; the resize adds the
  // three zeros back.
  r.fixed.resize(4);
  r.column_count = 2;
  r.nulls = {false, true};
  r.has_vars = true;
  r.vars = {"ab"};
  w::PageSpec p;
  // Two different bytes, so a swapped byte order would show.
  p.page_id = 0x0102;
  p.object_id = 0x22;
  p.records = {w::record_bytes(r)};
  const std::string page = w::page_bytes(p);
  std::string expected(8192, '\0');
  expected[0] = 1;                         // header version
  expected[1] = 1;                         // data page
  expected[22] = 1;                        // one slot
  expected[24] = 0x22;                     // object 34
  expected[32] = 0x02, expected[33] = 0x01;  // page 0x102
  expected[36] = 1;                        // file 1
  // Flags 0x30 announce a bitmap and variable columns. The fixed part ends at 8, then come column
  // count 2, bitmap 2 (the second column is null), one variable column and its end, 17. The value
  // takes bytes 15 and 16.
  const char record[] = {0x30, 0, 8, 0, 0x2A, 0, 0, 0, 2, 0, 2, 1, 0, 17, 0, 'a', 'b'};
  expected.replace(96, sizeof record, record, sizeof record);
  // Slots are filled from the page's end backwards, two bytes each; the first points at the record
  // right behind the 96-byte header.
  expected[8190] = 96;
  EXPECT_EQ(page, expected);
}

TEST(BakPage, SlotsAndRecords) {
  w::PageSpec p;
  p.records = {std::string(10, '\x10')};
  // 95 lies inside the header and 8192 is past the page; 8191 is the last byte a slot may point
  // to.
  p.extra_slots = {95, 8192, 8191};
  PageBytes page;
  const std::string bytes = w::page_bytes(p);
  std::copy(bytes.begin(), bytes.end(), page.begin());
  EXPECT_EQ(slot_offset(page, 0), 96u);
  EXPECT_EQ(slot_offset(page, 1), std::nullopt);
  EXPECT_EQ(slot_offset(page, 2), std::nullopt);
  EXPECT_EQ(slot_offset(page, 3), 8191u);
  // Behind the header there is room for (8192 - 96) / 2 = 4048 slots, so 4047 is the last index. A
  // larger count in the header is cut to 4048.
  EXPECT_EQ(slot_offset(page, 4048), std::nullopt);
  PageHeader h;
  h.slot_count = 5000;
  EXPECT_EQ(slots_to_read(h), 4048u);

  auto parse = [](const std::string& s) {
    return parse_page_record(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  w::RecordSpec r;
  r.column_count = 3;
  r.has_vars = true;
  r.vars = {"aa", "bb", "cc"};
  // The values start at 15: a 4-byte header, 3 bytes of bitmap section and
  // 8 of variable-column count and offsets.
  r.end_offsets = {0x8000 | 17, 16, 21};
  // Kept in a named string because the parsed record's values are views into these bytes.
  const std::string bytes_of_r = w::record_bytes(r);
  const auto rec = parse(bytes_of_r);
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->var_values.size(), 3u);
  auto text = [](ByteSpan b) { return std::string(as_chars(b)); };
  EXPECT_EQ(text(rec->var_values[0]), "aa");  // the off-row flag is cleared
  EXPECT_EQ(text(rec->var_values[1]), "");    // ends before the first: empty
  EXPECT_EQ(text(rec->var_values[2]), "bbcc");  // from where the first ended

  // The explicit lengths keep the zero bytes and set the bound. In the last case 0xFFFF columns
  // would need 8192 bytes of bitmap where none are left.
  struct Bad {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"shorter than its header", std::string("\x30\0\x08", 3)},
      {"fixed part past the bound", std::string("\x30\0\x40\0", 4)},
      {"fixed end below 4", std::string("\x30\0\x02\0\0\0", 6)},
      {"bitmap past the bound", std::string("\x10\0\x04\0\xFF\xFF", 6)},
  };
  for (const auto& b : bad) EXPECT_FALSE(parse(b.bytes)) << b.what;

  // Without the flags the bytes after the fixed part are not a bitmap or
  // variable columns.
  const std::string plain_bytes("\0\0\x06\0\1\2\3\0\1\0", 10);
  const auto plain = parse(plain_bytes);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_column_count);
  EXPECT_TRUE(plain->var_values.empty());
  EXPECT_EQ(plain->fixed.size(), 2u);
}

}  // namespace
}  // namespace dv::bak
