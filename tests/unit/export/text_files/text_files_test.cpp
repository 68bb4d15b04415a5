#include "export/text_files/text_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/folders/user_folders.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dv::exchange {
namespace {

TEST(SaveExportFile, BytesByLabel) {
  dv::test::TempDir dir;
  const std::string path = (dir.path() / "out.txt").string();
  struct Case {
    std::optional<std::string> label;
    std::string text;
    std::string bytes;
  };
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
  }
}

TEST(SaveExportFile, RefusalsTouchNoFile) {
  dv::test::TempDir dir;
  const std::string path = (dir.path() / "keep.txt").string();
  dv::test::write_file(path, "old text, longer than the new one");
  struct Case {
    std::string label;
    std::string text;
    std::string error;
  };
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
  EXPECT_EQ(dv::test::read_file(path), "old text, longer than the new one");
  ASSERT_TRUE(save_export_file(path, "new", std::nullopt));
  EXPECT_EQ(dv::test::read_file(path), "new");
}

TEST(SaveExportFile, WriteFailuresAndModes) {
  dv::test::TempDir dir;
  const std::string missing = (dir.path() / "no" / "such.txt").string();
  auto r = save_export_file(missing, "x", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Dosya yazılamadı (" + missing + "): " + dv::folders::system_error_text(ENOENT));

  const auto fresh = dir.path() / "fresh.txt";
  ASSERT_TRUE(save_export_file(fresh.string(), "x", std::nullopt));
  EXPECT_EQ(dv::test::file_mode(fresh), 0644u);
  ::chmod(fresh.c_str(), 0600);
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
    auto r = read_text_file(path, c.label);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.text);
    EXPECT_EQ(err.empty(), !c.warns) << err;
  }
  dv::test::write_file(path, "\xFF");
  testing::internal::CaptureStderr();
  (void)read_text_file(path, std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Uyarı: " + path + " dosyası tam olarak UTF-8 ile çözülemedi; kayıplı çözüm uygulandı.\n");
}

TEST(ReadTextFile, TheFileIsReadBeforeTheLabelIsLookedAt) {
  dv::test::TempDir dir;
  const std::string path = (dir.path() / "in.txt").string();
  dv::test::write_file(path, "x");
  auto unknown = read_text_file(path, "utf-8-bom");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Bilinmeyen kodlama: utf-8-bom");
  const std::string missing = (dir.path() / "none.txt").string();
  auto absent = read_text_file(missing, "utf-8-bom");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "Dosya okunamadı (" + missing + "): " + dv::folders::system_error_text(ENOENT));
}

}  // namespace
}  // namespace dv::exchange
