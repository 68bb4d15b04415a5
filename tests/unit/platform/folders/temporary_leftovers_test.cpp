// A studio killed while writing a file leaves its temporary file; the next
// start removes it from the folders the studio wrote to, and nothing else.
#include <signal.h>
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

TEST(TemporaryLeftovers, AKilledStudiosFileGoesAtTheNextStartAndNothingElse) {
  dv::test::TempDir tmp;
  const fs::path list = tmp.path() / "config" / "temporary-folders";
  const fs::path written = tmp.path() / "exports";
  const fs::path other = tmp.path() / "elsewhere";
  fs::create_directories(written);
  fs::create_directories(other);

  // A studio that starts, writes an export in part and is killed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dv::folders::tidy_and_record_temporary_folders(list);
    auto file = dv::folders::AtomicFileWriter::open(written / "out.csv", 0644);
    if (file && file->append("id\n1\n")) ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  const auto left = files_below(written);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(dv::folders::is_temporary_name(left[0])) << left[0];

  // Beside it: names of another form, and what another program or a
  // running studio holds.
  write_file(written / "out.csv.tmp-abc123", "x");
  write_file(written / ".notes.tmp-ab", "x");
  write_file(other / ".foreign.csv.tmp-abc123", "x");
  auto running = dv::folders::AtomicFileWriter::open(written / "live.csv", 0644);
  ASSERT_TRUE(running);
  ASSERT_TRUE(running->append("still going\n"));
  const auto before = files_below(written);

  dv::folders::tidy_and_record_temporary_folders(list);

  std::vector<std::string> kept;
  for (const auto& f : before) {
    if (f != left[0]) kept.push_back(f);
  }
  EXPECT_EQ(files_below(written), kept);
  EXPECT_EQ(files_below(other), std::vector<std::string>{".foreign.csv.tmp-abc123"});
  ASSERT_TRUE(running->commit());
  EXPECT_EQ(dv::test::read_file(written / "live.csv"), "still going\n");
  // The folder stays recorded for the start after.
  EXPECT_EQ(dv::test::read_file(list), written.string() + "\n");
}

}  // namespace
