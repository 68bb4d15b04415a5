// Replacing a file's content whole without ever destroying the previous one:
// a temporary file in the same folder is written, flushed to disk and renamed
// over the target. Every file the program rewrites goes through here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "core/expected.h"
#include "platform/folders/user_target.h"

namespace dv::folders {

// Writes CONTENT as the whole new content of PATH with MODE (through a
// symbolic link, its target is replaced). A target that is
// a folder, or a file without any write permission bit, is refused (the
// user's read-only file stays as it is). Fails with the system's error text;
// the temporary file is removed then. With EXISTING refuse, a file that
// appeared at PATH meanwhile stays as it is and this fails with kFileExists.
dv::Expected<void> write_file_atomic(const std::filesystem::path& path, std::string_view content, mode_t mode,
                                     Existing existing = Existing::replace);

// The same replacement written in pieces, for a content too large to hold:
// nothing shows at the path until commit renames the temporary file over
// it (or, with EXISTING refuse, puts it there only while nothing is there);
// dropped before that, the temporary file is removed.
class AtomicFileWriter {
 public:
  static dv::Expected<AtomicFileWriter> open(const std::filesystem::path& path, mode_t mode,
                                             Existing existing = Existing::replace);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  dv::Expected<void> append(std::string_view bytes);
  // Flushes, renames and closes; the writer is spent either way.
  dv::Expected<void> commit();

 private:
  AtomicFileWriter(int fd, std::string temporary, std::filesystem::path target, Existing existing);
  void discard();

  int fd_;
  std::string temporary_;
  std::filesystem::path target_;
  Existing existing_;
};

// Puts the finished file TEMPORARY in TARGET's place in one step. With
// EXISTING refuse nothing already at TARGET is ever replaced, also one made
// after the command's first check: that fails with kFileExists and
// TEMPORARY stays. Other failures give the system's text.
dv::Expected<void> publish_file(const std::string& temporary, const std::filesystem::path& target, Existing existing);

// Makes a rename or link already done in DIR durable. A failure here loses
// nothing that was there before, so it is not reported.
void sync_folder(const std::filesystem::path& dir);

// Creates and opens (read-write, 0600, close-on-exec) a new file from
// TEMPLATE, whose last six characters are XXXXXX and are replaced with the
// name's; returns its descriptor, or -1 with errno set. No child we start
// later can hold a half-written file open.
int open_new_temporary(std::string& path_template);

// Writes all of DATA to FD, through short writes and interruptions; false
// with errno set on failure.
bool write_all(int fd, std::string_view data);

// Reads a whole file; fails with the errno value (ENOENT: there is none).
dv::Expected<std::string, int> read_whole_file(const std::filesystem::path& path);

}  // namespace dv::folders
