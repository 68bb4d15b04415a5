// The guards of files the user names: what they refuse without touching it,
// and what they let through.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/folders/user_file.h"
#include "platform/folders/user_folders.h"
#include "platform/folders/user_target.h"
#include "support/files.h"
#include "support/hostile_paths.h"

namespace {

namespace fs = std::filesystem;
namespace folders = dv::folders;
using folders::Existing;

// Turns either outcome into one string, "ok" or the error text, so a table can hold the expected
// result in a single column. It is a template because the error type may vary, as long as a
// std::string can be built from it.
template <class E>
std::string error_of(const dv::Expected<void, E>& r) {
  return r ? "ok" : std::string(r.error());
}

TEST(UserFile, NeitherGuardTakesWhatIsNoFileToReadOrWrite) {
  dv::test::HostilePaths hostile;
  // The snapshot is compared after both guards have run on the whole list, so a guard that
  // created, changed or removed something would show.
  const std::string before = hostile.state();
  for (const auto& p : hostile.all()) {
    SCOPED_TRACE(p.what);
    auto read = folders::open_user_file(p.path);
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.error().empty());
    // Permission to replace must not help: these paths are refused in both modes.
    for (Existing e : {Existing::refuse, Existing::replace}) {
      auto write = folders::check_user_target(p.path, e);
      ASSERT_FALSE(write);
      EXPECT_FALSE(write.error().empty());
    }
  }
  EXPECT_EQ(hostile.state(), before);
  // A plain open of a FIFO for reading blocks until a writer comes, so a guard has to find out the
  // file type without waiting.
  EXPECT_FALSE(hostile.fifo_waited());
}

TEST(UserFile, RefusalsSayWhy) {
  dv::test::HostilePaths hostile;
  const std::string not_regular(folders::kNotARegularFile), relative(folders::kPathNotAbsolute);
  const std::string nul(folders::kPathHasNul);
  // By the fixture's names; every other path is the system's text.
  const struct {
    const char* what;
    std::string reading, writing;
  } cases[] = {
      {"FIFO", not_regular, not_regular},
      {"device", not_regular, not_regular},
      {"folder", not_regular, not_regular},
      {"relative path", relative, relative},
      {"empty path", relative, relative},
      {"link to a device", not_regular, not_regular},
      {"dangling link", folders::system_error_text(ENOENT), not_regular},
      {"NUL inside", nul, nul},
  };
  // Rows are paired with the fixture by index, so the lengths must agree. The name check in the
  // loop then catches a changed order before any message is compared.
  ASSERT_EQ(std::size(cases), hostile.all().size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto& p = hostile.all()[i];
    SCOPED_TRACE(c.what);
    ASSERT_EQ(p.what, c.what);
    auto read = folders::open_user_file(p.path);
    EXPECT_EQ(read ? "ok" : read.error(), c.reading);
    // Even with replacing allowed, a dangling link is refused as a target, with a different reason
    // than for reading: reading reports that nothing is there, writing that it is no regular file.
    EXPECT_EQ(error_of(folders::check_user_target(p.path, Existing::replace)), c.writing);
  }
}

// The guard only answers; it creates nothing and changes nothing, as the last two checks show. A
// link to a file counts as an existing file. A missing parent gives ENOENT and a parent that is a
// plain file gives ENOTDIR, whichever mode is asked for.
TEST(UserTarget, AFileIsReplacedOnlyWhenAskedAndItsFolderMustBeThere) {
  dv::test::TempDir dir;
  const fs::path d = dir.path();
  dv::test::write_file(d / "old.txt", "eski");
  fs::create_symlink(d / "old.txt", d / "to-old");
  dv::test::write_file(d / "plain", "x");
  const struct {
    const char* what;
    fs::path path;
    std::string refuse, replace;
  } cases[] = {
      {"new file", d / "new.txt", "ok", "ok"},
      {"existing file", d / "old.txt", std::string(folders::kFileExists), "ok"},
      {"link to a file", d / "to-old", std::string(folders::kFileExists), "ok"},
      {"missing folder", d / "yok" / "new.txt", folders::system_error_text(ENOENT), folders::system_error_text(ENOENT)},
      {"under a file", d / "plain" / "new.txt", folders::system_error_text(ENOTDIR),
       folders::system_error_text(ENOTDIR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(folders::check_user_target(c.path.string(), Existing::refuse)), c.refuse);
    EXPECT_EQ(error_of(folders::check_user_target(c.path.string(), Existing::replace)), c.replace);
  }
  EXPECT_EQ(dv::test::read_file(d / "old.txt"), "eski");
  EXPECT_FALSE(fs::exists(d / "new.txt"));
}

}  // namespace
