#include "platform/folders/temporary_leftovers.h"

#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders/atomic_write.h"
#include "platform/folders/user_folders.h"

namespace dv::folders {
namespace {

constexpr std::string_view kMark = ".tmp-";
constexpr std::size_t kRandomPart = 6;
// The first line of a record of files; a record without it is of the older
// form, whose lines named folders.
constexpr std::string_view kHeader = "dravolin temporary files 1\n";

struct Recording {
  std::mutex lock;
  std::optional<std::filesystem::path> list;
};

Recording& recording() {
  static Recording r;
  return r;
}

// A descriptor closed with its scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::optional<std::string> read_fd(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool replace_fd(int fd, std::string_view text) {
  return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, text);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) break;  // a line cut short by a crash
    out.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string record_line(pid_t pid, std::string_view path) {
  std::string line = std::to_string(pid);
  line += ' ';
  line += path;
  line += '\n';
  return line;
}

// A process of that number still runs here (or one that took its number:
// its file then waits for a later start).
bool still_running(pid_t pid) { return pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM); }

// The folder PATH names, opened one name at a time from the root without
// following any symbolic link; -1 when one of them is a link or missing.
int open_folder_unfollowed(const std::filesystem::path& folder) {
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const auto& part : folder.relative_path()) {
    if (dir < 0) return -1;
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "..") {
      ::close(dir);
      return -1;
    }
    const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    struct stat st;
    if (next >= 0 && (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
      ::close(next);
      return -1;
    }
    dir = next;
  }
  return dir;
}

enum class Left { gone, held };

// Removes the recorded FILE when it is still this user's plain file and no
// program holds it locked; the lock is kept until it is gone, so a writer
// cannot take it back meanwhile.
Left remove_recorded(const std::filesystem::path& file) {
  if (!file.is_absolute() || !is_temporary_name(file.filename().string())) return Left::gone;
  Fd dir(open_folder_unfollowed(file.parent_path()));
  if (dir.fd < 0) return Left::gone;
  const std::string name = file.filename().string();
  struct stat named;
  if (::fstatat(dir.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return Left::gone;
  if (!S_ISREG(named.st_mode) || named.st_uid != ::getuid()) return Left::gone;
  Fd fd(::openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened;
  if (fd.fd < 0 || ::fstat(fd.fd, &opened) != 0) return Left::gone;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return Left::held;
  if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) return Left::held;
  struct stat again;
  if (::fstatat(dir.fd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == opened.st_dev &&
      again.st_ino == opened.st_ino)
    ::unlinkat(dir.fd, name.c_str(), 0);
  return Left::gone;
}

// Adds or drops this process's record of PATH, under the list's lock.
void change_record(const std::filesystem::path& list, const std::string& path, bool add) {
  Fd fd(::open(list.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.fd < 0 || ::flock(fd.fd, LOCK_EX) != 0) return;
  auto text = read_fd(fd.fd);
  if (!text) return;
  const std::string line = record_line(::getpid(), path);
  if (add) {
    // A list someone emptied starts again in the form that removes files.
    std::string more = text->empty() ? std::string(kHeader) + line : line;
    if (::lseek(fd.fd, 0, SEEK_END) >= 0) (void)write_all(fd.fd, more);
    return;
  }
  for (auto at = text->find(line); at != std::string::npos; at = text->find(line, at + 1)) {
    if (at == 0 || (*text)[at - 1] != '\n') continue;
    text->erase(at, line.size());
    (void)replace_fd(fd.fd, *text);
    return;
  }
}

char random_letter(unsigned char byte) {
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return kLetters[byte % kLetters.size()];
}

}  // namespace

bool is_temporary_name(std::string_view name) {
  // "." + the target's name + ".tmp-" + six letters or digits.
  if (name.size() < 1 + 1 + kMark.size() + kRandomPart || name.front() != '.') return false;
  const std::string_view random = name.substr(name.size() - kRandomPart);
  for (char c : random) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return name.substr(name.size() - kRandomPart - kMark.size(), kMark.size()) == kMark;
}

void tidy_and_record_temporary_files(const std::filesystem::path& list) {
  if (!create_private_dirs(list.parent_path())) return;
  Fd fd(::open(list.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  // Another studio starting at once tidies after this one.
  if (fd.fd < 0 || ::flock(fd.fd, LOCK_EX) != 0) return;
  auto text = read_fd(fd.fd);
  if (!text) return;
  std::string kept(kHeader);
  if (text->starts_with(kHeader)) {
    for (std::string_view line : lines_of(std::string_view(*text).substr(kHeader.size()))) {
      const auto space = line.find(' ');
      if (space == std::string_view::npos) continue;
      pid_t pid = 0;
      const auto [end, ec] = std::from_chars(line.data(), line.data() + space, pid);
      if (ec != std::errc() || end != line.data() + space || pid <= 0) continue;
      const std::filesystem::path file(line.substr(space + 1));
      if (still_running(pid) || remove_recorded(file) == Left::held) kept.append(line).append("\n");
    }
  }
  if (!replace_fd(fd.fd, kept)) return;
  std::lock_guard hold(recording().lock);
  recording().list = list;
}

int open_recorded_temporary(std::string& path_template) {
  std::filesystem::path folder = std::filesystem::path(path_template).parent_path();
  const std::string name = std::filesystem::path(path_template).filename().string();
  if (name.size() < kRandomPart || !name.ends_with("XXXXXX")) {
    errno = EINVAL;
    return -1;
  }
  // Recorded as the folder really is, so that the next start reaches the
  // same file with no link to follow.
  std::error_code ec;
  if (auto real = std::filesystem::canonical(folder.empty() ? std::filesystem::path(".") : folder, ec); !ec)
    path_template = (real / name).string();
  Recording& r = recording();
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[kRandomPart];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return -1;
    for (std::size_t i = 0; i < kRandomPart; ++i)
      path_template[path_template.size() - kRandomPart + i] = random_letter(bytes[i]);
    // Recorded before it exists: a studio killed right after leaves it
    // where the next start looks.
    const bool recorded = path_template.find('\n') == std::string::npos;
    {
      std::lock_guard hold(r.lock);
      if (r.list && recorded) change_record(*r.list, path_template, true);
    }
    const int fd = ::open(path_template.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Held until the file is in place or removed. A new file of our own:
      // no wait.
      (void)::flock(fd, LOCK_EX);
      return fd;
    }
    const int err = errno;
    forget_temporary_file(path_template);
    errno = err;
    if (err != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void forget_temporary_file(const std::string& path) {
  Recording& r = recording();
  std::lock_guard hold(r.lock);
  if (r.list && path.find('\n') == std::string::npos) change_record(*r.list, path, false);
}

}  // namespace dv::folders
