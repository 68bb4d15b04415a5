// The client dump's pieces that need no server: the column filter, the
// INSERT text and its literals, statement and chunk cuts, the resume
// state's reading, the view order and the hashing writer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "backup/client_dump/client_dump.h"
#include "backup/client_dump/resume_state.h"
#include "backup/client_dump/statement_out.h"
#include "backup/client_dump/table_rows.h"
#include "backup/digest.h"
#include "db/quoting/quoting.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace dv::backup {
namespace {

using dv::db::CellValue;
using dv::db::Row;

// Statements as they were handed over.
class Collected final : public StatementOut {
 public:
  // The text is moved out and the block then cleared, because a moved-from string has no
  // guaranteed content. The caller gets back an empty block to fill again.
  dv::Expected<void> write(std::string& block) override {
    blocks.push_back(std::move(block));
    block.clear();
    return {};
  }
  std::vector<std::string> blocks;
};

TEST(ClientDumpColumns, GeneratedColumnsAreLeftOutAndExpressionDefaultsKept) {
  // A row is name, type, extra and, optionally, character set. Only VIRTUAL GENERATED and STORED
  // GENERATED mark a computed column; DEFAULT_GENERATED merely says that the default is an
  // expression, so matching the bare word GENERATED would lose `made`. Types come out in lower
  // case, a type that is not text becomes empty, and a row whose name is not text is dropped.
  const std::vector<Row> rows = {
      {std::string("id"), std::string("INT"), std::string("auto_increment")},
      {std::string("total"), std::string("decimal"), std::string("VIRTUAL GENERATED")},
      {std::string("stored"), std::string("int"), std::string("STORED GENERATED")},
      {std::string("made"), std::string("datetime"), std::string("DEFAULT_GENERATED on update CURRENT_TIMESTAMP")},
      {std::string("hidden"), std::string("Bit"), std::string("INVISIBLE")},
      {std::int64_t{5}, std::string("int"), std::string("")},  // not a name
      {std::string("odd"), std::int64_t{3}, std::monostate{}},
      {std::string("w"), std::string("varchar"), std::string(""), std::string("ucs2")},
  };
  const std::vector<MysqlColumn> want = {
      {"id", "int"}, {"made", "datetime"}, {"hidden", "bit"}, {"odd", ""}, {"w", "varchar", "ucs2"}};
  EXPECT_EQ(read_mysql_column_types(rows), want);
  // A datetime is fetched as text and a bit column as an unsigned number; the rest are selected
  // bare. The ucs2 character set leaves the select list unchanged.
  EXPECT_EQ(client_dump_select_list(want), "`id`, CAST(`made` AS CHAR), CAST(`hidden` AS UNSIGNED), `odd`, `w`");
  EXPECT_EQ(db::quote_identifier_by_family(db::ServerFlavour::Mysql, "a`b"), "`a``b`");
  EXPECT_EQ(db::quote_literal_doubled(db::ServerFlavour::Mysql, "O'Br\\x"), "'O''Br\\\\x'");
}

// One row of one value through the writer.
std::string literal_of(void (*feed)(InsertWriter&)) {
  Collected out;
  std::uint64_t bytes = 0;
  // The one-line prefix keeps the surrounding text at a known length for the cut at the end.
  InsertWriter w("I\n", out, bytes, 0, nullptr);
  feed(w);
  w.end_row();
  EXPECT_TRUE(w.close());
  EXPECT_EQ(out.blocks.size(), 1u);
  const std::string s = out.blocks.empty() ? "" : out.blocks[0];
  EXPECT_EQ(bytes, s.size());
  // "I\n  (NULL);\n" has 12 characters: 5 before the value and 3 after it leave the 4 of NULL.
  return s.substr(5, s.size() - 5 - 3);  // "I\n  (" ... ");\n"
}

TEST(ClientDumpLiterals, EachValueReadsBackAsStored) {
  struct Case {
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*feed)(InsertWriter&);
    const char* literal;
  };
  // The smallest 64-bit integer is written as a subtraction because its digits alone do not fit
  // the signed type. 1e-38 needs 38 decimals and stays fixed, while 1.5e-38 needs 39 and switches
  // to an exponent. Infinity and NaN have no SQL literal and become NULL. The long text gives its
  // length, 19 bytes, to carry the NUL; tab and double quote pass through unescaped. Empty bytes
  // are written X'' because 0x needs digits after it.
  const Case cases[] = {
      {[](InsertWriter& w) { w.null(); }, "NULL"},
      {[](InsertWriter& w) { w.boolean(true); }, "1"},
      {[](InsertWriter& w) { w.integer(-9223372036854775807 - 1); }, "-9223372036854775808"},
      // Past the signed range: bare digits, which BIT(64) and BIGINT UNSIGNED take as numbers.
      {[](InsertWriter& w) { w.unsigned_integer(9223372036854775809u); }, "9223372036854775809"},
      {[](InsertWriter& w) { w.decimal("-12.50"); }, "-12.50"},
      {[](InsertWriter& w) { w.floating(2.5); }, "2.5"},
      {[](InsertWriter& w) { w.floating(100.0); }, "100"},
      {[](InsertWriter& w) { w.floating(-0.0); }, "-0"},
      {[](InsertWriter& w) { w.floating(0.1); }, "0.1"},
      {[](InsertWriter& w) { w.floating(1e21); }, "1000000000000000000000"},
      // Past 65 digits or 38 decimals MariaDB cuts a fixed literal: exponent form.
      {[](InsertWriter& w) { w.floating(1e300); }, "1e+300"},
      {[](InsertWriter& w) { w.floating(1e-300); }, "1e-300"},
      {[](InsertWriter& w) { w.floating(1.5e-38); }, "1.5e-38"},
      {[](InsertWriter& w) { w.floating(1e-38); }, "0.00000000000000000000000000000000000001"},
      {[](InsertWriter& w) { w.floating(std::numeric_limits<double>::infinity()); }, "NULL"},
      {[](InsertWriter& w) { w.floating(std::nan("")); }, "NULL"},
      {[](InsertWriter& w) { w.text(std::string("a\\'b\0c\nd\re\x1A" "f\"g\th ğ", 19)); },
       "'a\\\\\\'b\\0c\\nd\\re\\Zf\"g\th ğ'"},
      {[](InsertWriter& w) { w.text("\\'"); }, "'\\\\\\''"},
      {[](InsertWriter& w) { w.bytes(std::string("\x00\xAB", 2)); }, "0x00AB"},
      {[](InsertWriter& w) { w.bytes(""); }, "X''"},
  };
  for (const auto& c : cases) EXPECT_EQ(literal_of(c.feed), c.literal);
}

TEST(ClientDumpInserts, StatementsStayUnderTheLimitAndChunksEndThem) {
  Collected out;
  std::uint64_t bytes = 0;
  std::vector<std::uint64_t> chunks;
  const std::string prefix = "INSERT INTO `t` (`a`) VALUES\n";
  // Chunks of five rows and a limit of 64 bytes, chosen so that both kinds of cut occur in one
  // run.
  InsertWriter w(prefix, out, bytes, 5, [&](std::uint64_t rows) {
    chunks.push_back(rows);
    return true;
  }, 64);
  // Rows of 14 bytes, "  ('xxxxxxxx')": two fit in 64 with the prefix, the third opens the next.
  for (int i = 0; i < 7; ++i) {
    w.text("xxxxxxxx");
    ASSERT_TRUE(w.end_row());
  }
  // A row larger than the limit still goes, alone.
  w.text(std::string(100, 'y'));
  ASSERT_TRUE(w.end_row());
  ASSERT_TRUE(w.close());
  const std::string row = "  ('xxxxxxxx')";
  const std::string two = prefix + row + ",\n" + row + ";\n";
  // The prefix is 29 bytes, so two rows with separator and end make 29 + 14 + 2 + 14 + 2 = 61, and
  // a third would make 77. Rows 1-2 and 3-4 fill a statement each, row 5 is cut off by the chunk,
  // 6-7 fill the next, and the long row stands alone.
  ASSERT_EQ(out.blocks.size(), 5u);
  EXPECT_EQ(out.blocks[0], two);
  EXPECT_EQ(out.blocks[1], two);
  EXPECT_EQ(out.blocks[2], prefix + row + ";\n");  // the chunk of five ends here
  EXPECT_EQ(out.blocks[3], two);
  EXPECT_EQ(out.blocks[4], prefix + "  ('" + std::string(100, 'y') + "');\n");
  // The last block is left out because its single row exceeds the limit by itself.
  for (std::size_t i = 0; i + 1 < out.blocks.size(); ++i) EXPECT_LE(out.blocks[i].size(), 64u);
  // The three rows after the first chunk do not complete another, and close() does not report them
  // as one.
  EXPECT_EQ(chunks, std::vector<std::uint64_t>({5}));
  EXPECT_EQ(w.rows(), 8u);
  std::uint64_t total = 0;
  for (const auto& b : out.blocks) total += b.size();
  EXPECT_EQ(bytes, total);

  // A chunk answer of false stops the read after that chunk's statement.
  Collected stopped;
  std::uint64_t n = 0;
  // The second row completes the chunk. end_row() then returns false, yet the statement has
  // already been handed over whole, with its closing semicolon and without a call to close().
  InsertWriter s(prefix, stopped, n, 2, [](std::uint64_t) { return false; });
  s.integer(1);
  EXPECT_TRUE(s.end_row());
  s.integer(2);
  EXPECT_FALSE(s.end_row());
  EXPECT_TRUE(s.stopped());
  ASSERT_EQ(stopped.blocks.size(), 1u);
  EXPECT_EQ(stopped.blocks[0], prefix + "  (1),\n  (2);\n");
}

TEST(ClientDumpResume, TheStateReadsStrictly) {
  ProgressState s;
  // The two table entries differ in primary key and warnings, so the edits below can each find
  // their text in the first entry.
  s.completed_tables = {"a", "b"};
  s.last_table = "b";
  s.part_bytes = 1234;
  s.bytes_done = 56789;
  s.table_entries = {{"a", 10, true, {}}, {"b", 0, false, {"w"}}};
  s.database = "a b";
  s.compression = BackupCompression::Zstd;
  s.server_host = "127.0.0.1";
  s.server_port = 3306;
  s.server_version = "10.11.6-MariaDB";
  s.base_tables = {"a", "b", "c"};
  s.part_sha256 = std::string(64, 'f');
  const std::string text = *progress_state_text(s);
  // The text must start with these keys in this order; rfind from position 0 tests for a prefix.
  EXPECT_EQ(text.rfind("{\"completed_tables\":[\"a\",\"b\"],\"last_table\":\"b\",\"part_bytes\":1234,", 0), 0u);
  auto back = read_progress_state(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->table_entries[1].warnings, std::vector<std::string>({"w"}));
  EXPECT_EQ(back->compression, BackupCompression::Zstd);

  // Replaces the first match only, and fails the test if there is none. Otherwise an edit that no
  // longer fits the format would leave the text valid and hide what it was meant to test.
  auto replaced = [&](std::string from, std::string to) {
    std::string t = text;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  };
  // Unknown keys are tolerated. A repeated key, a missing required one, a negative size and a text
  // cut short by its last brace are all refused.
  EXPECT_TRUE(read_progress_state(replaced("{\"completed_tables\"", "{\"other\":1,\"completed_tables\"")));
  EXPECT_TRUE(read_progress_state(replaced(",\"warnings\":[]", "")));  // warnings may be left out
  EXPECT_FALSE(read_progress_state(replaced("{\"completed_tables\"", "{\"last_table\":\"a\",\"completed_tables\"")));
  EXPECT_FALSE(read_progress_state(replaced(",\"hasPk\":true", "")));
  EXPECT_FALSE(read_progress_state(replaced(",\"part_sha256\":\"" + std::string(64, 'f') + "\"", "")));
  EXPECT_FALSE(read_progress_state(replaced("\"part_bytes\":1234", "\"part_bytes\":-1")));
  EXPECT_FALSE(read_progress_state(text.substr(0, text.size() - 1)));

  // Another job on the same part file is refused at once; the same job after the first ends is not.
  dv::test::TempDir tmp;
  // The space in the name becomes an underscore in the file name, so the databases "a b" and "a_b"
  // share one part file. The lock below therefore has to go by the file and not by the database.
  auto paths = client_dump_resume_paths(tmp.path().string(), "a b", "sql.gz");
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->part, (tmp.path() / ".dravolin-resume" / "a_b.sql.gz.part").string());
  EXPECT_EQ(client_dump_table_part_path(*paths, 3), paths->part + ".3.tblpart");
  {
    auto first = ClientDumpLock::take(*paths, "a b");
    ASSERT_TRUE(first);
    auto second = ClientDumpLock::take(*paths, "a_b");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Bu veritabanının yedeği bu klasöre zaten yazılıyor: a_b");
    // The refused attempt leaves the holder's lock file in place.
    EXPECT_TRUE(std::filesystem::exists(paths->lock));
  }
  // The lock file goes with the job that made it.
  EXPECT_FALSE(std::filesystem::exists(paths->lock));
  {
    auto again = ClientDumpLock::take(*paths, "a_b");
    EXPECT_TRUE(again);
    EXPECT_FALSE(ClientDumpLock::take(*paths, "a_b"));
  }
  // Both scopes have ended, so no file may remain below the folder.
  EXPECT_EQ(dv::test::files_below(tmp.path()), std::vector<std::string>{});
}

// A state that cannot be saved says why: the table, then the cause, and
// the older state stays.
TEST(ClientDumpResume, AStateThatCannotBeSavedSaysWhy) {
  dv::test::TempDir tmp;
  const std::string file = (tmp.path() / "db.sql.gz.part.progress").string();
  ProgressState s;
  s.completed_tables = {"a"};
  s.last_table = "a";
  s.part_bytes = 10;
  ASSERT_TRUE(save_progress_state(file, s));
  const std::string saved = dv::test::read_file(file);
  struct Case {
    const char* what;
    std::string table;
    std::string path;
  };
  // The byte 0xFF never occurs in UTF-8, so the first case fails on the state's content. In the
  // second the content is fine, but a folder already occupies the path.
  for (const Case& c : {Case{"a name not UTF-8", "b\xff", file},
                        Case{"a folder where the file goes", "b", (tmp.path() / "blocked").string()}}) {
    SCOPED_TRACE(c.what);
    // Repeating this on each pass does no harm, as an existing folder is not an error.
    std::filesystem::create_directories(tmp.path() / "blocked");
    ProgressState next = s;
    next.completed_tables.push_back(c.table);
    next.last_table = c.table;
    auto r = save_progress_state(c.path, next);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Devam noktası kaydedilemedi (" + c.table + "): ", 0), 0u) << r.error();
    // Longer than the prefix means that a cause does follow the table's name.
    EXPECT_GT(r.error().size(), ("Devam noktası kaydedilemedi (" + c.table + "): ").size());
    // The first case saves to this very file, so an unchanged content shows that a failed save
    // does not damage the earlier state.
    EXPECT_EQ(dv::test::read_file(file), saved);
  }
}

TEST(ClientDumpViews, AViewComesAfterTheViewsItNames) {
  const std::vector<std::string> names = {"a_top", "b_mid", "c_base", "d_alone"};
  const std::vector<std::string> defs = {
      "CREATE VIEW `a_top` AS select `b_mid`.`x` AS `x` from `b_mid`",
      "CREATE VIEW `b_mid` AS select `c_base`.`x` AS `x` from `c_base`",
      "CREATE VIEW `c_base` AS select 1 AS `x`",
      "CREATE VIEW `d_alone` AS select 2 AS `y`",
  };
  // The result holds positions in names. a_top needs b_mid, which needs c_base, so those come out
  // as 2, 1, 0; d_alone depends on nothing and follows in its given place.
  EXPECT_EQ(client_dump_view_order(names, defs), std::vector<std::size_t>({2, 1, 0, 3}));
  // A cycle (which the server cannot hold) still lists each view once.
  EXPECT_EQ(client_dump_view_order({"p", "q"}, {"from `q`", "from `p`"}), std::vector<std::size_t>({1, 0}));
}

TEST(ClientDumpOutput, ThePipelinedWriterHashesWhatItWrites) {
  dv::test::TempDir tmp;
  const std::string path = (tmp.path() / "out.sql.zst").string();
  // Declared outside the block because the writer keeps updating it through the pointer, and
  // because the second writer carries on with it.
  Sha256 digest;
  std::string expected;
  {
    auto w = BackupWriter::create(path, BackupCompression::Zstd, &digest);
    ASSERT_TRUE(w);
    PipelinedOut out(std::move(*w));
    // The blocks vary in length, with 0 to 699 filler letters, and add up to more than 700,000
    // bytes of text.
    for (int i = 0; i < 2000; ++i) {
      std::string block = "INSERT INTO `t` VALUES (" + std::to_string(i) + ", '" + std::string(i % 700, 'z') + "');\n";
      // Copied before the write, which takes the block by reference and may empty it.
      expected += block;
      ASSERT_TRUE(out.write(block));
    }
    auto size = out.finish();
    ASSERT_TRUE(size);
    // finish() returns the size of the compressed file, not of the SQL text.
    EXPECT_EQ(*size, std::filesystem::file_size(path));
  }
  // The digest covers the compressed bytes as they lie on disk, so it can be compared with a plain
  // hash of the file.
  EXPECT_EQ(digest.hex(), *sha256_file(path));
  // A second stream appended goes on in the same digest.
  {
    auto w = BackupWriter::reopen(path, BackupCompression::Zstd, &digest);
    ASSERT_TRUE(w);
    PipelinedOut out(std::move(*w));
    std::string tail = "-- end\n";
    expected += tail;
    ASSERT_TRUE(out.write(tail));
    ASSERT_TRUE(out.finish());
  }
  EXPECT_EQ(digest.hex(), *sha256_file(path));
  Sha256 prefix;
  // A prefix as long as the file gives the file's own hash. One byte more is refused, so a file
  // shorter than expected cannot pass as a match.
  ASSERT_TRUE(sha256_file_prefix(path, std::filesystem::file_size(path), prefix));
  EXPECT_EQ(prefix.hex(), digest.hex());
  EXPECT_FALSE(sha256_file_prefix(path, std::filesystem::file_size(path) + 1, prefix));
  // The file now holds two compressed streams one after the other. The zstd program, which must be
  // installed for this test, decodes them in turn into one continuous text.
  auto r = dv::test::run_process({"zstd", "-dc", path}, "");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

}  // namespace
}  // namespace dv::backup
