/*
 * Writes real files in temporary folders and checks what the file writer leaves on disk, in
 * success and in refusal, then checks where the application's own folders lie and how text becomes
 * one path segment. The writer is driven two ways: in a single call, or as open, append and
 * commit, where a test can step in before the commit. Counting or scanning the folder afterwards
 * shows that no temporary file stayed behind.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "support/files.h"
#include "platform/folders/atomic_write.h"
#include "platform/folders/path_segment.h"
#include "platform/folders/user_folders.h"

namespace {

using dv::test::read_file;
using dv::test::file_mode;

namespace fs = std::filesystem;

// Counts direct children only, hidden names included, so a leftover temporary raises the number.
// The iterator does not report "." and "..".
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporary) {
  dv::test::TempDir tmp;
  fs::path f = tmp.path() / "a.json";
  ASSERT_TRUE(dv::folders::write_file_atomic(f, "first, longer content", 0600));
  // The second text is shorter, 6 characters against 21, so a writer that overwrote in place
  // without truncating would leave a tail. The mode differs too, to show that the latest call
  // decides it.
  ASSERT_TRUE(dv::folders::write_file_atomic(f, "second", 0640));
  EXPECT_EQ(read_file(f), "second");
  EXPECT_EQ(file_mode(f), 0640u);
  EXPECT_EQ(entries(tmp.path()), 1u);
  EXPECT_EQ(*dv::folders::read_whole_file(f), "second");
  // The error here is the errno value itself, while the writer's error is text.
  EXPECT_EQ(dv::folders::read_whole_file(tmp.path() / "none").error(), ENOENT);
}

// The atomic writer and the key file take their temporaries from here: a
// program started meanwhile must not inherit one.
TEST(AtomicWrite, TemporariesAreNewPrivateAndClosedOnExec) {
  dv::test::TempDir tmp;
  std::string name = (tmp.path() / "k.tmp-XXXXXX").string();
  // The name is filled in place, so a copy of the pattern is needed to see that the X's were
  // replaced.
  const std::string pattern = name;
  int fd = dv::folders::open_new_temporary(name);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_NE(name, pattern);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(file_mode(name), 0600u);
  ::close(fd);
}

TEST(AtomicWrite, RefusalsKeepThePreviousContent) {
  dv::test::TempDir tmp;
  fs::path f = tmp.path() / "ro.json";
  std::ofstream(f) << "keep";
  // Renaming over a file needs write permission on its folder, not on the file. The refusal
  // therefore has to come from a look at the file itself, since a bare rename would go through.
  fs::permissions(f, fs::perms::owner_read);
  auto r = dv::folders::write_file_atomic(f, "new", 0600);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Permission denied"), std::string::npos) << r.error();
  EXPECT_EQ(read_file(f), "keep");

  fs::create_directory(tmp.path() / "dir");
  EXPECT_FALSE(dv::folders::write_file_atomic(tmp.path() / "dir", "x", 0600));
  EXPECT_FALSE(dv::folders::write_file_atomic(tmp.path() / "missing" / "f", "x", 0600));
  // The two entries are "ro.json" and "dir": the refused writes neither created "missing" nor left
  // a temporary.
  EXPECT_EQ(entries(tmp.path()), 2u);
}

TEST(AtomicWrite, SymbolicLinkKeepsPointingAtItsTarget) {
  dv::test::TempDir tmp;
  fs::create_directory(tmp.path() / "real");
  fs::path target = tmp.path() / "real" / "s.json";
  std::ofstream(target) << "old";
  fs::path link = tmp.path() / "s.json";
  fs::create_symlink(target, link);
  // A rename onto the link's own path would put a plain file in place of the link and leave the
  // target old, so the write has to land on the resolved target.
  ASSERT_TRUE(dv::folders::write_file_atomic(link, "new", 0600));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "new");

  // A link whose target is not there yet, relative and through a second link.
  fs::path later = tmp.path() / "real" / "later.json";
  // A relative link is resolved from the folder that holds it, not from the working directory:
  // "d.json" leads to "hop", which leads to "real/later.json" under the temporary folder.
  fs::create_symlink("real/later.json", tmp.path() / "hop");
  fs::path dangling = tmp.path() / "d.json";
  fs::create_symlink("hop", dangling);
  ASSERT_TRUE(dv::folders::write_file_atomic(dangling, "made", 0600));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(read_file(later), "made");
}

// Told not to replace, the writer never does, whatever took the path while
// it wrote: the newcomer stays as it is and no temporary is left.
TEST(AtomicWrite, NoReplaceKeepsWhatAppearedMeanwhile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> appear;
  };
  const Case cases[] = {
      {"a file", [](const fs::path& p) { std::ofstream(p) << "theirs"; }},
      {"an empty file", [](const fs::path& p) { std::ofstream{p}; }},
      {"a link to a file",
       [](const fs::path& p) {
         // This case puts a second file in the folder, which is why the check after the commit
         // looks for temporary names instead of counting entries.
         std::ofstream(p.parent_path() / "other") << "theirs";
         fs::create_symlink("other", p);
       }},
      {"a link to nothing", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dv::test::TempDir tmp;
    const fs::path f = tmp.path() / "out.csv";
    auto w = dv::folders::AtomicFileWriter::open(f, 0644, dv::folders::Existing::refuse);
    ASSERT_TRUE(w) << w.error();
    ASSERT_TRUE(w->append("ours"));
    // The path is still free when the writer opens, so only the commit can meet the newcomer.
    // Moved before the open, this would no longer test the commit.
    c.appear(f);
    // symlink_status does not follow links, so a link replaced by a plain file would show as a
    // changed type.
    const auto before = fs::symlink_status(f).type();
    // is_regular_file does follow links, so the text behind "a link to a file" is compared too.
    // The folder and the link to nothing have no content to read.
    const std::string seen = fs::is_regular_file(f) ? read_file(f) : "";
    auto r = w->commit();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "dosya zaten var");
    EXPECT_EQ(fs::symlink_status(f).type(), before);
    if (fs::is_regular_file(f)) {
      EXPECT_EQ(read_file(f), seen);
    }
    for (const auto& e : fs::directory_iterator(tmp.path()))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  // With nothing there the file is made, whole and with its mode.
  dv::test::TempDir tmp;
  const fs::path f = tmp.path() / "new.csv";
  ASSERT_TRUE(dv::folders::write_file_atomic(f, "ours", 0640, dv::folders::Existing::refuse));
  EXPECT_EQ(read_file(f), "ours");
  EXPECT_EQ(file_mode(f), 0640u);
  EXPECT_EQ(entries(tmp.path()), 1u);
  // Now the path is taken from the start, and the one-call form gives the same refusal as a late
  // commit.
  auto again = dv::folders::write_file_atomic(f, "again", 0640, dv::folders::Existing::refuse);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "dosya zaten var");
  EXPECT_EQ(read_file(f), "ours");
}

TEST(UserFolders, XdgVariablesAndPrivateCreation) {
  dv::test::TempDir tmp;
  setenv("XDG_CONFIG_HOME", (tmp.path() / "c").c_str(), 1);
  // A relative value is passed over, so the data folder falls back to ".local/share" under HOME.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("HOME", tmp.path().c_str(), 1);
  EXPECT_EQ(*dv::folders::app_config_dir(), tmp.path() / "c" / "com.dravolin.studio");
  EXPECT_EQ(*dv::folders::app_data_dir(), tmp.path() / ".local/share" / "com.dravolin.studio");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(*dv::folders::app_config_dir(), tmp.path() / ".config" / "com.dravolin.studio");

  fs::path deep = tmp.path() / "x" / "y";
  ASSERT_TRUE(dv::folders::create_private_dirs(deep));
  // Both levels were missing, so the parent made on the way must be as private as the last folder.
  EXPECT_EQ(file_mode(tmp.path() / "x"), 0700u);
  EXPECT_EQ(file_mode(deep), 0700u);
  // Folders that already exist count as success, so callers may repeat the call.
  EXPECT_TRUE(dv::folders::create_private_dirs(deep));
  std::ofstream(tmp.path() / "file") << "x";
  auto r = dv::folders::create_private_dirs(tmp.path() / "file" / "sub");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Not a directory"), std::string::npos) << r.error();
}

}  // namespace

namespace {

TEST(PathSegment, KeepsLettersAndDigitsOfAnyScript) {
  // A slash, backslash, colon or space becomes one underscore, so "../x" gives ".._x". Dots matter
  // only when "." or ".." is the whole name; "..." stays. Empty input still yields a usable name,
  // "_". The byte 0xff cannot occur in UTF-8 and becomes one underscore; its literal is split
  // because "\xffb" would read as a single escape.
  const std::pair<std::string, std::string> cases[] = {
      {"../x", ".._x"},
      {"Müşteri Kayıtları", "Müşteri_Kayıtları"},
      {"sales-2024.v_1", "sales-2024.v_1"},
      {"a/b\\c:d", "a_b_c_d"},
      {"١٢٣ 東京", "١٢٣_東京"},
      {"", "_"},
      {".", "_"},
      {"..", "_"},
      {"...", "..."},
      {std::string("a\xff") + "b", "a_b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(dv::folders::sanitize_path_segment(in), out) << in;
}

}  // namespace
