/*
 * Writes archives with ZipWriter into temporary directories and checks them from outside: with the
 * unzip program, with libzip, or by reading the central directory's raw bytes. An entry either
 * goes through begin, write and end, or is filled in a ZipSpool on another thread and handed to
 * append; finish then completes the archive. Whole files are compared to show that thread count,
 * piece size and spooling leave the bytes unchanged. The last tests push entry counts, offsets and
 * sizes past the classic ZIP fields, one of them by feeding more than 4 GiB through the writer.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbpack/deflate_blocks.h"
#include "dbpack/zip_writer.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "unit/dbpack/zip_fixture.h"

namespace dv::dbpack {
namespace {

namespace fs = std::filesystem;
using test::read_zip;

// Text that compresses like table data and differs block to block.
std::string sample_text(std::size_t size, unsigned seed = 1) {
  std::string out;
  out.reserve(size + 64);
  // Unsigned arithmetic wraps by definition, so a seed gives the same text on each run and the
  // byte comparisons can rely on it.
  unsigned x = seed;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += "(" + std::to_string(x % 100000) + ", 'satır " + std::to_string((x >> 8) % 977) + "'),\n";
  }
  // The loop stops after a whole line, past the wanted size by less than the 64 bytes reserved.
  // The cut may fall inside a line or inside the two bytes of "ı", so the result is to be compared
  // as bytes, not as text.
  out.resize(size);
  return out;
}

// O_TRUNC makes a reused path start empty. The tests don't close the descriptor themselves; they
// hand it to ZipWriter::open.
int create_file(const fs::path& p) { return ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

ZipWriter open_writer(const fs::path& p, unsigned threads = 0) {
  auto w = ZipWriter::open(create_file(p), threads);
  EXPECT_TRUE(w) << w.error();
  return std::move(*w);
}

// Writes one whole entry in pieces; empty bytes skip the loop, and begin followed by end makes an
// empty entry. The size reported by end counts the bytes before compression. A failed ASSERT here
// leaves only this helper, and the calling test goes on.
void add(ZipWriter& w, const std::string& name, const std::string& bytes, std::size_t piece = 100000) {
  ASSERT_TRUE(w.begin(name));
  for (std::size_t at = 0; at < bytes.size(); at += piece) ASSERT_TRUE(w.write(std::string_view(bytes).substr(at, piece)));
  auto e = w.end();
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->size, bytes.size());
}

// unzip -t unpacks each entry and checks its CRC without writing files, which gives a second
// reader independent of libzip. Warnings also make its exit code non-zero. The program must be on
// the PATH.
void expect_unzip_ok(const fs::path& p) {
  auto r = dv::test::run_process({"unzip", "-tqq", p.string()}, "");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct DirEntry {
  std::string name;
  unsigned made_by, flags, method, time, date;
  std::uint32_t external;
};

unsigned u16(const std::string& b, std::size_t at) {
  // ZIP fields are little-endian. The casts matter where char is signed: a byte of 0x80 or more
  // would otherwise extend its sign over the upper bits.
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | std::uint32_t{u16(b, at + 2)} << 16; }

// The central directory of an archive without ZIP64 records or comment.
std::vector<DirEntry> central_directory(const std::string& b) {
  std::vector<DirEntry> out;
  // Without a comment the end record is exactly 22 bytes and closes the file. It holds the number
  // of entries at offset 10 and the start of the directory at offset 16.
  const std::size_t end = b.size() - 22;
  EXPECT_EQ(u32(b, end), 0x06054b50u);
  std::size_t at = u32(b, end + 16);
  for (unsigned n = u16(b, end + 10); n > 0; --n) {
    EXPECT_EQ(u32(b, at), 0x02014b50u);
    DirEntry e{b.substr(at + 46, u16(b, at + 28)), u16(b, at + 4), u16(b, at + 8), u16(b, at + 10),
               u16(b, at + 12), u16(b, at + 14), u32(b, at + 38)};
    // A record is 46 fixed bytes followed by name, extra field and comment, whose lengths stand at
    // offsets 28, 30 and 32. With a 9-byte name such as "empty.sql" and nothing else, the next
    // record starts 55 bytes on.
    at += 46 + u16(b, at + 28) + u16(b, at + 30) + u16(b, at + 32);
    out.push_back(std::move(e));
  }
  return out;
}

TEST(ZipWriter, EntriesReadBackWithTheirSettings) {
  dv::test::TempDir dir;
  const fs::path p = dir.path() / "a.zip";
  const std::string big = sample_text(5 * 1024 * 1024 + 17);  // six blocks, the last short
  {
    ZipWriter w = open_writer(p, 4);
    add(w, "databases/müşteri/03_data/t.sql", big);
    add(w, "empty.sql", "");
    add(w, "manifest.json", "{}");
    ASSERT_TRUE(w.finish());
  }
  expect_unzip_ok(p);
  auto entries = read_zip(p);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["databases/müşteri/03_data/t.sql"], big);
  EXPECT_EQ(entries["empty.sql"], "");
  EXPECT_EQ(entries["manifest.json"], "{}");

  // Deflate, Unix mode 0644, 1980-01-01 00:00 and the UTF-8 flag only on
  // the name that needs it, as the central directory records them.
  const auto dir_entries = central_directory(file_bytes(p));
  ASSERT_EQ(dir_entries.size(), 3u);
  // The date packs years since 1980, month and day as 0<<9 | 1<<5 | 1 = 0x21. A high byte of 3 in
  // made_by means Unix, which makes the upper half of the external attributes a file mode: 0x81A4
  // is octal 100644, a regular file with 0644. Bit 0x800 marks a UTF-8 name; with the other flag
  // bits clear, no entry relies on a data descriptor after its data. The empty entry is recorded
  // as deflated too.
  for (const auto& e : dir_entries) {
    EXPECT_EQ(e.method, 8) << e.name;
    EXPECT_EQ(e.date, 0x0021) << e.name;
    EXPECT_EQ(e.time, 0) << e.name;
    EXPECT_EQ(e.made_by >> 8, 3) << e.name;
    EXPECT_EQ(e.external, 0x81A40000u) << e.name;
    EXPECT_EQ((e.flags & 0x800) != 0, e.name == "databases/müşteri/03_data/t.sql") << e.name;
    EXPECT_EQ(e.flags & ~0x800, 0) << e.name;
  }
}

TEST(ZipWriter, BytesDoNotDependOnTheThreadCount) {
  dv::test::TempDir dir;
  // Three full blocks of 1 MiB and one of 5 bytes: enough work to share, yet fewer blocks than the
  // eight threads of the last round.
  const std::string big = sample_text(3 * 1024 * 1024 + 5, 7);
  std::string first;
  for (unsigned threads : {1u, 3u, 8u}) {
    const fs::path p = dir.path() / ("t" + std::to_string(threads) + ".zip");
    {
      ZipWriter w = open_writer(p, threads);
      add(w, "a.sql", big, 333333);
      add(w, "b.sql", "kısa");
      ASSERT_TRUE(w.finish());
    }
    const std::string bytes = file_bytes(p);
    // The first round, with one thread, supplies the bytes that the later rounds must match.
    if (first.empty()) {
      first = bytes;
      // Smaller than the text: the blocks did compress.
      EXPECT_LT(bytes.size(), big.size() / 2);
    } else {
      EXPECT_EQ(bytes, first) << threads << " threads";
    }
  }
}

TEST(ZipWriter, ABlockJoinedToItsNeighboursIsOneDeflateStream) {
  // Blocks after the first start from the window before them: the joined
  // stream is shorter than blocks compressed alone would be.
  const std::string text = sample_text(200000, 3);
  // The second argument is the text just before the block, and the third marks the end of the
  // stream. Block b may point back into a's text, so its data can be unpacked only after a's;
  // `alone` holds the same text without that help.
  auto a = deflate_block(std::string_view(text).substr(0, 100000), "", false);
  auto b = deflate_block(std::string_view(text).substr(100000), std::string_view(text).substr(0, 100000), true);
  auto alone = deflate_block(std::string_view(text).substr(100000), "", true);
  EXPECT_LT(b.data.size(), alone.data.size());
  EXPECT_TRUE(a.error.empty());
  // Here size counts the text that went in, not the compressed bytes: 100000 + 100000 = 200000.
  EXPECT_EQ(a.size + b.size, text.size());
}

// Entries deflated in spools on threads of their own and appended in order
// make the archive the entries written in place make, byte for byte,
// whether a spool stayed in memory or went on in its unnamed file; a spool
// leaves no file behind.
TEST(ZipWriter, SpooledEntriesAreTheEntriesWrittenInPlace) {
  const std::vector<std::pair<std::string, std::string>> members{
      {"a/00_header.sql", "SET NAMES utf8mb4;"},
      {"a/03_data/büyük.sql", sample_text(3 * 1024 * 1024 + 5, 11)},
      {"a/03_data/boş.sql", ""},
      {"a/03_data/tam.sql", sample_text(1024 * 1024, 12)},  // exactly one block
      {"a/03_data/küçük.sql", sample_text(70000, 13)},
      {"a/99_footer.sql", "SET TIME_ZONE=@OLD_TIME_ZONE;"},
  };
  // Members 1 to 4 are spooled, while the header and the footer are written in place, so both ways
  // are mixed in one archive.
  auto spooled = [&](std::size_t i) { return members[i].first.find("/03_data/") != std::string::npos; };
  struct Case {
    const char* what;
    unsigned threads;
    std::size_t spool_memory;
  };
  dv::test::TempDir dir;
  std::string in_place;
  {
    const fs::path p = dir.path() / "in_place.zip";
    ZipWriter w = open_writer(p, 2);
    // The pieces are 77777 bytes here, 55555 in the spools and 100000 for the members added in
    // place later, so equal archives also show that piece size has no effect.
    for (const auto& [name, bytes] : members) add(w, name, bytes, 77777);
    ASSERT_TRUE(w.finish());
    // The file is read while the writer still exists: finish alone must have put the whole archive
    // into it.
    in_place = file_bytes(p);
  }
  for (const auto& c : {Case{"in memory, one thread", 1, ZipWriter::kSpoolMemory},
                        Case{"in memory, shared threads", 4, ZipWriter::kSpoolMemory},
                        Case{"past the bound, in files", 3, 200000}, Case{"no memory at all", 2, 0}}) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, which also goes to spool(), so anything found there besides
    // the archive was left by a spool.
    const fs::path folder = dir.path() / c.what;
    fs::create_directory(folder);
    const fs::path p = folder / "spooled.zip";
    {
      auto w = ZipWriter::open(create_file(p), c.threads, c.spool_memory);
      ASSERT_TRUE(w) << w.error();
      // Sized before the threads start, so each thread fills its own element and the vector never
      // reallocates under them; no lock is needed.
      std::vector<std::optional<ZipSpool>> spools(members.size());
      {
        // The jthreads join when this vector goes out of scope, so all spools are filled before
        // the code after the block touches them.
        std::vector<std::jthread> makers;
        for (std::size_t i = 0; i < members.size(); ++i) {
          if (!spooled(i)) continue;
          // The index is captured by value because the loop changes it while the thread runs.
          makers.emplace_back([&, i] {
            ZipSpool s = w->spool(folder.string());
            const std::string_view bytes = members[i].second;
            for (std::size_t at = 0; at < bytes.size(); at += 55555) EXPECT_TRUE(s.write(bytes.substr(at, 55555)));
            // Members 1 and 3 end their spools on their own threads; 2 and 4 leave that to append.
            // Both must give the same bytes.
            if (i % 2) {
              EXPECT_TRUE(s.end());  // else append ends it
            }
            spools[i].emplace(std::move(s));
          });
        }
      }
      // Counted while the spools are still alive, so a named file that would vanish only with its
      // spool is caught as well.
      std::size_t files = 0;
      for (const auto& e : fs::directory_iterator(folder)) files += e.path() != p;
      EXPECT_EQ(files, 0u) << "a spool's file has no name";
      // The order of the archive comes from this loop on one thread, whichever spool was finished
      // first.
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (!spooled(i)) {
          add(*w, members[i].first, members[i].second);
          continue;
        }
        auto e = w->append(members[i].first, std::move(*spools[i]));
        ASSERT_TRUE(e) << e.error();
        EXPECT_EQ(e->size, members[i].second.size());
      }
      // The refused append must leave no trace: finish still succeeds, and the file must still
      // equal the one written in place.
      ZipSpool twice = w->spool(folder.string());
      auto refused = w->append(members[1].first, std::move(twice));
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), "Duplicate filename");
      ASSERT_TRUE(w->finish());
    }
    EXPECT_EQ(file_bytes(p), in_place);
  }
}

TEST(ZipWriter, ACutEntryAndADiscardedWriterLeaveAReadableArchive) {
  dv::test::TempDir dir;
  const fs::path p = dir.path() / "cut.zip";
  // Three blocks' worth of text, so that compressed data may already have reached the file when
  // the entry is cut and has to be taken back.
  const std::string partial = sample_text(3 * 1024 * 1024);
  {
    ZipWriter w = open_writer(p, 4);
    add(w, "a.sql", "birinci");
    ASSERT_TRUE(w.begin("b.sql"));
    ASSERT_TRUE(w.write(partial));
    w.cut();
    add(w, "b.sql", "ikinci");  // a cut name is free again
    // Neither end nor finish is called for this entry, so dropping the writer has to remove it and
    // still leave a directory listing a.sql and b.sql.
    ASSERT_TRUE(w.begin("c.sql"));
    ASSERT_TRUE(w.write(partial));
    // dropped unfinished, an entry open
  }
  expect_unzip_ok(p);
  auto entries = read_zip(p);
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{"a.sql", "birinci"}, {"b.sql", "ikinci"}}));
  EXPECT_LT(fs::file_size(p), 1000u);  // nothing of the cut data stays
}

TEST(ZipWriter, RefusesADuplicateNameAndAnEntryInsideAnEntry) {
  dv::test::TempDir dir;
  ZipWriter w = open_writer(dir.path() / "d.zip");
  add(w, "a.sql", "x");
  auto again = w.begin("a.sql");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Duplicate filename");
  ASSERT_TRUE(w.begin("b.sql"));
  EXPECT_FALSE(w.begin("c.sql"));
  // The refused begin must not disturb the open entry: b.sql can still be ended, and it is kept as
  // an empty member.
  ASSERT_TRUE(w.end());
  ASSERT_TRUE(w.finish());
  EXPECT_EQ(read_zip(dir.path() / "d.zip").size(), 2u);
}

TEST(ZipWriter, Zip64LimitsStandWhereTheFieldsOverflow) {
  // In ZIP a field with all bits set means "look in the ZIP64 record", so 0xFFFFFFFF and, for the
  // entry count, 65535 can't stand for themselves. The limit is therefore reached at that value,
  // not one past it. One field at its limit is enough.
  EXPECT_FALSE(zip64_sizes_needed(0xFFFFFFFEu, 0xFFFFFFFEu));
  EXPECT_TRUE(zip64_sizes_needed(0xFFFFFFFFu, 10));
  EXPECT_TRUE(zip64_sizes_needed(10, 0xFFFFFFFFu));
  EXPECT_FALSE(zip64_offset_needed(0xFFFFFFFEu));
  EXPECT_TRUE(zip64_offset_needed(0xFFFFFFFFu));
  EXPECT_FALSE(zip64_end_needed(65534, 0xFFFFFFFEu, 0xFFFFFFFEu));
  EXPECT_TRUE(zip64_end_needed(65535, 0, 0));
  EXPECT_TRUE(zip64_end_needed(1, 0xFFFFFFFFu, 0));
  EXPECT_TRUE(zip64_end_needed(1, 0, 0xFFFFFFFFu));
}

TEST(ZipWriter, MoreThan65535EntriesGetTheZip64EndRecords) {
  dv::test::TempDir dir;
  const fs::path p = dir.path() / "many.zip";
  {
    ZipWriter w = open_writer(p, 2);
    // The classic count has 16 bits, in which 70002 would wrap to 4466; the right number can come
    // only from the ZIP64 end record.
    for (int i = 0; i < 70002; ++i) add(w, "m/" + std::to_string(i) + ".sql", std::to_string(i) + "\n");
    ASSERT_TRUE(w.finish());
  }
  expect_unzip_ok(p);
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(z, nullptr) << err;
  EXPECT_EQ(zip_get_num_entries(z, 0), 70002);
  // The last entry is found by name, which shows that the directory is whole to its end. Its
  // content is five digits and a newline, hence the 6 bytes below.
  zip_file_t* f = zip_fopen(z, "m/70001.sql", 0);
  ASSERT_NE(f, nullptr);
  char buf[16];
  EXPECT_EQ(zip_fread(f, buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "70001\n");
  zip_fclose(f);
  zip_close(z);
}

// Entries after 4.5 GiB of (sparse) leading bytes: their offsets need the
// ZIP64 fields, and the end records too.
TEST(ZipWriter, OffsetsPast4GiBGetZip64Fields) {
  dv::test::TempDir dir;
  const fs::path p = dir.path() / "far.zip";
  const int fd = create_file(p);
  ASSERT_GE(fd, 0);
  // 4608 MiB are 4831838208 bytes, past the 4294967295 that a 32-bit offset can hold; as a hole
  // they take hardly any disk space.
  ASSERT_EQ(::ftruncate(fd, 4608ll * 1024 * 1024), 0);
  // ftruncate doesn't move the file position. Without this seek the descriptor would still stand
  // at 0, and the entries would get small offsets.
  ASSERT_GE(::lseek(fd, 0, SEEK_END), 0);
  {
    auto w = ZipWriter::open(fd, 2);
    ASSERT_TRUE(w);
    add(*w, "a.sql", sample_text(2 * 1024 * 1024));
    add(*w, "b.sql", "son");
    ASSERT_TRUE(w->finish());
  }
  expect_unzip_ok(p);
  auto entries = read_zip(p);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["b.sql"], "son");
}

TEST(ZipWriter, AnEntryOf4GiBOrMoreGetsZip64Sizes) {
  dv::test::TempDir dir;
  const fs::path p = dir.path() / "big.zip";
  // 4104 MiB are 4303355904 bytes, 8 MiB above 4 GiB.
  const std::uint64_t size = 4104ull * 1024 * 1024;  // 513 chunks of 8 MiB
  {
    ZipWriter w = open_writer(p);
    ASSERT_TRUE(w.begin("big.sql"));
    // One repeated letter deflates to a tiny part of its size, so only the size before compression
    // passes the 32-bit limit; the compressed size and the offset of after.sql stay small.
    const std::string chunk(8 * 1024 * 1024, 'a');
    for (std::uint64_t done = 0; done < size; done += chunk.size()) ASSERT_TRUE(w.write(chunk));
    auto e = w.end();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->size, size);
    // An entry behind the big one shows that the writer's position is still right after it.
    add(w, "after.sql", "sonra");
    ASSERT_TRUE(w.finish());
  }
  expect_unzip_ok(p);
  auto list = dv::test::run_process({"unzip", "-l", p.string()}, "");
  // unzip -l prints sizes before compression, so the full 4303355904 must appear; a size cut to 32
  // bits would show as 8388608.
  EXPECT_NE(list.out.find(std::to_string(size)), std::string::npos) << list.out;
  int err = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(z, nullptr) << err;
  zip_stat_t st;
  ASSERT_EQ(zip_stat(z, "big.sql", 0, &st), 0);
  EXPECT_EQ(st.size, size);
  zip_file_t* f = zip_fopen(z, "after.sql", 0);
  ASSERT_NE(f, nullptr);
  char buf[16];
  EXPECT_EQ(zip_fread(f, buf, sizeof buf), 5);
  zip_fclose(f);
  zip_close(z);
}

}  // namespace
}  // namespace dv::dbpack
