/*
 * Checks save_export_file and read_text_file against real files in a temporary folder. Saving is
 * driven by whole strings and by a producer that feeds a sink, and the bytes on disk are compared.
 * Reading starts from raw bytes and compares the decoded text and the warning on stderr. The
 * refusals come back as exact Turkish messages: a bad label, unencodable text, a relative path or
 * one to no regular file, an existing file without leave, a file over the limit. Where cases share
 * one path, their order matters, since a later one sees what an earlier one left.
 */
#include "export/text_files/text_files.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/text/utf8.h"
#include "platform/folders/user_folders.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::export_ {
namespace {

// 256 MiB in bytes. The refusal of the sparse file below spells this number out, so the two change
// together.
constexpr std::uint64_t kLimit = std::uint64_t{256} << 20;

TEST(SaveExportFile, BytesByLabel) {
  dv::test::TempDir dir;
  const std::string path = (dir.path() / "out.txt").string();
  struct Case {
    std::optional<std::string> label;
    std::string text;
    std::string bytes;
  };
  // Labels match whatever their case. Only the spellings with "bom" put a mark in front, and they
  // do so for empty text too. The labels utf-16le and replacement write plain UTF-8, as the web's
  // encoding rules have it for output.
  const Case cases[] = {
      {std::nullopt, "ığ", "ığ"},
      {"utf-8", "ığ", "ığ"},
      {"UTF-8-BOM", "a", "\xEF\xBB\xBF" "a"},
      {"utf8bom", "", "\xEF\xBB\xBF"},
      {"utf8-bom", "x", "\xEF\xBB\xBF" "x"},
      {"latin5", "Iğdır şık", "I\xF0" "d\xFDr \xFE\xFDk"},
      {"utf-16le", "ı", "ı"},
      {" utf-8 ", "ı", "ı"},  // a label of UTF-8, with blanks: no mark
      {"unicode-1-1-utf-8", "ı", "ı"},
      {"replacement", "ı", "ı"},
      {"gbk", "中€", "\xD6\xD0\x80"},
      {"gb18030", "中€\U00010000", "\xD6\xD0\xA2\xE3\x90\x30\x81\x30"},
      {"shift_jis", "日本ｱ", "\x93\xFA\x96\x7B\xB1"},
      {"euc-jp", "日本ｱ", "\xC6\xFC\xCB\xDC\x8E\xB1"},
      {"iso-2022-jp", "a日¥b", "a\x1B$BF|\x1B(J\\b\x1B(B"},  // ASCII b stays in Roman
      {"big5", "中", "\xA4\xA4"},
      {"euc-kr", "한", "\xC7\xD1"},
      {"x-user-defined", "a\xEF\x9E\x80", "a\x80"},
  };
  for (const Case& c : cases) {
    auto r = save_export_file(path, c.text, c.label);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(dv::test::read_file(path), c.bytes) << c.label.value_or("(none)");
    // Handed over in pieces of at most four bytes: the same bytes (ISO-2022-JP's
    // escapes too, which a piece-by-piece encoding would repeat).
    r = save_export_file(
        path,
        [&c](const auto& sink) {
          // Four bytes is the longest UTF-8 character, so a cut that keeps characters whole can
          // still take one and the loop moves on. Empty text never calls the sink at all, and the
          // utf8bom case still expects its mark.
          for (std::string_view rest = c.text; !rest.empty();) {
            const std::string_view piece = dv::text::utf8_prefix(rest, 4);
            sink(piece);
            rest.remove_prefix(piece.size());
          }
        },
        c.label);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(dv::test::read_file(path), c.bytes) << c.label.value_or("(none)") << " in pieces";
  }
}

TEST(SaveExportFile, RefusalsTouchNoFile) {
  dv::test::TempDir dir;
  const std::string path = (dir.path() / "keep.txt").string();
  // Longer than "new" on purpose: a save that failed to cut the file would leave the old tail
  // behind, and the last check would show it.
  dv::test::write_file(path, "old text, longer than the new one");
  struct Case {
    std::string label;
    std::string text;
    std::string error;
  };
  // An unknown label is echoed in lower case, while a failed conversion names the encoding itself:
  // latin5 is reported as windows-1254. In that case the euro sign can be encoded and the check
  // mark cannot, so the refusal comes after a part that would have converted. U+10000 fails in gbk
  // although gb18030 takes it above.
  const Case cases[] = {
      {"klingon", "a", "Bilinmeyen kodlama: klingon"},
      {"KLINGON", "a", "Bilinmeyen kodlama: klingon"},
      {"latin5", "€ ok, ✓ not", "Metin windows-1254 kodlamasına dönüştürülemedi"},
      {"shift_jis", "😀", "Metin Shift_JIS kodlamasına dönüştürülemedi"},
      {"iso-2022-jp", "a\x1B", "Metin ISO-2022-JP kodlamasına dönüştürülemedi"},
      {"gbk", "\U00010000", "Metin GBK kodlamasına dönüştürülemedi"},
  };
  for (const Case& c : cases) {
    auto r = save_export_file(path, c.text, c.label);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // One look after the loop is enough, because no refusal would put back what an earlier one had
  // damaged.
  EXPECT_EQ(dv::test::read_file(path), "old text, longer than the new one");
  ASSERT_TRUE(save_export_file(path, "new", std::nullopt));
  EXPECT_EQ(dv::test::read_file(path), "new");
}

TEST(SaveExportFile, WriteFailuresAndModes) {
  dv::test::TempDir dir;
  // The parent folder "no" does not exist, and saving does not create it, so the system's ENOENT
  // text ends up in the message.
  const std::string missing = (dir.path() / "no" / "such.txt").string();
  auto r = save_export_file(missing, "x", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Dosya yazılamadı (" + missing + "): " + dv::folders::system_error_text(ENOENT));

  const auto fresh = dir.path() / "fresh.txt";
  ASSERT_TRUE(save_export_file(fresh.string(), "x", std::nullopt));
  EXPECT_EQ(dv::test::file_mode(fresh), 0644u);
  ::chmod(fresh.c_str(), 0600);
  // Saving over a file keeps the mode it has, 0600 here, and does not fall back to the 0644 of a
  // new file. A private export must not become readable to others by being saved again.
  ASSERT_TRUE(save_export_file(fresh.string(), "y", std::nullopt));
  EXPECT_EQ(dv::test::file_mode(fresh), 0600u);
}

TEST(ReadTextFile, MarksLabelsAndReplacements) {
  dv::test::TempDir dir;
  const std::string path = (dir.path() / "in.txt").string();
  struct Case {
    std::string bytes;
    std::optional<std::string> label;
    std::string text;
    bool warns;
  };
  // A byte order mark beats the label: the second case is UTF-16BE although windows-1254 is asked
  // for. The lengths 6 and 4 keep the zero bytes, at which a plain literal would end. In the first
  // case 0x31 0x01 is read low byte first as U+0131, the dotless i.
  const Case cases[] = {
      {std::string("\xFF\xFE" "a\0\x31\x01", 6), std::nullopt, "aı", false},
      {std::string("\xFE\xFF\0a", 4), "windows-1254", "a", false},
      {"\xEF\xBB\xBF" "ığ", std::nullopt, "ığ", false},
      {"\xEF\xBB\xBF", std::nullopt, "", false},
      {"", std::nullopt, "", false},
      {"\xFF", std::nullopt, "\xEF\xBF\xBD", true},
      {"\xFD\xF0", "latin5", "ığ", false},
      {"\xA4\xA4", " Big5 ", "中", false},
  };
  for (const Case& c : cases) {
    dv::test::write_file(path, c.bytes);
    testing::internal::CaptureStderr();
    auto r = read_text_file(path, c.label, kLimit);
    // The capture ends before the assertions, so one that leaves the test early does not leave
    // stderr redirected.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.text);
    // An undecodable byte is no error: the text comes back with U+FFFD in its place and only
    // stderr tells of the loss.
    EXPECT_EQ(err.empty(), !c.warns) << err;
  }
  dv::test::write_file(path, "\xFF");
  testing::internal::CaptureStderr();
  (void)read_text_file(path, std::nullopt, kLimit);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Uyarı: " + path + " dosyası tam olarak UTF-8 ile çözülemedi; kayıplı çözüm uygulandı.\n");
}

TEST(ReadTextFile, TheFileIsReadBeforeTheLabelIsLookedAt) {
  dv::test::TempDir dir;
  const std::string path = (dir.path() / "in.txt").string();
  dv::test::write_file(path, "x");
  // The name utf-8-bom is good for saving but unknown for reading, where a mark is recognised by
  // itself.
  auto unknown = read_text_file(path, "utf-8-bom", kLimit);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Bilinmeyen kodlama: utf-8-bom");
  const std::string missing = (dir.path() / "none.txt").string();
  // Both the file and the label are bad here, and the file's error wins.
  auto absent = read_text_file(missing, "utf-8-bom", kLimit);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "Dosya okunamadı (" + missing + "): " + dv::folders::system_error_text(ENOENT));
}

// These two fold a result into one string, so a table can hold success and refusal in the same
// column. The prefix "read: " adds six characters, which the size check in the limit test counts.
std::string outcome(const dv::Expected<std::string>& r) { return r ? "read: " + *r : r.error(); }
std::string outcome(const dv::Expected<void, dv::ErrorText>& r) { return r ? "written" : std::string(r.error()); }

// Only an absolute path to a regular file is read or written: a relative
// one would land beside the studio's working folder, a FIFO blocks the
// command (and every command behind it on the main thread) in open(), and
// renaming a file over a FIFO or device would replace it.
TEST(TextFiles, OnlyAbsolutePathsToRegularFiles) {
  dv::test::TempDir dir;
  dv::test::Fifo waiting(dir.path() / "fifo");
  const std::string fifo = waiting.path();
  const std::string folder = (dir.path() / "folder").string();
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string file = (dir.path() / "a.txt").string();
  dv::test::write_file(file, "text");
  struct Case {
    std::string path;
    std::string read, write;
  };
  // An empty path counts as relative and is refused with nothing between the parentheses.
  const Case cases[] = {
      {file, "read: text", "written"},
      {fifo, "Dosya okunamadı (" + fifo + "): düzenli bir dosya değil",
       "Dosya yazılamadı (" + fifo + "): düzenli bir dosya değil"},
      {folder, "Dosya okunamadı (" + folder + "): düzenli bir dosya değil",
       "Dosya yazılamadı (" + folder + "): düzenli bir dosya değil"},
      {"../../etc/x", "Dosya okunamadı (../../etc/x): yol mutlak olmalı",
       "Dosya yazılamadı (../../etc/x): yol mutlak olmalı"},
      {"a.txt", "Dosya okunamadı (a.txt): yol mutlak olmalı", "Dosya yazılamadı (a.txt): yol mutlak olmalı"},
      {"", "Dosya okunamadı (): yol mutlak olmalı", "Dosya yazılamadı (): yol mutlak olmalı"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Reading has to come first: in the first row the save replaces "text" by "new".
    EXPECT_EQ(outcome(read_text_file(c.path, std::nullopt, kLimit)), c.read);
    EXPECT_EQ(outcome(save_export_file(c.path, "new", std::nullopt)), c.write);
  }
  EXPECT_FALSE(waiting.waited()) << "open() waited for a writer";
  struct stat st {};
  // The type is asked of the path itself, since a regular file renamed over the FIFO would be
  // found under the same name.
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

// The page asks before it replaces a file: without leave an existing file,
// also one behind a link, is refused and kept; a link to a device is no
// file to replace even with leave.
TEST(SaveExportFile, ReplacesAnExistingFileOnlyWithLeave) {
  dv::test::TempDir dir;
  const auto file = dir.path() / "old.csv";
  const auto link = dir.path() / "link.csv";
  const auto to_device = dir.path() / "device.csv";
  const auto fresh = dir.path() / "new.csv";
  // A link may be made before its target exists; old.csv is first written inside the loop.
  std::filesystem::create_symlink(file, link);
  std::filesystem::create_symlink("/dev/null", to_device);
  const auto exists = [](const std::filesystem::path& p) { return "Dosya yazılamadı (" + p.string() + "): dosya zaten var"; };
  const auto not_regular = "Dosya yazılamadı (" + to_device.string() + "): düzenli bir dosya değil";
  struct Case {
    std::filesystem::path path;
    // Absent counts as leave: the last case writes through the link without it.
    std::optional<bool> overwrite;
    std::string outcome, content;  // content: of old.csv afterwards
  };
  // The device is refused as not regular even when overwrite is false, so the kind of file is
  // judged before its existence. Writing to the link changes old.csv and leaves the link a link.
  const Case cases[] = {
      {file, false, exists(file), "eski"},
      {link, false, exists(link), "eski"},
      {to_device, false, not_regular, "eski"},
      {to_device, true, not_regular, "eski"},
      {fresh, false, "written", "eski"},
      {file, true, "written", "yeni"},
      {link, std::nullopt, "written", "yeni"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + (c.overwrite ? (*c.overwrite ? " true" : " false") : " absent"));
    // Both files are reset in each round, because earlier rounds change them: old.csv must hold
    // "eski" again, and new.csv must be gone for a save without leave to succeed.
    dv::test::write_file(file, "eski");
    std::filesystem::remove(fresh);
    EXPECT_EQ(outcome(save_export_file(c.path.string(), "yeni", std::nullopt, c.overwrite)), c.outcome);
    EXPECT_EQ(dv::test::read_file(file), c.content);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    if (c.path == fresh) {
      EXPECT_EQ(dv::test::read_file(fresh), "yeni");
    }
  }
}

// The limit refuses a file before a byte of it is read: a sparse file of
// 2 GiB answers at once, in no memory.
TEST(ReadTextFile, AFileOverTheLimitIsRefusedBeforeReading) {
  dv::test::TempDir dir;
  const std::string sparse = (dir.path() / "sparse.txt").string();
  dv::test::write_sparse_file(sparse, "", std::uint64_t{2} << 30);
  const auto began = std::chrono::steady_clock::now();
  auto r = read_text_file(sparse, std::nullopt, kLimit);
  // The clock stands in for watching the reads: the file is eight times the limit, and loading it
  // first would cost time and memory.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Dosya okunamadı (" + sparse + "): dosya 256 MiB sınırından büyük");

  const std::string small = (dir.path() / "small.txt").string();
  dv::test::write_file(small, std::string(2u << 20, 'x'));
  // A file of exactly the limit is accepted, so the bound is inclusive. With half of it the
  // message says 1 MiB, which shows that the number comes from the argument and not from a fixed
  // text.
  const std::uint64_t two_mib = 2u << 20;
  EXPECT_EQ(outcome(read_text_file(small, std::nullopt, two_mib)).size(), (2u << 20) + 6);
  EXPECT_EQ(outcome(read_text_file(small, std::nullopt, two_mib / 2)),
            "Dosya okunamadı (" + small + "): dosya 1 MiB sınırından büyük");
}

}  // namespace
}  // namespace dv::export_
