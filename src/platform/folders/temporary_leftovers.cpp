#include "platform/folders/temporary_leftovers.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders/atomic_write.h"
#include "platform/folders/user_folders.h"

namespace dv::folders {
namespace {

constexpr std::string_view kMark = ".tmp-";
constexpr std::size_t kRandomPart = 6;

struct Recording {
  std::mutex lock;
  std::optional<std::filesystem::path> list;
  std::set<std::string> folders;
};

Recording& recording() {
  static Recording r;
  return r;
}

std::string folder_key(const std::filesystem::path& folder) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(folder.empty() ? std::filesystem::path(".") : folder, ec);
  if (ec) return {};
  std::string s = absolute.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Removes the file when no writer holds it; the lock is kept until it is
// gone, so a writer cannot take it back meanwhile.
void remove_if_left(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    ::unlink(file.c_str());
  ::close(fd);
}

void tidy_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_temporary_name(it->path().filename().string())) remove_if_left(it->path());
  }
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

void tidy_and_record_temporary_folders(const std::filesystem::path& list) {
  if (!create_private_dirs(list.parent_path())) return;
  const int fd = ::open(list.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // Another studio starting at once tidies after this one.
  if (::flock(fd, LOCK_EX) == 0) {
    std::set<std::string> kept;
    if (auto text = read_whole_file(list)) {
      std::string_view rest = *text;
      while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string folder(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::error_code ec;
        if (folder.empty() || !std::filesystem::is_directory(folder, ec)) continue;
        tidy_folder(folder);
        kept.insert(folder);
      }
    }
    std::string text;
    for (const auto& folder : kept) text.append(folder).append("\n");
    if (::ftruncate(fd, 0) == 0) (void)write_all(fd, text);
    std::lock_guard hold(recording().lock);
    recording().folders = std::move(kept);
    recording().list = list;
  }
  ::close(fd);
}

void note_temporary_folder(const std::filesystem::path& folder) {
  Recording& r = recording();
  std::lock_guard hold(r.lock);
  if (!r.list) return;
  std::string key = folder_key(folder);
  // A line holds one folder.
  if (key.empty() || key.find('\n') != std::string::npos || !r.folders.insert(key).second) return;
  const int fd = ::open(r.list->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX) == 0) (void)write_all(fd, key + "\n");
  ::close(fd);
}

}  // namespace dv::folders
