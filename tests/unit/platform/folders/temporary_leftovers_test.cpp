// A studio killed while writing a file leaves its temporary file; the next
// start removes what the studio recorded making, and nothing else: not a
// user's file of the same form, not through a folder replaced by a link,
// not a file another program holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folders/atomic_write.h"
#include "platform/folders/temporary_leftovers.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using dv::test::files_below;
using dv::test::write_file;
using Names = std::vector<std::string>;

TEST(TemporaryLeftovers, TheNameIsTheWritersOwnOnly) {
  struct Case {
    const char* name;
    bool temporary;
  };
  for (const Case& c : {Case{".out.csv.tmp-a1B2c3", true}, Case{".x.tmp-ABCDEF", true},
                        Case{"out.csv.tmp-abc123", false}, Case{".out.csv.tmp-abc12", false},
                        Case{".out.csv.tmp-abc1234", false}, Case{".out.csv.tmp-abc_12", false},
                        Case{".tmp-abcdef", false}, Case{".out.csv.tmp", false}})
    EXPECT_EQ(dv::folders::is_temporary_name(c.name), c.temporary) << c.name;
}

// A studio that starts, writes each of FILES in part and is killed; the
// temporary files it leaves.
Names killed_while_writing(const fs::path& list, const std::vector<fs::path>& files) {
  const pid_t child = ::fork();
  if (child == 0) {
    dv::folders::tidy_and_record_temporary_files(list);
    std::vector<dv::folders::AtomicFileWriter> writers;
    for (const auto& f : files) {
      auto w = dv::folders::AtomicFileWriter::open(f, 0644);
      if (!w || !w->append("id\n1\n")) ::_exit(1);
      writers.push_back(std::move(*w));
    }
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  Names left;
  for (const auto& f : files) {
    for (const auto& name : files_below(f.parent_path()))
      if (name.starts_with("." + f.filename().string() + ".tmp-")) left.push_back((f.parent_path() / name).string());
  }
  EXPECT_EQ(left.size(), files.size());
  return left;
}

// Another program holding FILE locked until the returned child is killed.
pid_t hold_locked(const fs::path& file) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  EXPECT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  return child;
}

void end_child(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(TemporaryLeftovers, OnlyWhatTheStudioRecordedMakingGoes) {
  dv::test::TempDir tmp;
  const fs::path list = tmp.path() / "config" / "temporary-folders";
  const fs::path exports = tmp.path() / "exports";
  const fs::path held = tmp.path() / "held";
  const fs::path linked = tmp.path() / "linked";
  const fs::path target = tmp.path() / "target";
  for (const auto& d : {exports, held, linked, target}) fs::create_directories(d);

  const Names left =
      killed_while_writing(list, {exports / "out.csv", held / "held.csv", linked / "report.csv"});
  const std::string leftover = fs::path(left[0]).filename().string();

  // Beside the killed studio's file: the user's own of the same form and
  // of other forms, and what a running studio writes.
  write_file(exports / ".notes.tmp-draft1", "mine");
  write_file(exports / "out.csv.tmp-abc123", "x");
  write_file(exports / ".notes.tmp-ab", "x");
  auto running = dv::folders::AtomicFileWriter::open(exports / "live.csv", 0644);
  ASSERT_TRUE(running);
  ASSERT_TRUE(running->append("still going\n"));
  // Another program holds the second leftover.
  const pid_t holder = hold_locked(left[1]);
  ASSERT_GT(holder, 0);
  // The third's folder is replaced by a link to a folder holding a file
  // of the same name.
  fs::rename(linked, tmp.path() / "linked.moved");
  fs::create_directory_symlink(target, linked);
  write_file(target / fs::path(left[2]).filename(), "the user's");

  Names exports_kept;
  for (const auto& f : files_below(exports))
    if (f != leftover) exports_kept.push_back(f);

  dv::folders::tidy_and_record_temporary_files(list);

  EXPECT_EQ(files_below(exports), exports_kept);
  EXPECT_EQ(dv::test::read_file(exports / ".notes.tmp-draft1"), "mine");
  EXPECT_TRUE(fs::exists(left[1])) << "a file another program holds";
  EXPECT_EQ(files_below(target), Names{fs::path(left[2]).filename().string()});
  EXPECT_EQ(dv::test::read_file(target / fs::path(left[2]).filename()), "the user's");
  ASSERT_TRUE(running->commit());
  EXPECT_EQ(dv::test::read_file(exports / "live.csv"), "still going\n");

  // Once the program lets it go, the next start removes it.
  end_child(holder);
  dv::folders::tidy_and_record_temporary_files(list);
  EXPECT_FALSE(fs::exists(left[1]));
  EXPECT_EQ(files_below(held), Names{});
  EXPECT_EQ(files_below(target).size(), 1u);
}

TEST(TemporaryLeftovers, ThisProcessRecordsWhileWritingAndForgetsOnceDone) {
  dv::test::TempDir tmp;
  const fs::path list = tmp.path() / "config" / "temporary-folders";
  const fs::path folder = tmp.path() / "out";
  fs::create_directories(folder);
  dv::folders::tidy_and_record_temporary_files(list);
  const std::string empty = dv::test::read_file(list);

  auto published = dv::folders::AtomicFileWriter::open(folder / "a.csv", 0644);
  ASSERT_TRUE(published);
  EXPECT_NE(dv::test::read_file(list), empty);
  EXPECT_NE(dv::test::read_file(list).find(fs::canonical(folder).string() + "/.a.csv.tmp-"), std::string::npos);
  ASSERT_TRUE(published->commit());
  {
    auto dropped = dv::folders::AtomicFileWriter::open(folder / "b.csv", 0644);
    ASSERT_TRUE(dropped);
  }
  ASSERT_TRUE(dv::folders::write_file_atomic(folder / "c.csv", "c", 0644));
  EXPECT_EQ(dv::test::read_file(list), empty);
  EXPECT_EQ(files_below(folder), (Names{"a.csv", "c.csv"}));
}

TEST(TemporaryLeftovers, ARecordOfFoldersOnlyRemovesNothing) {
  dv::test::TempDir tmp;
  const fs::path list = tmp.path() / "config" / "temporary-folders";
  const fs::path folder = tmp.path() / "exports";
  write_file(folder / ".out.csv.tmp-abc123", "left by an older studio, or the user's");
  write_file(list, folder.string() + "\n");

  dv::folders::tidy_and_record_temporary_files(list);

  EXPECT_EQ(files_below(folder), Names{".out.csv.tmp-abc123"});
  EXPECT_EQ(dv::test::read_file(list).find(folder.string()), std::string::npos);
  // The list goes on in the new form: a killed writer's file is removed.
  const Names left = killed_while_writing(list, {folder / "new.csv"});
  dv::folders::tidy_and_record_temporary_files(list);
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_EQ(files_below(folder), Names{".out.csv.tmp-abc123"});
}

}  // namespace
