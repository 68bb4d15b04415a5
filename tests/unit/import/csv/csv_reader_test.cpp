/*
 * Tests the CSV reader from opening a source to the last record: option checks, delimiter
 * detection, decoding, the record grammar, line numbers, the size limit and read failures. Most
 * tests feed bytes from memory through open_bytes(), which can also hand them out in small pieces,
 * and collect the records with read_all(). Only the test of refusals opens real paths. A reader
 * moves forward only, so what the header step or an earlier read has taken does not come again.
 */
#include "import/csv/csv_reader.h"

#include <gtest/gtest.h>

#include "platform/folders/user_folders.h"
#include "unit/import/csv/csv_source.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::import {
namespace {

using Records = std::vector<CsvRecord>;

// A fixed delimiter bypasses detection, so a test of the grammar does not hang on what the sample
// would suggest.
CsvImportOptions with_delimiter(std::string d) {
  CsvImportOptions o;
  o.delimiter = std::move(d);
  return o;
}

// The sizes are handed out in a cycle, one per read; an empty list fills each read as far as the
// bytes go. Returns null after a failed open, already reported here, so callers must check before
// using the reader.
std::unique_ptr<CsvReader> open_bytes(std::string bytes, const CsvImportOptions& options,
                                      std::vector<std::size_t> sizes = {}) {
  auto r = open_csv_stream(std::make_unique<dv::test::MemorySource>(std::move(bytes), std::move(sizes)), options);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? std::move(*r) : nullptr;
}

Records read_all(CsvReader& reader) {
  Records out;
  for (;;) {
    auto r = read_csv_record(reader);
    EXPECT_TRUE(r);
    // The outer value tells failure from success, the inner one a record from the end of the data.
    // Both stop the loop, since a failed reader may repeat its error on each call.
    if (!r || !*r) return out;
    out.push_back(std::move(**r));
  }
}

Records read_bytes(std::string bytes, const CsvImportOptions& options, std::vector<std::size_t> sizes = {}) {
  auto reader = open_bytes(std::move(bytes), options, std::move(sizes));
  return reader ? read_all(*reader) : Records{};
}

// Length is counted in characters, not bytes: "ı" takes two bytes in UTF-8 and the emoji four, yet
// both pass. An empty string counts as absent, not as an error.
TEST(CsvSingleCharOption, AbsentOneCharacterOrRefused) {
  EXPECT_FALSE(single_char_option(std::nullopt, "Ayırıcı")->has_value());
  EXPECT_FALSE(single_char_option(std::string(), "Ayırıcı")->has_value());
  EXPECT_EQ(**single_char_option(std::string(";"), "Ayırıcı"), U';');
  EXPECT_EQ(**single_char_option(std::string("ı"), "Ayırıcı"), U'ı');
  EXPECT_EQ(**single_char_option(std::string("😀"), "Ayırıcı"), U'😀');
  auto two = single_char_option(std::string("ab"), "Ayırıcı");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), "Ayırıcı tek karakter olmalı");
}

TEST(CsvOpen, RefusalsInTheirOrder) {
  dv::test::TempDir dir;
  const std::string file = (dir.path() / "a.csv").string();
  dv::test::write_file(file, "a,b\n");
  const std::string missing = (dir.path() / "none.csv").string();
  // Opening a FIFO for reading normally blocks until a writer comes, so the reader must refuse it
  // without waiting.
  dv::test::Fifo fifo(dir.path() / "fifo.csv");
  const std::string folder = dir.path().string();
  struct Case {
    std::string path;
    std::optional<std::string> quote, delimiter, encoding;
    std::string error;  // empty: opens
  };
  // Cases with two faults fix the order of the checks: the quote is reported before the delimiter,
  // and a bad path before an unknown encoding. An empty quote means none was given, but an empty
  // encoding is an unknown name.
  const Case cases[] = {
      {file, "''", "ab", std::nullopt, "Saran karakter tek karakter olmalı"},
      {file, std::nullopt, "ab", std::nullopt, "Ayırıcı tek karakter olmalı"},
      {missing, std::nullopt, std::nullopt, "utf-9", "Dosya açılamadı (" + missing + "): " + dv::folders::system_error_text(ENOENT)},
      {fifo.path(), std::nullopt, std::nullopt, std::nullopt,
       "Dosya açılamadı (" + fifo.path() + "): düzenli bir dosya değil"},
      {folder, std::nullopt, std::nullopt, std::nullopt, "Dosya açılamadı (" + folder + "): düzenli bir dosya değil"},
      {"a.csv", std::nullopt, std::nullopt, "utf-9", "Dosya açılamadı (a.csv): yol mutlak olmalı"},
      {file, std::nullopt, std::nullopt, "utf-9", "Bilinmeyen kodlama: utf-9"},
      {file, std::nullopt, std::nullopt, "", "Bilinmeyen kodlama: "},
      {file, std::nullopt, std::nullopt, " UTF8 ", ""},
      {file, std::nullopt, std::nullopt, "latin5", ""},
      {file, "", "ı", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    CsvImportOptions o;
    o.quote = c.quote;
    o.delimiter = c.delimiter;
    o.encoding = c.encoding;
    auto r = open_csv_reader(c.path, o);
    if (c.error.empty()) EXPECT_TRUE(r) << (r ? "" : r.error());
    else EXPECT_EQ(r ? std::string("opened") : r.error(), c.error);
  }
  EXPECT_FALSE(fifo.waited()) << "open() waited for a writer";
}

TEST(CsvDetect, DelimiterByScore) {
  struct Case {
    std::string text;
    char32_t expected;
  };
  // In the case with quoted commas, each line has one comma and one semicolon. Counting the quoted
  // ones would make a tie, which the comma wins, so the expected semicolon proves they are left
  // out.
  const Case cases[] = {
      {"a\nb\nc\n", U','},
      {"a|b\nc|d\n", U'|'},
      {"a,b;c\nd,e;f\n", U','},  // 4 each: the comma comes first
      {"a;b;c\n1;2;3\n4;5\n", U';'},
      {"\"x,y\";z\n\"p,q\";r\n", U';'},  // commas inside quotes do not count
      {"a\tb\tc\r\nd\te\tf\r\n", U'\t'},
      {"", U','},
      {"\n\n\n", U','},
  };
  for (const Case& c : cases) {
    auto reader = open_bytes(c.text, {});
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->delimiter(), c.expected) << c.text;
  }
}

TEST(CsvDetect, OnlyTheFirstTwentyLinesCount) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "a;b\n";
  // Over the whole text the comma would win, with two per line on 100 lines against one semicolon
  // on 20.
  for (int i = 0; i < 100; ++i) text += "a,b,c\n";
  EXPECT_EQ(open_bytes(text, {})->delimiter(), U';');
}

TEST(CsvDetect, ReadingAfterDetectionLosesNoCharacter) {
  // Longer than the sample in characters (and bytes), with a record that
  // spans the sample's end.
  std::string text = "ad,soyad\n";
  Records expected = {{"ad", "soyad"}};
  for (int i = 0; text.size() < 200000; ++i) {
    const std::string a = "ğüşı" + std::to_string(i), b = "\"çok\nsatır " + std::to_string(i) + "\"";
    text += a + "," + b + "\n";
    expected.push_back({a, "çok\nsatır " + std::to_string(i)});
  }
  // The uneven sizes cut the two-byte letters and quoted line ends at shifting places, so
  // characters carried over from one read to the next are tested along with the sample.
  for (const std::vector<std::size_t>& sizes : {std::vector<std::size_t>{}, {1, 4093, 7}}) {
    auto reader = open_bytes(text, {}, sizes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->delimiter(), U',');
    EXPECT_EQ(read_all(*reader), expected);
  }
}

TEST(CsvRecords, Grammar) {
  struct Case {
    std::string text;
    Records expected;
  };
  // A quote opens a quoted field only at the field's start; later it is plain text, as in a"b.
  // Text after the closing quote joins the field, so "ab"cd gives abcd. A line holding just "" is
  // skipped like a blank one, unless the data ends right after it.
  const Case cases[] = {
      {"\"a,\"\"b\"\"\"\n", {{"a,\"b\""}}},
      {"a,,b\n", {{"a", "", "b"}}},
      {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"a,b,", {{"a", "b", ""}}},
      {"a\n\n\nb\n", {{"a"}, {"b"}}},
      {"a\n\"\"\nb\n", {{"a"}, {"b"}}},
      {"\"x\r\ny\",z\r\n", {{"x\r\ny", "z"}}},
      {"a\rb\r\nc\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
      {"a,\"unterminated\nrest,of", {{"a", "unterminated\nrest,of"}}},
      {"\"ab\"cd,e\n", {{"abcd", "e"}}},
      {"a\"b,c\n", {{"a\"b", "c"}}},
      {" a , b \n", {{" a ", " b "}}},
      {"\"\"", {{""}}},  // an empty quoted field at the very end is a record
      {"a\r", {{"a"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_bytes(c.text, with_delimiter(",")), c.expected) << c.text;
}

// Each record's line is the file's line it begins on: quoted line ends
// count, a CR LF is one line end, a lone CR one too, skipped blank lines
// count; read in chunks of one byte alike.
TEST(CsvRecords, TheLineEachRecordBeginsOn) {
  struct Case {
    std::string text;
    std::vector<std::uint64_t> lines;
  };
  const Case cases[] = {
      {"a\nb\nc", {1, 2, 3}},
      {"a\r\nb\r\nc\r\n", {1, 2, 3}},
      {"a\rb\rc", {1, 2, 3}},
      {"\n\na\n\n\nb\n", {3, 6}},
      {"\"x\ny\nz\",1\nb\n", {1, 4}},
      {"\"x\r\ny\r\n\",1\r\nb", {1, 4}},
      {"\"x\ry\",1\nb", {1, 3}},
      {"\"x\n\"\"y\"\"\n\n\",2\nb", {1, 5}},
      {"a,\"unterminated\nrest", {1}},
  };
  for (const Case& c : cases) {
    // Size 0 stands for no given sizes. With one byte per read, CR and LF arrive apart and must
    // still count as one line end.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}}) {
      auto reader = open_bytes(c.text, with_delimiter(","), size ? std::vector<std::size_t>{size} : std::vector<std::size_t>{});
      ASSERT_TRUE(reader);
      std::vector<std::uint64_t> lines;
      for (;;) {
        auto r = read_csv_record(*reader);
        ASSERT_TRUE(r);
        if (!*r) break;
        lines.push_back(reader->record_line());
      }
      EXPECT_EQ(lines, c.lines) << c.text << " in chunks of " << size;
    }
  }
}

TEST(CsvRecords, OtherQuoteAndWideDelimiter) {
  CsvImportOptions o = with_delimiter("ı");
  o.quote = "'";
  EXPECT_EQ(read_bytes("'aı''b'ıc\nd\"ıe\n", o), (Records{{"aı'b", "c"}, {"d\"", "e"}}));
}

TEST(CsvRecords, ChunkedEqualsWhole) {
  // The UTF-16 text needs its explicit length because it holds zero bytes. Odd sizes split its
  // code units and size 2 splits the surrogate pair; the last text has broken UTF-8, whose
  // replacements must not depend on where a read ends.
  const std::string texts[] = {
      "ad;şehir\r\n\"Çağ\"\"rı\";İzmir\r\n😀;\"a\r\nb\"\r\n",
      std::string("\xEF\xBB\xBF") + "x,y\n1,2\n",
      std::string("\xFF\xFE" "a\0,\0b\0\n\0\x3D\xD8\x00\xDE", 14),
      "a,\xFF\xC3,b\n\xE2\x82",
  };
  for (const std::string& t : texts) {
    const Records whole = read_bytes(t, {});
    for (std::size_t size : {1, 2, 3, 5}) EXPECT_EQ(read_bytes(t, {}, {size}), whole) << size;
  }
}

// A file without line ends (binary, or sparse: all zeros) is no endless
// record in memory: past the limit the reader stops, and reads no further.
// The limit is a smaller one here (the preview and import tests meet the
// real one).
TEST(CsvRecords, ARecordOverTheLimitIsRefused) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  // With ",y" the record is exactly 1048576 characters and still fits; with ",xyz" it is two over.
  const std::string fits(kLimit - 2, 'x');
  auto opened = open_csv_stream(std::make_unique<dv::test::MemorySource>(
                                    "a,b\n" + fits + ",y\n" + fits + ",xyz\n1,2\n", std::vector<std::size_t>{}),
                                with_delimiter(","), kLimit);
  ASSERT_TRUE(opened) << opened.error();
  CsvReader* reader = opened->get();
  for (const char* last : {"b", "y"}) {
    auto r = read_csv_record(*reader);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->back(), last);
  }
  // The error stays: a second call repeats it and does not go on to the record after the long one.
  for (int again = 0; again < 2; ++again) {
    auto over = read_csv_record(*reader);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "Dosya okunamadı: bir kayıt 1 MiB sınırını aşıyor");
  }
}

TEST(CsvDecoding, MarkWinsAndMalformedBytesBecomeReplacements) {
  CsvImportOptions latin5;
  latin5.encoding = "windows-1254";
  latin5.delimiter = ",";
  struct Case {
    std::string bytes;
    CsvImportOptions options;
    Records expected;
  };
  // The same byte FD shows which decoding was used: after the UTF-16 mark it is part of "ý"
  // despite the windows-1254 option, without a mark it is "ı". The literals are split after the
  // mark because a following "a" would be read as part of the hex escape.
  const Case cases[] = {
      {"\xEF\xBB\xBF" "ad,soyad\n", with_delimiter(","), {{"ad", "soyad"}}},
      {std::string("\xFF\xFE" "a\0,\0\xFD\0", 8), latin5, {{"a", "ý"}}},
      {"\xFD\xF0,\xDE\n", latin5, {{"ığ", "Ş"}}},
      {"a\xFF,b\xE2\x82", with_delimiter(","), {{"a\xEF\xBF\xBD", "b\xEF\xBF\xBD"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_bytes(c.bytes, c.options), c.expected);
}

TEST(CsvHeader, WithAndWithoutHeaders) {
  auto reader = open_bytes("x,y,z\n1,2,3\n", {});
  auto named = read_csv_header(*reader, true);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->headers, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(named->pending.empty());

  reader = open_bytes("x,y,z\n1,2,3\n", {});
  auto numbered = read_csv_header(*reader, false);
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->headers, (std::vector<std::string>{"col1", "col2", "col3"}));
  // Without headers the first record is needed to count the columns and has then left the reader.
  // It is kept in pending, which a caller must handle before reading on, or that row is lost.
  EXPECT_EQ(numbered->pending, (Records{{"x", "y", "z"}}));
  EXPECT_EQ(read_all(*reader), (Records{{"1", "2", "3"}}));

  // Blank lines alone are no failure; the caller sees the empty file by the empty header list.
  for (bool has : {true, false}) {
    reader = open_bytes("\n\n", {});
    auto none = read_csv_header(*reader, has);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->headers.empty());
    EXPECT_TRUE(none->pending.empty());
  }
}

TEST(CsvReadFailures, ReportedOnceTheBytesRunOut) {
  // The failure comes after the last byte. The record "a,b" was complete and is delivered, but "c"
  // has no line end yet, so the error replaces it.
  auto reader = open_csv_stream(std::make_unique<dv::test::MemorySource>("a,b\nc", std::vector<std::size_t>{}, EIO),
                                with_delimiter(","));
  ASSERT_TRUE(reader);
  auto first = read_csv_record(**reader);
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, (CsvRecord{"a", "b"}));
  auto second = read_csv_record(**reader);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Dosya okunamadı: " + dv::folders::system_error_text(EIO));

  // During detection the failure fails the open.
  auto detecting = open_csv_stream(std::make_unique<dv::test::MemorySource>("a,b\n", std::vector<std::size_t>{}, EIO),
                                   {});
  ASSERT_FALSE(detecting);
  EXPECT_EQ(detecting.error(), "Dosya okunamadı: " + dv::folders::system_error_text(EIO));

  // A pipe whose writer went away is the end of the data.
  auto piped = open_csv_stream(
      std::make_unique<dv::test::MemorySource>("a,b", std::vector<std::size_t>{}, EPIPE), with_delimiter(","));
  ASSERT_TRUE(piped);
  EXPECT_EQ(read_all(**piped), (Records{{"a", "b"}}));
}

}  // namespace
}  // namespace dv::import
